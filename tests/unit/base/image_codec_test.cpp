/*
 * Exercises the image codec from both sides: pixels are encoded and read back, files made by an
 * outside tool are decoded, and broken input must raise ImageError or, in the encoder, give an
 * empty result. The outside tools are ImageMagick's `identify` and `convert`, run on files in a
 * TempDir, so those tests need them installed. Malformed input is built in memory instead, from
 * png_header, short strings or a hand-filled BMP.
 */
#include "base/image_codec.hpp"

#include "support/db_test_support.hpp"
#include "support/png_header.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace larkspurnote {
namespace {

using testing::png_header;
using testing::run_command;
using testing::TempDir;

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // another program opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

TEST(EncodePng, WritesAnRgbaPngThatOtherToolsRead) {
    TempDir dir;
    std::vector<std::uint8_t> pixels;
    // Alpha falls from 255 to 250 over the six pixels, so a codec that dropped or flattened it
    // would fail the comparison below.
    for (int i = 0; i < 3 * 2; ++i) pixels.insert(pixels.end(), {std::uint8_t(i * 40), 10, 200, std::uint8_t(255 - i)});
    auto with_extra = pixels;
    // Three spare bytes make the buffer 27 long where 3x2 RGBA needs 24; the encoder must ignore
    // the tail.
    with_extra.insert(with_extra.end(), {1, 2, 3});
    const auto png = encode_png(3, 2, with_extra);
    ASSERT_TRUE(png);
    write_file(dir / "out.png", *png);
    const auto identified = run_command("identify -format '%m %wx%h %z-bit %[channels]' '" + (dir / "out.png").string() + "'");
    EXPECT_EQ(identified.status, 0);
    EXPECT_EQ(identified.output, "PNG 3x2 8-bit srgba");
    const auto decoded = decode_image(*png);
    EXPECT_EQ(decoded.width, 3);
    EXPECT_EQ(decoded.height, 2);
    EXPECT_EQ(decoded.pixels, pixels);
}

TEST(EncodePng, RefusesShortOrOverflowingBuffers) {
    const std::vector<std::uint8_t> pixels(2 * 2 * 4 - 1);
    EXPECT_FALSE(encode_png(2, 2, pixels));
    // 2^31 * 2^31 * 4 is 2^64, which wraps to 0 in 64 bits, and a needed size of 0 would seem to
    // fit the 15-byte buffer.
    EXPECT_FALSE(encode_png(0x80000000u, 0x80000000u, pixels));
    EXPECT_FALSE(encode_png(0, 1, pixels));  // no pixels: the codec refuses
}

TEST(DecodeImage, RefusesOversizedHeadersBeforeDecoding) {
    const struct {
        std::uint32_t width, height;
        const char* error;
    } cases[] = {
        {16385, 1, "image too large: 16385x1"},
        {1, 16385, "image too large: 1x16385"},
        {16384, 16384, "image too large: 16384x16384"},  // within each side, beyond the pixel count
        {10001, 10000, "image too large: 10001x10000"},
        {0, 5, "image without pixels"},
    };
    for (const auto& c : cases) {
        try {
            decode_image(png_header(c.width, c.height));
            ADD_FAILURE() << c.width << "x" << c.height;
        } catch (const ImageError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
    // Within the limits the header passes and the missing data is what fails.
    try {
        decode_image(png_header(10000, 10000));
        ADD_FAILURE() << "decoded a PNG without data";
    } catch (const ImageError& error) {
        // rfind from position 0 is a prefix test; the rest of the message is left open.
        EXPECT_EQ(std::string(error.what()).rfind("PNG: ", 0), 0u) << error.what();
    }
}

TEST(DecodeImage, ReadsCommonRasterFormatsMadeByAnotherTool) {
    TempDir dir;
    for (const char* extension : {"png", "jpg", "gif", "bmp"}) {
        SCOPED_TRACE(extension);
        const auto file = dir / (std::string("red.") + extension);
        ASSERT_EQ(run_command("convert -size 7x5 xc:'#ff0000' '" + file.string() + "'").status, 0);
        const auto bytes = read_bytes(file);
        const ImageSize size = read_image_size(bytes);
        EXPECT_EQ(size.width, 7u);
        EXPECT_EQ(size.height, 5u);
        const auto image = decode_image(bytes);
        ASSERT_EQ(image.pixels.size(), 7u * 5 * 4);
        // Loose bounds, because JPEG is lossy and may not return pure red exactly.
        EXPECT_GT(image.pixels[0], 240);
        EXPECT_LT(image.pixels[1], 16);
        EXPECT_EQ(image.pixels[3], 255);
    }
    // The 7x5 image breaks the width limit alone: height 5 and 35 pixels both fit.
    const auto tiny_limits = ImageLimits{.max_width = 6, .max_height = 100, .max_pixels = 1000};
    EXPECT_THROW(decode_image(read_bytes(dir / "red.jpg"), tiny_limits), ImageError);
}

TEST(DecodeImage, RefusesBytesThatAreNoKnownImage) {
    for (const std::string text : {"", "hello", "GIF8", "\xff\xd8\xff\xd9"}) {
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        EXPECT_THROW(decode_image(bytes), ImageError) << text;
    }
}

TEST(DecodeImage, RefusesABmpThatStatesMoreHeaderOrOffsetThanItHolds) {
    // A 64x2 image whose info header, then pixel offset, claim gigabytes the decoder would allocate before reading on.
    std::vector<std::uint8_t> bmp(154, 0);
    // BMP stores its numbers low byte first, so 154 becomes 9a 00 00 00.
    const auto put_le32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put_le32(2, 154);
    // 138 is the 14-byte file header plus a 124-byte info header, which leaves 16 bytes for
    // pixels.
    put_le32(10, 138);
    put_le32(14, 0xfa010000);
    put_le32(18, 64);
    put_le32(22, 2);
    try {
        read_image_size(bmp);
        ADD_FAILURE() << "accepted";
    } catch (const ImageError& error) {
        EXPECT_STREQ(error.what(), "unknown BMP header");
    }
    // The header size must be valid again first, or its error would hide the one for the pixel
    // offset. The read in between shows that nothing else in the header is refused.
    put_le32(14, 124);
    EXPECT_EQ(read_image_size(bmp).width, 64u);
    put_le32(10, 0xc78c0300);
    try {
        read_image_size(bmp);
        ADD_FAILURE() << "accepted";
    } catch (const ImageError& error) {
        EXPECT_STREQ(error.what(), "BMP pixels past its end");
    }
}

TEST(ResizeTriangle, KeepsFlatColourAndAveragesAcrossTheReduction) {
    RgbaImage image{.width = 8, .height = 4, .pixels = {}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t level = x < 4 ? 0 : 200;
            image.pixels.insert(image.pixels.end(), {level, 50, 50, 255});
        }
    }
    // Each output pixel covers four source columns, with a tent reaching four to either side. The
    // left one is centred at 2, so columns 0 to 5 weigh 2.5, 3.5, 3.5, 2.5, 1.5 and 0.5, in all
    // 14. Columns 4 and 5 hold 200 and make up 2/14, giving 28.6, rounded to 29; the right pixel
    // mirrors this with 171.4.
    const auto half = resize_triangle(image, 2, 1);
    ASSERT_EQ(half.pixels.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(half.pixels.begin(), half.pixels.begin() + 4),
              (std::vector<std::uint8_t>{29, 50, 50, 255}));  // the tent reaches a seventh of its weight across
    EXPECT_EQ(half.pixels[4], 171);
    const auto same = resize_triangle(image, 8, 4);
    EXPECT_EQ(same.pixels, image.pixels);
}

}  // namespace
}  // namespace larkspurnote
