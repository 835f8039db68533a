#pragma once
// Reading and writing the system clipboard (the CLIPBOARD selection) as text, RGBA images and extra formats.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace larkspurnote {

// 8-bit RGBA pixels, row after row without padding: width * height * 4 bytes.
struct ClipboardImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    bool operator==(const ClipboardImage&) const = default;
};

// Bytes offered verbatim under one target name, such as "text/html" or "text/uri-list".
struct ClipboardFormat {
    std::string target;
    std::string data;
};

// One write: whatever is set is offered together, so an application pasting picks the richest kind it
// understands and a plain-text reader still finds the text.
struct ClipboardContent {
    std::optional<std::string> text;      // offered under every text target
    std::optional<ClipboardImage> image;  // offered under every image type the toolkit can encode
    std::vector<ClipboardFormat> formats;
};

struct ClipboardError {
    enum class Kind {
        ContentNotAvailable,  // the clipboard is empty or holds nothing of the kind asked for
        Failed,               // anything else: no display, an owner that did not answer in time, undecodable data
    };
    Kind kind = Kind::Failed;
    std::string message;

    bool content_not_available() const { return kind == Kind::ContentNotAvailable; }
};

template <typename T>
using ClipboardResult = std::variant<T, ClipboardError>;

// A text read and the targets the owner listed for it: a read asks for the list first, so the caller need not ask
// the owner again.
struct TextAndTargets {
    ClipboardResult<std::string> text;
    // As the owner named them, in its order; none when no list came (no owner, or one that did not answer).
    std::optional<std::vector<std::string>> targets;
};

class ClipboardAccess {
public:
    virtual ~ClipboardAccess() = default;

    // The whole text, NULs included.
    virtual ClipboardResult<std::string> read_text() = 0;
    // The same read, with the target list it saw. A clipboard that does not see the list answers none.
    virtual TextAndTargets read_text_and_targets() { return {read_text(), std::nullopt}; }
    // Only images whose size can be checked before decoding (decode_clipboard_image) are read.
    virtual ClipboardResult<ClipboardImage> read_image() = 0;
    // Takes the clipboard and keeps offering the content after the call returns, until another owner takes it.
    virtual std::optional<ClipboardError> write(ClipboardContent content) = 0;

    std::optional<ClipboardError> write_text(std::string text);
    std::optional<ClipboardError> write_image(ClipboardImage image);
};

// An image whose buffer does not hold exactly width * height * 4 bytes cannot be offered; answers why.
std::optional<ClipboardError> check_image(const ClipboardImage& image);

// The most pixels a clipboard image may state in its header to be read at all: one 8K screen. Decoding it and
// storing it then needs a few hundred megabytes at most, whatever the owner claims.
inline constexpr std::uint32_t kMaxClipboardImageSide = 16384;
inline constexpr std::uint64_t kMaxClipboardImagePixels = std::uint64_t{7680} * 4320;

// The image types whose header the codec reads before it decodes anything, best first: PNG is lossless and what
// owners offer most; the lossy one comes last. No other type is read.
inline constexpr std::array<std::string_view, 5> kCheckedImageTargets = {"image/png", "image/bmp", "image/x-bmp",
                                                                         "image/gif", "image/jpeg"};

// Decodes image bytes an owner handed over (PNG, JPEG, GIF or BMP) to RGBA once the size in their header is within
// the limits above; an image beyond them is refused before any pixel is decoded.
ClipboardResult<ClipboardImage> decode_clipboard_image(std::span<const std::uint8_t> bytes);

// How long a clipboard operation may take before it fails: the owner of the clipboard is another program.
inline constexpr std::chrono::milliseconds kClipboardTimeLimit{2000};

// The desktop's clipboard through the toolkit. Callable from any thread: the work runs on the main loop, which
// must be running (an operation fails after `time_limit` when it is not, or when the owner does not answer).
// Called on the main thread itself, a read iterates the main loop until the owner has answered.
std::unique_ptr<ClipboardAccess> open_system_clipboard(std::chrono::milliseconds time_limit = kClipboardTimeLimit);

// Without the NUL bytes at the end: owners that end what they hand over with a C string terminator send one.
std::string_view without_trailing_nuls(std::string_view bytes);

}  // namespace larkspurnote
