#pragma once
// The translation's event stream made into text: the body's pieces cut into lines, the data lines read as events,
// the deltas gathered under a cap, the stop reason and the end marker noted. Pure: the caller reads the body, sends
// the chunks and decides when to give up.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// Bytes that may wait for their line feed.
inline constexpr std::size_t kStreamLineBufferLimit = 1'048'576;
// The translation stops growing here; the truncation note may still pass it.
inline constexpr std::size_t kTranslationByteCap = 524'288;
inline constexpr std::string_view kTruncationNote = "\n\n[\u2026translation truncated: response exceeded max_tokens]";

class StreamDecoder {
public:
    // What one piece of the body gave: the pieces of translation to send, in order, and the error that ends the
    // stream, if any (the pieces before it still count).
    struct Step {
        std::vector<std::string> chunks;
        std::optional<std::string> error;
    };

    Step feed(std::string_view piece);

    // Set by the end-of-message event; the lines after it are never looked at.
    bool finished() const { return finished_; }

    // The end of the stream: the note, when the model stopped at its token limit, and the whole translation.
    struct Finish {
        std::optional<std::string> note_chunk;
        std::string text;
    };
    Finish finish();

    const std::string& text() const { return text_; }
    const std::optional<std::string>& stop_reason() const { return stop_reason_; }

private:
    void handle_line(std::string_view bytes, Step& step);
    void add_delta(const std::string& delta, Step& step);

    std::string buffer_;
    std::string text_;
    std::optional<std::string> stop_reason_;
    bool finished_ = false;
};

}  // namespace larkspurnote
