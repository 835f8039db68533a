/*
 * Checks the rules for clipboard content: image sizes, decoding within limits, refusal of unusable
 * writes, and giving up when nothing serves the clipboard. The system clipboard is used just where
 * an operation is expected to fail, so no test depends on a working display. The last test holds
 * the fake to the same answers, since other tests rely on it in place of the real one.
 */
#include "clipboard/access.hpp"

#include "base/image_codec.hpp"
#include "support/fakes/fake_clipboard_access.hpp"
#include "support/png_header.hpp"

#include <gtest/gtest.h>

#include <future>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;

// The byte count is given apart from the dimensions, so that images with a wrong size can be
// built.
ClipboardImage image(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
    return {width, height, std::vector<std::uint8_t>(bytes, 0x7f)};
}

TEST(ClipboardAccess, ImagesMustMatchTheirDimensions) {
    const struct {
        ClipboardImage image;
        bool valid;
    } cases[] = {
        {image(2, 3, 24), true},
        {image(2, 3, 23), false},
        {image(2, 3, 25), false},
        {image(0, 3, 0), false},
        {image(3, 0, 0), false},
        {image(0x40000000, 1, 0), false},  // a row too wide for the toolkit
        {image(0xffffffff, 0xffffffff, 16), false},  // the size must not wrap around
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!check_image(c.image).has_value(), c.valid) << c.image.width << "x" << c.image.height;
    }
}

TEST(ClipboardAccess, ImagesBeyondTheLimitsAreRefusedOnTheirHeaderAlone) {
    // Headers only: decoding any of them would fail differently, so the refusal shows it came first.
    for (const auto& [width, height] : {std::pair{20000u, 20000u}, std::pair{16385u, 1u}, std::pair{1u, 16385u},
                                        std::pair{7681u, 4320u}, std::pair{10000u, 5000u}}) {
        const auto read = decode_clipboard_image(testing::png_header(width, height));
        ASSERT_TRUE(std::holds_alternative<ClipboardError>(read)) << width << "x" << height;
        EXPECT_NE(std::get<ClipboardError>(read).message.find("image too large"), std::string::npos)
            << std::get<ClipboardError>(read).message;
    }
}

TEST(ClipboardAccess, AnImageWithinTheLimitsIsDecodedToRgba) {
    // The second pixel is half transparent. Its colours must come back unchanged, not multiplied
    // by the alpha.
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 255, 4, 5, 6, 128};
    const auto png = encode_png(2, 1, rgba);
    ASSERT_TRUE(png);
    const auto read = decode_clipboard_image(*png);
    ASSERT_TRUE(std::holds_alternative<ClipboardImage>(read)) << std::get<ClipboardError>(read).message;
    EXPECT_EQ(std::get<ClipboardImage>(read), (ClipboardImage{2, 1, rgba}));

    const auto junk = decode_clipboard_image(std::vector<std::uint8_t>{'n', 'o', 't'});
    EXPECT_TRUE(std::holds_alternative<ClipboardError>(junk));
}

TEST(ClipboardAccess, RejectsContentItCannotOfferBeforeReachingTheDisplay) {
    auto clipboard = open_system_clipboard(10s);
    const auto empty = clipboard->write({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind, ClipboardError::Kind::Failed);
    // A 2x2 image needs 16 bytes, and the message has to name that number.
    const auto bad_image = clipboard->write_image(image(2, 2, 3));
    ASSERT_TRUE(bad_image);
    EXPECT_NE(bad_image->message.find("16"), std::string::npos) << bad_image->message;
}

TEST(ClipboardAccess, FailsInsteadOfHangingWithoutAMainLoop) {
    // No main loop runs in this process: every operation must give up at its limit.
    auto clipboard = open_system_clipboard(50ms);
    // The three calls may run in any order, as the order of constructor arguments is unspecified,
    // so each has to fail without help from the others.
    auto outcome = std::async(std::launch::async, [&] {
        return std::tuple(clipboard->read_text(), clipboard->read_image(), clipboard->write_text("x"));
    });
    const auto [text, picture, written] = outcome.get();
    ASSERT_TRUE(std::holds_alternative<ClipboardError>(text));
    // A timeout must not look like missing content, or a caller would take an unreachable
    // clipboard for an empty one.
    EXPECT_FALSE(std::get<ClipboardError>(text).content_not_available());
    ASSERT_TRUE(std::holds_alternative<ClipboardError>(picture));
    EXPECT_FALSE(std::get<ClipboardError>(picture).content_not_available());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->kind, ClipboardError::Kind::Failed);
}

TEST(ClipboardAccess, FakeAnswersLikeTheSystemClipboard) {
    testing::FakeClipboardAccess clipboard;
    ASSERT_FALSE(clipboard.write_text("copied"));
    EXPECT_EQ(std::get<std::string>(clipboard.read_text()), "copied");
    EXPECT_TRUE(std::get<ClipboardError>(clipboard.read_image()).content_not_available());

    ASSERT_FALSE(clipboard.write_image(image(1, 1, 4)));  // a write replaces everything offered before
    EXPECT_TRUE(std::get<ClipboardError>(clipboard.read_text()).content_not_available());
    // A 1x1 image needs 4 bytes, so the fake has to refuse 3.
    EXPECT_TRUE(clipboard.write_image(image(1, 1, 3)));

    clipboard.fail_with(ClipboardError{ClipboardError::Kind::Failed, "no display"});
    EXPECT_EQ(clipboard.write_text("x")->message, "no display");
    EXPECT_FALSE(std::get<ClipboardError>(clipboard.read_image()).content_not_available());
}

}  // namespace
}  // namespace larkspurnote
