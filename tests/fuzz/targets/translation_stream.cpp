// The translation's streamed answer: the body arrives in pieces (the input's fields) and is decoded to text.
// Beyond not crashing: how the body is cut into pieces changes nothing (the same text, chunks, stop reason, end and
// error as when it arrives whole), the chunks sent add up to the text, and the text keeps to its cap.
#include "fuzz_input.hpp"
#include "translate/stream_decoder.hpp"

namespace {

using namespace larkspurnote;

struct Decoded {
    std::string chunks;
    std::optional<std::string> error;
    std::optional<std::string> stop_reason;
    bool finished = false;
    std::string text;
    bool operator==(const Decoded&) const = default;
};

// Feeds the pieces as the stream client does: up to the first error or the end event.
Decoded decode(const std::vector<std::string_view>& pieces) {
    StreamDecoder decoder;
    Decoded decoded;
    for (const auto piece : pieces) {
        auto step = decoder.feed(piece);
        for (const auto& chunk : step.chunks) decoded.chunks += chunk;
        if (step.error) {
            decoded.error = std::move(step.error);
            break;
        }
        if (decoder.finished()) break;
    }
    decoded.stop_reason = decoder.stop_reason();
    decoded.finished = decoder.finished();
    fuzz::require(decoder.text().size() <= kTranslationByteCap + 3, "the text keeps to its cap");
    // The text only outgrows the chunks by the mark of a cut that sent nothing.
    fuzz::require(decoder.text().starts_with(decoded.chunks), "the chunks add up to the text");
    if (!decoded.error) {
        const auto end = decoder.finish();
        if (end.note_chunk) decoded.chunks += *end.note_chunk;
        decoded.text = end.text;
    }
    return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FuzzFields fields(data, size);
    std::vector<std::string_view> pieces;
    std::string whole;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        pieces.push_back(fields[i]);
        whole.append(fields[i]);
    }
    const Decoded in_pieces = decode(pieces);
    const Decoded at_once = decode({whole});
    fuzz::require(in_pieces == at_once, "the cut into pieces changes nothing", whole);
    return 0;
}
