#pragma once
// Image bytes in and out: PNG encoding, a decoder that checks an image's size before it decodes it, and the
// downscaler the clip thumbnails use.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace larkspurnote {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 4 bytes a pixel, no padding
};

// Small: the codec's default compression with adaptive filtering, for files kept small. Fast: the lowest
// compression level and two cheap filters, for pictures stored as they arrive (a 4K copy in a fraction of the time).
enum class PngEffort { Small, Fast };

// 8-bit RGBA PNG. Nothing when the buffer holds fewer than width x height x 4 bytes (extra bytes are ignored), the
// size overflows, or the encoder fails.
std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> rgba,
                                                    PngEffort effort = PngEffort::Small);

// Images from outside are refused before decoding when their header states a size beyond these.
struct ImageLimits {
    std::uint32_t max_width = 16384;
    std::uint32_t max_height = 16384;
    std::uint64_t max_pixels = 100'000'000;
};

// what() says why an image could not be read; for logs, not for the pages.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size stated in the header of a PNG, JPEG, GIF or BMP image, recognised by its bytes. Throws ImageError.
ImageSize read_image_size(std::span<const std::uint8_t> bytes);

// Decodes PNG (libpng), or JPEG, GIF and BMP (GdkPixbuf), to 8-bit RGBA after the header size passed the limits.
// Throws ImageError.
RgbaImage decode_image(std::span<const std::uint8_t> bytes, const ImageLimits& limits = {});

// Resamples with a triangle (linear) filter whose reach grows with the reduction, so every source pixel counts.
RgbaImage resize_triangle(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace larkspurnote
