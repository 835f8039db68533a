/*
 * Turns the pieces of an event-stream body, cut at arbitrary bytes, into translation text. feed
 * gathers bytes in buffer_ and hands each complete line to handle_line, which reads a data line as
 * JSON and adds its delta through add_delta, notes the stop reason, marks the end or sets the
 * step's error. text_ holds the whole translation, while a step carries just what is new. finish
 * is to be called once, after the last feed, since it may append the truncation note to text_.
 */
#include "translate/stream_decoder.hpp"

#include "base/json_read.hpp"
#include "base/text.hpp"
#include "logging/logging.hpp"

#include <fmt/format.h>

namespace larkspurnote {
namespace {

constexpr std::string_view kTranslateStreamDecoderLog = "larkspurnote_lib::translate::api";
constexpr std::string_view kReplacementCharacter = "\uFFFD";

// One event of the stream, every member optional.
struct StreamEvent {
    std::optional<std::string> type;
    std::optional<std::string> delta_text;
    std::optional<std::string> stop_reason;
    bool has_error = false;
    std::optional<std::string> error_message;
    std::optional<std::string> error_type;
};

// Lets through the keys parse_event reads, judged by depth and name alone: the second level does
// not know whether it is inside delta or error, so its four names pass in both.
std::optional<std::string> declared_key(std::size_t depth, const std::string& key) {
    if (depth == 1 && (key == "type" || key == "delta" || key == "error")) return key;
    if (depth == 2 && (key == "text" || key == "stop_reason" || key == "message" || key == "type")) return key;
    return std::nullopt;
}

StreamEvent parse_event(std::string_view payload) {
    const auto json = parse_strict_json(payload, declared_key);
    const JsonRecordReader record(json);
    StreamEvent event;
    event.type = record.optional_text("type");
    if (const auto delta = record.optional_record("delta")) {
        event.delta_text = delta->optional_text("text");
        event.stop_reason = delta->optional_text("stop_reason");
    }
    if (const auto error = record.optional_record("error")) {
        event.has_error = true;
        event.error_message = error->optional_text("message");
        event.error_type = error->optional_text("type");
    }
    return event;
}

// The payload of a data line; none for every other line (blank, comment, event name, id...).
std::optional<std::string_view> data_payload(std::string_view line) {
    if (line.empty() || line.starts_with(':') || line.starts_with("event:")) return std::nullopt;
    // The longer prefix is tried first so that one space after the colon is dropped: "data: {}"
    // and "data:{}" both give "{}".
    if (line.starts_with("data: ")) return line.substr(6);
    if (line.starts_with("data:")) return line.substr(5);
    return std::nullopt;
}

}  // namespace

StreamDecoder::Step StreamDecoder::feed(std::string_view piece) {
    Step step;
    buffer_.append(piece);
    // Measured before any line is cut out, so a piece that brings the buffer over the limit fails even when it
    // carries line feeds.
    if (buffer_.size() > kStreamLineBufferLimit) {
        step.error = fmt::format("Stream aborted: line buffer exceeded {} bytes without newline", kStreamLineBufferLimit);
        return step;
    }
    std::size_t start = 0;
    while (!finished_ && !step.error) {
        const std::size_t end = buffer_.find('\n', start);
        if (end == std::string::npos) break;
        // The line is a view into buffer_, which is why the used bytes are erased only after the
        // loop. With "a\nb\nc" buffered, two lines are handled, four bytes go and "c" waits for
        // the next piece.
        handle_line(std::string_view(buffer_).substr(start, end + 1 - start), step);
        start = end + 1;
    }
    buffer_.erase(0, start);
    return step;
}

void StreamDecoder::handle_line(std::string_view bytes, Step& step) {
    // Decoded a whole line at a time, so a character split between two pieces is joined before it
    // is read.
    const std::string decoded = decode_utf8_lossy(bytes);
    const auto payload = data_payload(trim_unicode_space(decoded));
    if (!payload) return;
    StreamEvent event;
    try {
        event = parse_event(*payload);
    } catch (const JsonReadError& error) {
        // An event that cannot be parsed is skipped, and the stream goes on with the next line.
        log_debug(kTranslateStreamDecoderLog, "[Translate] SSE event parse failed: {}", std::string_view(error.what()));
        return;
    }
    // Checked before the type, so an error object ends the stream whatever event type carries it.
    // Message "Overloaded" with type "overloaded_error" gives "API error: Overloaded
    // (overloaded_error)".
    if (event.has_error) {
        step.error = fmt::format("API error: {}{}", event.error_message.value_or("unknown"),
                                 event.error_type ? " (" + *event.error_type + ")" : "");
        return;
    }
    if (event.type == "content_block_delta") {
        if (event.delta_text) add_delta(*event.delta_text, step);
    } else if (event.type == "message_delta") {
        if (event.stop_reason) stop_reason_ = std::move(event.stop_reason);
    } else if (event.type == "message_stop") {
        log_debug(kTranslateStreamDecoderLog, "[Translate] Stream complete (message_stop)");
        finished_ = true;
    }
}

void StreamDecoder::add_delta(const std::string& delta, Step& step) {
    if (text_.size() >= kTranslationByteCap) return;
    const std::size_t room = kTranslationByteCap - text_.size();
    std::string piece = delta.size() > room ? truncate_utf8(delta, room) : delta;
    if (!piece.empty()) {
        text_ += piece;
        step.chunks.push_back(std::move(piece));
    } else if (!delta.empty()) {
        // Not even the first character fits: the text is marked as cut, and nothing is sent for it.
        text_ += kReplacementCharacter;
    }
}

StreamDecoder::Finish StreamDecoder::finish() {
    log_debug(kTranslateStreamDecoderLog, "[Translate] Stream finished, total={} bytes, stop_reason={}", text_.size(),
              stop_reason_.value_or("None"));
    Finish result;
    if (stop_reason_ == "max_tokens") {
        text_ += kTruncationNote;
        result.note_chunk = std::string(kTruncationNote);
    }
    result.text = text_;
    return result;
}

}  // namespace larkspurnote
