// The image decoder's header checks: the size stated in a PNG, JPEG, GIF or BMP header is read without decoding,
// and decoding happens only within the limits. Beyond not crashing: a decoded image has the stated size and
// exactly width x height x 4 bytes, and its thumbnail is a PNG within the thumbnail bounds.
#include "base/image_codec.hpp"
#include "clipboard/access.hpp"
#include "fuzz_input.hpp"
#include "history/images.hpp"

#include <glib.h>

namespace {

using namespace larkspurnote;

// Small enough that a header stating a huge size costs the fuzzer nothing; the checks are the same at any limit.
constexpr ImageLimits kFuzzLimits{1024, 1024, 512 * 512};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool criticals_fatal = (g_log_set_always_fatal(G_LOG_LEVEL_CRITICAL), true);
    (void)criticals_fatal;
    const std::span<const std::uint8_t> bytes(data, size);

    ImageSize stated;
    try {
        stated = read_image_size(bytes);
    } catch (const ImageError&) {
        return 0;
    }
    RgbaImage image;
    try {
        image = decode_image(bytes, kFuzzLimits);
    } catch (const ImageError&) {
        return 0;
    }
    fuzz::require(static_cast<std::uint32_t>(image.width) == stated.width &&
                      static_cast<std::uint32_t>(image.height) == stated.height,
                  "a decoded image has the size its header states");
    fuzz::require(image.pixels.size() == std::size_t{stated.width} * stated.height * 4,
                  "a decoded image holds four bytes a pixel");

    try {
        const Bytes thumbnail = make_thumbnail(bytes);
        const ImageSize thumbnail_stated = read_image_size(thumbnail);
        fuzz::require(thumbnail_stated.width <= kThumbnailMaxSide && thumbnail_stated.height <= kThumbnailMaxSide,
                      "a thumbnail is within its bounds");
    } catch (const ImageError& error) {
        fuzz::property_failed("an image that decodes makes a thumbnail", error.what());
    }

    const auto offered = decode_clipboard_image(bytes);
    if (const auto* pixels = std::get_if<ClipboardImage>(&offered)) {
        fuzz::require(!check_image(*pixels), "an image read from the clipboard can be offered again");
    }
    return 0;
}
