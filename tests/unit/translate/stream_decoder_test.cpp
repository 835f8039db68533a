/*
 * Turns streamed reply bytes into translated text through a StreamDecoder and compares everything
 * that comes out as one list of strings. The decode helper plays the caller: it feeds pieces until
 * an error or the end event, then asks for the final text, so chunk order and the single ending
 * are checked together. Small builders make complete data lines, which the tests join or cut to
 * move the piece boundaries. Two limits have tests of their own: the length of the translation and
 * the size of the line buffer.
 */
#include "translate/stream_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkspurnote {
namespace {

// What a whole body gives: the chunks in order (the note included), then "done: " + text or "error: " + text.
std::vector<std::string> decode(const std::vector<std::string>& pieces) {
    StreamDecoder decoder;
    std::vector<std::string> out;
    for (const auto& piece : pieces) {
        auto step = decoder.feed(piece);
        // Chunks are taken before the error is looked at, so text decoded earlier in the same
        // piece still comes first: delta "A" followed by an error event gives "A", then the error.
        out.insert(out.end(), step.chunks.begin(), step.chunks.end());
        // An error ends the run without finish(), so no "done: " entry can follow it.
        if (step.error) {
            out.push_back("error: " + *step.error);
            return out;
        }
        if (decoder.finished()) break;
    }
    // Also reached when the pieces run out with no end event. The text so far is then the result,
    // and a half line left in the buffer adds nothing.
    auto finish = decoder.finish();
    if (finish.note_chunk) out.push_back(*finish.note_chunk);
    out.push_back("done: " + finish.text);
    return out;
}

// The text goes into the JSON unescaped, so it must hold no quote, backslash or line feed. The
// closing line feed completes the line; without it the decoder would keep waiting.
std::string delta(const std::string& text) {
    return R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + text + "\"}}\n";
}
std::string stop_reason(const std::string& reason) {
    return R"(data: {"type":"message_delta","delta":{"stop_reason":")" + reason + "\"}}\n";
}
const std::string kStop = "data: {\"type\":\"message_stop\"}\n";
const std::string kNote = "\n\n[\u2026translation truncated: response exceeded max_tokens]";

TEST(StreamDecoderTest, EventsBecomeChunksAndOneEnding) {
    using Out = std::vector<std::string>;
    // An error member wins over a delta in the same event, so that row yields no "A". The invalid
    // UTF-8 literal is split after \xFF because b is a hex digit and would be read as part of the
    // escape.
    const struct {
        std::string name;
        // One string per feed() call. Literals joined with + or by adjacency stay one piece; a
        // comma starts the next.
        std::vector<std::string> pieces;
        Out out;
    } cases[] = {
        {"lines that carry no data",
         {"event: content_block_delta\n: keep-alive\nid: 7\nretry: 10\n\ndata: not json\ndata:\n" + delta("Hi") + kStop},
         {"Hi", "done: Hi"}},
        {"data without a blank", {R"(data:{"type":"content_block_delta","delta":{"text":"A"}})" "\n"}, {"A", "done: A"}},
        {"CRLF line ends", {"data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"A\"}}\r\n\r\n" + kStop},
         {"A", "done: A"}},
        {"a line split over pieces", {R"(data: {"type":"content_bl)", R"(ock_delta","delta":{"text":"A"}})", "\n"},
         {"A", "done: A"}},
        {"a delta per chunk, in order", {delta("Hel") + delta("lo"), delta(" you") + kStop}, {"Hel", "lo", " you", "done: Hello you"}},
        {"error with message and type",
         {delta("A") + R"(data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})" "\n"},
         {"A", "error: API error: Overloaded (overloaded_error)"}},
        {"error without members", {R"(data: {"type":"error","error":{}})" "\n"}, {"error: API error: unknown"}},
        {"error with a type only", {R"(data: {"error":{"type":"x"}})" "\n"}, {"error: API error: unknown (x)"}},
        {"error inside a delta event",
         {R"(data: {"type":"content_block_delta","delta":{"text":"A"},"error":{"message":"M"}})" "\n"},
         {"error: API error: M"}},
        {"max_tokens adds the note", {delta("A") + stop_reason("max_tokens") + kStop}, {"A", kNote, "done: A" + kNote}},
        {"a later stop reason replaces max_tokens", {delta("A") + stop_reason("max_tokens") + stop_reason("end_turn") + kStop},
         {"A", "done: A"}},
        {"lines after the end are not read", {delta("A") + kStop + delta("B") + "data: {\"error\":{}}\n"}, {"A", "done: A"}},
        {"an end without the end event", {delta("A"), delta("B") + "data: {\"type\":\"content_block_del"}, {"A", "B", "done: AB"}},
        {"an empty translation", {kStop}, {"done: "}},
        {"null members are absent",
         {R"(data: {"type":"content_block_delta","delta":null,"error":null})" "\n" R"(data: {"type":null})" "\n" + delta("A")},
         {"A", "done: A"}},
        {"unparsable events are skipped",
         {R"(data: {"type":"content_block_delta","type":"content_block_delta","delta":{"text":"dup"}})" "\n"
          R"(data: {"type":"content_block_delta","delta":{"text":5}})" "\n"
          R"(data: {"type":"content_block_delta","delta":{"text":"x"}} trailing)" "\n" +
          delta("A")},
         {"A", "done: A"}},
        {"unknown members are ignored",
         {R"(data: {"type":"content_block_delta","delta":{"text":"A","extra":[1,{"text":2}]},"more":{"type":3}})" "\n"},
         {"A", "done: A"}},
        {"an empty delta sends nothing", {delta("") + delta("A")}, {"A", "done: A"}},
        {"invalid UTF-8 is replaced", {delta("a\xFF" "b")}, {"a\uFFFD" "b", "done: a\uFFFD" "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.pieces), c.out) << c.name;
}

TEST(StreamDecoderTest, TranslationStopsGrowingAtTheCapOnACharacterBoundary) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    // Leaves 3 bytes free. "x" takes one, the emoji would need 4 of the remaining 2, so that delta
    // ends there and its "y" is lost too. "z" and "w" then fill the last 2 bytes exactly.
    const std::string near_cap(kTranslationByteCap - 3, 'a');

    // The 4-byte character across the cap is left out whole; what still fits is sent, then nothing more.
    auto out = decode({delta(near_cap), delta("x" + emoji + "y"), delta("z"), delta("w") + kStop});
    const std::string capped = near_cap + "x" + "z" + "w";
    EXPECT_EQ(out, (std::vector<std::string>{near_cap, "x", "z", "w", "done: " + capped}));
    EXPECT_EQ(capped.size(), kTranslationByteCap);

    // When not even the first character fits, a replacement character marks the cut and no chunk is sent.
    out = decode({delta(std::string(kTranslationByteCap - 1, 'a')), delta(emoji), delta("b") + stop_reason("max_tokens")});
    // One byte is free, and U+FFFD takes 3 in UTF-8, so the marked text ends 2 bytes past the cap.
    // The later "b" is dropped, while the max_tokens note is still added to both the chunks and
    // the text.
    const std::string marked = std::string(kTranslationByteCap - 1, 'a') + "\uFFFD";
    EXPECT_EQ(out, (std::vector<std::string>{std::string(kTranslationByteCap - 1, 'a'), kNote, "done: " + marked + kNote}));
}

TEST(StreamDecoderTest, LineBufferIsMeasuredAsSoonAsAPieceArrives) {
    const std::string error = "error: Stream aborted: line buffer exceeded 1048576 bytes without newline";
    // Exactly the limit is accepted, and with no line feed nothing is decoded. In the next check,
    // limit - 1 plus 2 bytes makes limit + 1, which fails.
    EXPECT_EQ(decode({std::string(kStreamLineBufferLimit, 'x')}), (std::vector<std::string>{"done: "}));
    EXPECT_EQ(decode({std::string(kStreamLineBufferLimit - 1, 'x'), "yz"}), (std::vector<std::string>{error}));
    // Line feeds in the piece do not help: the whole buffer counts before any line is cut out.
    EXPECT_EQ(decode({delta("A") + std::string(kStreamLineBufferLimit, '\n')}), (std::vector<std::string>{error}));
    // Complete lines leave the buffer, so a long stream of short lines never comes near it.
    std::vector<std::string> pieces(2000, delta(std::string(1000, 'a')));
    // The deltas carry 2,000,000 letters, more than the 1,048,576 bytes the buffer may hold. The
    // letters are single bytes, so the cut falls exactly on the cap.
    EXPECT_EQ(decode(pieces).back(), "done: " + std::string(kTranslationByteCap, 'a'));
}

}  // namespace
}  // namespace larkspurnote
