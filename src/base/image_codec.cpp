/*
 * Turns RGBA pixels into PNG bytes, reads sizes from PNG, JPEG, GIF and BMP headers, decodes those
 * formats and resamples the result. Decoding has two stages: the stated size is parsed by hand and
 * held against the limits, and after that a library gets the data. The decoders compare the size
 * they find with the checked one, so the limits also bound the returned image. Encoding reports
 * failure as an empty optional, while reading and decoding throw ImageError.
 */
#include "base/image_codec.hpp"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <string_view>

namespace larkspurnote {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- PNG encoding ----

void png_error_to_longjmp(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_ignore_warning(png_structp, png_const_charp) {}

void png_append_to_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// The bytes are already in the vector. A null flush function would select libpng's default, which
// treats the io pointer as a FILE.
void png_no_flush(png_structp) {}

// Frees the libpng structs on every return from encode_png, including the one after an error jump.
// Creation may stop halfway, so `info` can still be null.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

// ---- Header sizes ----

enum class ImageFormat { Png, Jpeg, Gif, Bmp, Unknown };

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

ImageFormat sniff_format(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
    if (starts_with(bytes, "\xff\xd8\xff")) return ImageFormat::Jpeg;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return ImageFormat::Gif;
    if (starts_with(bytes, "BM")) return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

// No bounds checks in these helpers: callers make sure the bytes exist. 34 12 reads as 0x1234 here
// and as 0x3412 in be16.
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }
// The top byte is made unsigned before the shift, since 0x80 or more would not fit an int. The
// result is signed: FF FF FF FF reads as -1.
std::int32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                     (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

ImageSize png_size(std::span<const std::uint8_t> bytes) {
    // IHDR is always the first chunk: width and height as big-endian 32-bit numbers at offsets 16 and 20.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        throw ImageError("truncated PNG header");
    }
    const auto be32 = [&](std::size_t at) {
        return (static_cast<std::uint32_t>(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) |
               bytes[at + 3];
    };
    return {be32(16), be32(20)};
}

// Walks the segments after the two-byte start marker until a frame header turns up. A segment's
// length counts its own two bytes but not the marker: a segment at 2 with length 16 leads to 20.
// Each pass that continues moves on by at least one byte, even with a length of 0, so the loop
// ends on any input.
ImageSize jpeg_size(std::span<const std::uint8_t> bytes) {
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xff) {
            throw ImageError("malformed JPEG marker");
        }
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        // C4, C8 and CC lie in the same range but do not start a frame (C4, for one, holds Huffman
        // tables).
        const bool start_of_frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
                                    marker != 0xcc;
        if (start_of_frame) {
            if (at + 9 > bytes.size()) break;
            return {be16(bytes, at + 7), be16(bytes, at + 5)};
        }
        if (marker == 0xda || marker == 0xd9) break;  // scan data or end before any frame header
        at += 2 + be16(bytes, at + 2);
    }
    throw ImageError("JPEG without a frame header");
}

// The info header sizes of the BMP versions the decoder reads.
bool is_known_bmp_header_size(std::int32_t size) {
    constexpr std::int32_t kSizes[] = {12, 40, 52, 56, 64, 108, 124};
    return std::find(std::begin(kSizes), std::end(kSizes), size) != std::end(kSizes);
}

ImageSize bmp_size(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 26) throw ImageError("truncated BMP header");
    // The decoder allocates the stated info header size and the stated offset of the pixels before it reads on, so a
    // 150-byte file could ask it for gigabytes: an unknown header size, or pixels past the end, are refused here.
    const std::int32_t header_size = le32(bytes, 14);
    if (!is_known_bmp_header_size(header_size)) throw ImageError("unknown BMP header");
    // Compared as unsigned, so an offset with its top bit set counts as huge and is refused
    // instead of passing as negative.
    if (static_cast<std::uint32_t>(le32(bytes, 10)) >= bytes.size()) throw ImageError("BMP pixels past its end");
    if (header_size == 12) {
        return {le16(bytes, 18), le16(bytes, 20)};
    }
    const std::int32_t width = le32(bytes, 18);
    const std::int32_t height = le32(bytes, 22);  // negative: rows stored top-down
    // INT32_MIN has no positive counterpart in 32 bits, so std::abs below could not represent the
    // result.
    if (width <= 0 || height == 0 || height == INT32_MIN) throw ImageError("invalid BMP size");
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(std::abs(height))};
}

// ---- Decoding ----

RgbaImage decode_png(std::span<const std::uint8_t> bytes, ImageSize size) {
    // libpng's simplified API expects a zeroed struct with the version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        throw ImageError(fmt::format("PNG: {}", image.message));
    }
    // The buffer below is sized from libpng's numbers while the limits were applied to `size`, so
    // the two must agree. The state is freed by hand because the finishing call, which would do
    // it, is skipped.
    if (image.width != size.width || image.height != size.height) {
        png_image_free(&image);
        throw ImageError("PNG header changed between reads");
    }
    // Has to come before PNG_IMAGE_SIZE, which derives the byte count from the format: 4 bytes a
    // pixel here.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
        throw ImageError(fmt::format("PNG: {}", image.message));
    }
    return out;
}

RgbaImage decode_with_pixbuf(std::span<const std::uint8_t> bytes, const char* type, ImageSize size) {
    GError* raw_error = nullptr;
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type(type, &raw_error);
    g_autoptr(GError) error = raw_error;
    if (loader == nullptr) {
        throw ImageError(fmt::format("no {} decoder: {}", type, error ? error->message : "unknown"));
    }
    const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
    // A loader must be closed before its last reference goes, even after a failed write. `error`
    // is then already set and GLib forbids setting it twice, so close gets null and the first
    // message survives.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!written || !closed || decoded == nullptr) {
        throw ImageError(fmt::format("{}: {}", type, error ? error->message : "no image"));
    }
    if (static_cast<std::uint32_t>(gdk_pixbuf_get_width(decoded)) != size.width ||
        static_cast<std::uint32_t>(gdk_pixbuf_get_height(decoded)) != size.height) {
        throw ImageError(fmt::format("{}: decoded size differs from its header", type));
    }
    // Makes a new four-channel copy, opaque where the source had no alpha; FALSE means no colour
    // is turned transparent.
    g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
    if (rgba == nullptr || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
        throw ImageError(fmt::format("{}: unsupported pixel layout", type));
    }
    RgbaImage out;
    out.width = gdk_pixbuf_get_width(rgba);
    out.height = gdk_pixbuf_get_height(rgba);
    const auto row_bytes = static_cast<std::size_t>(out.width) * 4;
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    out.pixels.resize(row_bytes * static_cast<std::size_t>(out.height));
    // The pixbuf's rows may be longer than width x 4 bytes, so they are copied singly and any
    // padding is left behind.
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(out.pixels.data() + row_bytes * y, pixels + stride * y, row_bytes);
    }
    return out;
}

// ---- Resampling ----

struct Taps {
    // Weight k belongs to source pixel first + k, and the weights of one target pixel add up to
    // about 1.
    std::size_t first = 0;
    std::vector<float> weights;
};

// Works out which source pixels each target pixel draws on, and how much. Shrinking 4 to 2 gives
// ratio and scale 2; target 0 has its centre at 1.0 and covers pixels 0 to 2 with raw weights
// 0.75, 0.75 and 0.25, which become about 0.43, 0.43 and 0.14.
std::vector<Taps> triangle_taps(std::uint32_t source_length, std::uint32_t target_length) {
    const double ratio = static_cast<double>(source_length) / target_length;
    // When enlarging, the reach stays at one source pixel, which interpolates between neighbours:
    // from 2 to 4, target 1 has its centre at 0.75 and weights 0.75 and 0.25.
    const double scale = std::max(ratio, 1.0);
    std::vector<Taps> taps(target_length);
    for (std::uint32_t i = 0; i < target_length; ++i) {
        const double center = (i + 0.5) * ratio;
        const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(center - scale)));
        const auto last = static_cast<std::size_t>(std::min<double>(source_length, std::ceil(center + scale)));
        double sum = 0;
        std::vector<double> weights;
        for (std::size_t j = first; j < last; ++j) {
            // The window is rounded outwards, so an outer pixel can lie beyond the reach and would
            // weigh less than 0. From 5 to 4, target 1 has its centre at 1.875 and reach 1.25;
            // pixel 3 is 1.625 away and counts 0.
            const double weight = std::max(0.0, 1.0 - std::abs((j + 0.5 - center) / scale));
            weights.push_back(weight);
            sum += weight;
        }
        taps[i].first = first;
        // Dividing by the sum keeps brightness steady at the edges, where the window is cut off.
        for (const double weight : weights) {
            taps[i].weights.push_back(static_cast<float>(sum > 0 ? weight / sum : 0));
        }
    }
    return taps;
}

// Rounds to nearest; the clamp catches sums that float error pushes out of range. lround returns
// long, hence the L bounds.
std::uint8_t to_channel(float value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> rgba, PngEffort effort) {
    std::size_t row_bytes = 0;
    std::size_t total = 0;
    // Past this test row_bytes x y lies inside `rgba` for every y below height, so the row loop
    // needs no check.
    if (__builtin_mul_overflow(static_cast<std::size_t>(width), std::size_t{4}, &row_bytes) ||
        __builtin_mul_overflow(row_bytes, static_cast<std::size_t>(height), &total) || rgba.size() < total) {
        return std::nullopt;
    }
    // Declared before `writer` so that it is destroyed after it: libpng holds a pointer to this
    // vector until the writer is gone.
    Bytes out;
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_to_longjmp, png_ignore_warning);
    if (writer.png == nullptr) return std::nullopt;
    writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) return std::nullopt;
    // libpng reports errors by jumping back here; no object with a destructor is created past this point.
    if (setjmp(png_jmpbuf(writer.png))) {
        return std::nullopt;
    }
    png_set_write_fn(writer.png, &out, png_append_to_bytes, png_no_flush);
    // libpng checks these values itself; a width or height of 0 ends in the error jump and so in
    // an empty result.
    png_set_IHDR(writer.png, writer.info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const bool fast = effort == PngEffort::Fast;
    png_set_compression_level(writer.png, fast ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION);
    // libpng picks a filter per row from the allowed set, so a smaller set means fewer trials.
    png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, fast ? PNG_FILTER_SUB | PNG_FILTER_UP : PNG_ALL_FILTERS);
    png_write_info(writer.png, writer.info);
    for (std::uint32_t y = 0; y < height; ++y) {
        png_write_row(writer.png, rgba.data() + row_bytes * y);
    }
    png_write_end(writer.png, nullptr);
    return out;
}

// Takes the header at its word: a size of 0 can come back, and decode_image is where it is
// refused.
ImageSize read_image_size(std::span<const std::uint8_t> bytes) {
    switch (sniff_format(bytes)) {
        case ImageFormat::Png:
            return png_size(bytes);
        case ImageFormat::Jpeg:
            return jpeg_size(bytes);
        case ImageFormat::Gif:
            if (bytes.size() < 10) throw ImageError("truncated GIF header");
            return {le16(bytes, 6), le16(bytes, 8)};
        case ImageFormat::Bmp:
            return bmp_size(bytes);
        case ImageFormat::Unknown:
            break;
    }
    throw ImageError("not a PNG, JPEG, GIF or BMP image");
}

RgbaImage decode_image(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
    const ImageSize size = read_image_size(bytes);
    if (size.width == 0 || size.height == 0) {
        throw ImageError("image without pixels");
    }
    // Widened to 64 bits before multiplying. The pixel limit adds to the side limits: 16384 x
    // 16384 passes both default sides but is 268,435,456 pixels, above 100,000,000.
    if (size.width > limits.max_width || size.height > limits.max_height ||
        static_cast<std::uint64_t>(size.width) * size.height > limits.max_pixels) {
        throw ImageError(fmt::format("image too large: {}x{}", size.width, size.height));
    }
    switch (sniff_format(bytes)) {
        case ImageFormat::Png:
            return decode_png(bytes, size);
        case ImageFormat::Jpeg:
            return decode_with_pixbuf(bytes, "jpeg", size);
        case ImageFormat::Gif:
            return decode_with_pixbuf(bytes, "gif", size);
        case ImageFormat::Bmp:
            return decode_with_pixbuf(bytes, "bmp", size);
        case ImageFormat::Unknown:
            break;
    }
    throw ImageError("not a PNG, JPEG, GIF or BMP image");
}

// Expects image.pixels to hold width x height x 4 bytes. With two passes a pixel costs the sum of
// its column and row taps rather than their product. From 3840x2160 to 320x180 the intermediate is
// 320x2160.
RgbaImage resize_triangle(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
    const auto source_width = static_cast<std::uint32_t>(image.width);
    const auto source_height = static_cast<std::uint32_t>(image.height);
    // Columns first: the intermediate is only as wide as the result.
    const auto columns = triangle_taps(source_width, width);
    std::vector<std::uint8_t> narrow(static_cast<std::size_t>(width) * source_height * 4);
    for (std::uint32_t y = 0; y < source_height; ++y) {
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * source_width * 4;
        std::uint8_t* out = narrow.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            const Taps& taps = columns[x];
            for (std::size_t k = 0; k < taps.weights.size(); ++k) {
                const std::uint8_t* pixel = row + (taps.first + k) * 4;
                for (int c = 0; c < 4; ++c) sum[c] += taps.weights[k] * pixel[c];
            }
            for (int c = 0; c < 4; ++c) out[x * 4 + c] = to_channel(sum[c]);
        }
    }
    const auto rows = triangle_taps(source_height, height);
    RgbaImage result;
    result.width = static_cast<int>(width);
    result.height = static_cast<int>(height);
    result.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // One running total per byte of a target row, cleared before each row. Adding whole source
    // rows reads `narrow` in memory order.
    std::vector<float> sum(stride);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const Taps& taps = rows[y];
        for (std::size_t k = 0; k < taps.weights.size(); ++k) {
            const std::uint8_t* row = narrow.data() + (taps.first + k) * stride;
            for (std::size_t i = 0; i < stride; ++i) sum[i] += taps.weights[k] * row[i];
        }
        std::uint8_t* out = result.pixels.data() + y * stride;
        for (std::size_t i = 0; i < stride; ++i) out[i] = to_channel(sum[i]);
    }
    return result;
}

}  // namespace larkspurnote
