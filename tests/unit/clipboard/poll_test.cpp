#include "clipboard/poll.hpp"

#include "base/image_codec.hpp"
#include "support/db_test_support.hpp"
#include "support/fakes/fake_clipboard_access.hpp"
#include "support/fakes/fake_clipboard_programs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace larkspurnote {
namespace {

using testing::FakeClipboardAccess;
using testing::FakeClipboardPrograms;
using testing::TempDir;

using Formats = std::vector<std::pair<std::string, std::string>>;

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A stand-in encoder: the "PNG" names the image's size and pixel sum, so tests see which image was encoded.
std::optional<Bytes> fake_png(const ClipboardImage& image) {
    if (image.rgba.empty()) return std::nullopt;
    unsigned sum = 0;
    for (auto byte : image.rgba) sum += byte;
    return text_bytes(fmt::format("png:{}x{}:{}", image.width, image.height, sum));
}

ClipboardImage image_of(std::uint32_t width, std::uint32_t height, std::uint8_t fill) {
    return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, fill)};
}

// The image as an owner's PNG file.
std::string png_of(const ClipboardImage& image) {
    const auto png = encode_png(image.width, image.height, image.rgba).value();
    return std::string(png.begin(), png.end());
}

// A 24-bit BMP of one grey level, as an owner offering image/bmp hands it over.
std::string bmp_of(std::uint32_t width, std::uint32_t height, std::uint8_t grey) {
    const std::uint32_t row = (width * 3 + 3) / 4 * 4;
    std::string bmp = "BM";
    auto le32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i)); };
    auto le16 = [&](std::uint16_t v) { bmp += static_cast<char>(v), bmp += static_cast<char>(v >> 8); };
    le32(54 + row * height), le32(0), le32(54);
    le32(40), le32(width), le32(height), le16(1), le16(24), le32(0), le32(row * height), le32(2835), le32(2835);
    le32(0), le32(0);
    for (std::uint32_t y = 0; y < height; ++y) {
        bmp += std::string(width * 3, static_cast<char>(grey)) + std::string(row - width * 3, '\0');
    }
    return bmp;
}

// What the stand-in encoder makes of an owner's image bytes once decoded.
Bytes encoded_from(const std::string& owner_bytes) {
    auto image = std::get<ClipboardImage>(
        decode_clipboard_image({reinterpret_cast<const std::uint8_t*>(owner_bytes.data()), owner_bytes.size()}));
    return *fake_png(image);
}

class ClipboardReaderTest : public ::testing::Test {
protected:
    // What another application offers: the library's text and image, and the formats xclip and wl-paste see.
    void offer(std::optional<std::string> text, Formats formats = {}, std::optional<ClipboardImage> image = {}) {
        clipboard_.set_content({std::move(text), std::move(image), {}});
        programs_.offer(std::move(formats));
    }

    std::optional<CapturedClipboard> poll() { return read_clipboard_change(state_); }

    long reads_of(std::string_view target) const {
        const auto calls = programs_.calls();
        return std::count_if(calls.begin(), calls.end(), [&](const Argv& argv) {
            return std::find(argv.begin(), argv.end(), target) != argv.end();
        });
    }

    FakeClipboardAccess clipboard_;
    FakeClipboardPrograms programs_;
    WatcherState state_{clipboard_, programs_, fake_png};
};

std::vector<std::string> format_names(const CapturedClipboard& capture) {
    std::vector<std::string> names;
    for (const auto& representation : capture.representations) names.push_back(representation.uti);
    return names;
}

TEST_F(ClipboardReaderTest, ClassifiesWhatTheClipboardOffers) {
    TempDir dir;
    const std::string existing = (dir / "notes.txt").string();
    std::ofstream(existing) << "x";
    const std::string big_text(kMaxCapturedTextBytes, 'a');

    const struct {
        std::string name;
        std::optional<std::string> text;
        Formats formats;
        std::optional<ClipboardImage> image;
        CapturedPayload expected;
        std::vector<std::string> representations;
    } cases[] = {
        {"plain text", "hello", {{"UTF8_STRING", "hello"}, {"text/plain", "hello"}}, {},
         CapturedText{"hello"}, {"text/plain"}},
        {"text at the size limit", big_text, {}, {}, CapturedText{big_text}, {}},
        {"html with its text",
         "hi",
         {{"text/html", "<b>hi</b>"}, {"text/plain;charset=utf-8", "hi"}, {"text/plain", "hi"}},
         {},
         CapturedHtml{"<b>hi</b>", "hi"},
         {"text/plain", "text/plain;charset=utf-8", "text/html"}},
        {"html that is not UTF-8 is left out", "hi", {{"text/html", "<b>\xff</b>"}}, {}, CapturedText{"hi"},
         {"text/html"}},
        {"file list, localhost and escapes decoded",
         "file:///tmp/a%20b",
         {{"text/uri-list", "# comment\r\nfile:///tmp/a%20b\r\nfile://localhost/etc/hosts\r\nhttps://x.org/\r\n"}},
         {},
         CapturedFilePaths{"/tmp/a b\n/etc/hosts"},
         {"text/uri-list"}},
        // Owners that end a format with a C string terminator: the NUL is not part of the last path or the markup.
        {"file list ended by a NUL",
         "/tmp/a",
         {{"text/uri-list", "file:///tmp/a\r\nfile:///tmp/%C3%BCn%C3%AFcode.txt" + std::string(2, '\0')}},
         {},
         CapturedFilePaths{"/tmp/a\n/tmp/\xC3\xBCn\xC3\xAF" "code.txt"},
         {"text/uri-list"}},
        {"html ended by a NUL", "hi", {{"text/html", "<b>hi</b>" + std::string(1, '\0')}}, {},
         CapturedHtml{"<b>hi</b>", "hi"}, {"text/html"}},
        // An owner offering nothing but markup: the text is what the markup shows, blank when it shows none.
        {"html alone", {}, {{"text/html", "<p>caf&eacute; &amp; <b>tea</b></p>"}}, {},
         CapturedHtml{"<p>caf&eacute; &amp; <b>tea</b></p>", "caf\xC3\xA9 & tea"}, {"text/html"}},
        {"html alone holding only a picture", {}, {{"text/html", "<meta charset='utf-8'><img src=\"a.png\">"}}, {},
         CapturedHtml{"<meta charset='utf-8'><img src=\"a.png\">", ""}, {"text/html"}},
        {"a picture beside its markup is the picture", {},
         {{"text/html", "<img src=\"a.png\">"}, {"image/png", png_of(image_of(2, 1, 7))}}, {},
         CapturedImage{text_bytes(png_of(image_of(2, 1, 7)))}, {"text/html"}},
        {"uri list without files goes on to the text", "see https://x.org/",
         {{"text/uri-list", "# links\nhttps://x.org/\n"}}, {}, CapturedText{"see https://x.org/"},
         {"text/uri-list"}},
        {"file URIs whose escapes are no UTF-8 are left out", "x",
         {{"text/uri-list", "file:///tmp/%b2\nfile:///etc/hosts\n"}}, {}, CapturedFilePaths{"/etc/hosts"},
         {"text/uri-list"}},
        {"a list of only such URIs goes on to the text", "x", {{"text/uri-list", "file:///%ff\n"}}, {},
         CapturedText{"x"}, {"text/uri-list"}},
        {"an existing path keeps its blanks", "  " + existing + " ", {}, {},
         CapturedFilePaths{"  " + existing + " "}, {}},
        {"two existing paths are text", existing + "\n" + existing, {}, {},
         CapturedText{existing + "\n" + existing}, {}},
        {"a missing path is text", existing + ".gone", {}, {}, CapturedText{existing + ".gone"}, {}},
        // The owner's PNG is kept as it came, and only once: the stored image is its representation.
        {"png image", {}, {{"image/png", png_of(image_of(2, 1, 7))}}, {}, CapturedImage{text_bytes(png_of(image_of(2, 1, 7)))},
         {}},
        // Any other checked type is encoded.
        {"bmp image", {}, {{"image/bmp", bmp_of(3, 2, 9)}}, {}, CapturedImage{encoded_from(bmp_of(3, 2, 9))}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherState state{clipboard_, programs_, fake_png};
        offer(c.text, c.formats, c.image);
        const auto capture = read_clipboard_change(state);
        ASSERT_TRUE(capture);
        EXPECT_EQ(capture->payload.index(), c.expected.index());
        EXPECT_EQ(payload_label(capture->payload), payload_label(c.expected));
        EXPECT_EQ(capture_content_hash(*capture), capture_content_hash({{}, c.expected}));
        if (const auto* html = std::get_if<CapturedHtml>(&c.expected)) {
            EXPECT_EQ(std::get<CapturedHtml>(capture->payload).plain, html->plain);
        }
        EXPECT_EQ(format_names(*capture), c.representations);
        EXPECT_TRUE(state.committed_this_poll);
        EXPECT_EQ(state.last_capture_hash, capture_content_hash(*capture));
    }
}

// xclip as the owner answers every target with the text it holds; only the targets it lists are its formats.
TEST_F(ClipboardReaderTest, TargetsTheOwnerDoesNotListAreNotRead) {
    for (const std::string text : {"a < b", "file:///etc/hosts"}) {
        SCOPED_TRACE(text);
        WatcherState state{clipboard_, programs_, fake_png};
        offer(text, {{"UTF8_STRING", text}});
        programs_.answer_any_target(text);
        const auto capture = read_clipboard_change(state);
        ASSERT_TRUE(capture);
        EXPECT_EQ(payload_label(capture->payload), payload_label(CapturedText{text}));
    }
}

TEST_F(ClipboardReaderTest, RepresentationsHoldTheBytesEachProgramRead) {
    offer("hi", {{"text/html", "<i>hi</i>"}, {"text/plain", "hi"}, {"application/x-other", "zz"}});
    const auto capture = poll();
    ASSERT_TRUE(capture);
    ASSERT_EQ(capture->representations.size(), 2u);
    EXPECT_EQ(capture->representations[0].data, text_bytes("hi"));
    EXPECT_EQ(capture->representations[1].data, text_bytes("<i>hi</i>"));
    EXPECT_EQ(reads_of("application/x-other"), 0);
}

TEST_F(ClipboardReaderTest, DropsAndCommitsWhatItMustNotKeep) {
    const struct {
        std::string name;
        std::optional<std::string> text;
        Formats formats;
        std::optional<ClipboardImage> image;
        PngEncoder encoder;
        std::string target;  // read at most `reads` times
        long reads;
    } cases[] = {
        {"text over the limit, its html read only as a representation", std::string(kMaxCapturedTextBytes + 1, 'a'),
         {{"text/html", "<p>a</p>"}}, {}, fake_png, "text/html", 1},
        {"html alone whose text is over the limit", {},
         {{"text/html", "<p>" + std::string(kMaxCapturedTextBytes + 1, 'a') + "</p>"}}, {}, fake_png, "text/html", 1},
        {"png over the limit", {}, {{"image/bmp", bmp_of(1, 1, 1)}}, {},
         [](const ClipboardImage&) { return std::optional<Bytes>(Bytes(kMaxCapturedPngBytes + 1)); }, "image/bmp", 1},
        {"password manager copy, nothing read", "s3cret",
         {{"text/plain", "s3cret"}, {std::string(kPasswordManagerHint), "secret"}}, {}, fake_png, "text/plain", 0},
        {"empty clipboard", {}, {}, {}, fake_png, "", 0},
        {"image that cannot be decoded, nothing else offered", {}, {{"image/gif", "GIF89a"}}, {}, fake_png,
         "image/gif", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        programs_.clear_calls();
        WatcherState state{clipboard_, programs_, c.encoder};
        offer(c.text, c.formats, c.image);
        EXPECT_FALSE(read_clipboard_change(state));
        EXPECT_TRUE(state.committed_this_poll);
        EXPECT_EQ(state.committed_fingerprint, state.pending_fingerprint);
        EXPECT_FALSE(state.last_capture_hash);
        if (!c.target.empty()) {
            EXPECT_LE(reads_of(c.target), c.reads);
        }
        // Not looked at again until the clipboard changes.
        programs_.clear_calls();
        EXPECT_FALSE(read_clipboard_change(state));
        EXPECT_FALSE(state.committed_this_poll);
    }
}

TEST_F(ClipboardReaderTest, AnUnchangedClipboardCostsOneReadAndNoProgram) {
    offer("same", {{"text/plain", "same"}});
    ASSERT_TRUE(poll());
    programs_.clear_calls();
    offer("same", {{"text/plain", "same"}, {"text/html", "<b>same</b>"}});  // another owner, same text
    EXPECT_FALSE(poll());
    EXPECT_FALSE(state_.committed_this_poll);
    EXPECT_TRUE(programs_.calls().empty());
}

// An image is transferred once a poll, by xclip, in the first checked type on offer; the library only looks for
// text. Where xclip cannot be started the library reads the image instead.
TEST_F(ClipboardReaderTest, AnImageIsTransferredOnceAPoll) {
    const std::string png = png_of(image_of(64, 48, 3));
    offer({}, {{"image/gif", "GIF89a"}, {"image/png", png}});
    const auto capture = poll();
    ASSERT_TRUE(capture);
    EXPECT_EQ(std::get<CapturedImage>(capture->payload).png, text_bytes(png));
    EXPECT_EQ(reads_of("image/png"), 1);
    EXPECT_EQ(reads_of("image/gif"), 0);
    EXPECT_EQ(reads_of("TARGETS"), 1);
    EXPECT_EQ(clipboard_.reads(), 1);

    programs_.set_installed(false, true);
    offer({}, {}, image_of(2, 2, 5));
    const auto from_library = poll();
    ASSERT_TRUE(from_library);
    EXPECT_EQ(std::get<CapturedImage>(from_library->payload).png, *fake_png(image_of(2, 2, 5)));
}

// Where the text read brings the owner's target list, the poll goes by it: xclip is not asked for TARGETS, and a text
// copy starts no program at all. Every rule that reads the list holds as with xclip's.
TEST_F(ClipboardReaderTest, TheListTheTextReadBroughtIsNotAskedForAgain) {
    const std::string png = png_of(image_of(4, 3, 2));
    const struct {
        std::string name;
        std::optional<std::string> text;
        Formats formats;
        std::optional<std::string> captured;  // the payload label; none when nothing is stored
        long program_runs;
    } cases[] = {
        {"plain text", "hello", {{"UTF8_STRING", "hello"}}, "text(5B)", 0},
        {"html and its text", "hi", {{"UTF8_STRING", "hi"}, {"text/html", "<b>hi</b>"}},
         "html(plain=2B,html=9B)", 1},  // the markup, read once for its representation and the payload
        {"a password", "secret", {{"UTF8_STRING", "secret"}, {std::string(kPasswordManagerHint), "secret"}}, {}, 0},
        {"an image alone", {}, {{"image/png", png}}, fmt::format("image({}B)", png.size()), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WatcherState state{clipboard_, programs_, fake_png};
        offer(c.text, c.formats);
        std::vector<std::string> listed{"TARGETS"};
        for (const auto& [name, data] : c.formats) listed.push_back(name);
        clipboard_.list_targets(listed);
        programs_.clear_calls();
        const auto capture = read_clipboard_change(state);
        EXPECT_EQ(capture ? std::optional(payload_label(capture->payload)) : std::nullopt, c.captured);
        EXPECT_TRUE(state.committed_this_poll);
        EXPECT_EQ(reads_of("TARGETS"), 0);
        EXPECT_EQ(static_cast<long>(programs_.calls().size()), c.program_runs);
    }
}

// The header limits hold for every image read: one beyond them is refused before decoding, and retried as a
// change whose formats give no payload.
TEST_F(ClipboardReaderTest, AnImageBeyondTheHeaderLimitsIsNotDecoded) {
    const auto image = image_of(1, 1, 0);
    std::string huge = png_of(image);
    // IHDR width at bytes 16..19: 20000 pixels, past the largest side.
    huge[16] = 0, huge[17] = 0, huge[18] = 0x4e, huge[19] = 0x20;
    offer({}, {{"image/png", huge}});
    EXPECT_FALSE(poll());
    EXPECT_EQ(state_.retry_count, 1u);
}

TEST_F(ClipboardReaderTest, ImagesAreTwoChangesWhenAnyPixelDiffers) {
    auto first = image_of(64, 64, 0);
    auto second = first;
    second.rgba.back() = 1;  // same size, same top rows
    offer({}, {{"image/png", png_of(first)}});
    ASSERT_TRUE(poll());
    offer({}, {{"image/png", png_of(second)}});
    const auto capture = poll();
    ASSERT_TRUE(capture);
    EXPECT_EQ(std::get<CapturedImage>(capture->payload).png, text_bytes(png_of(second)));
}

TEST_F(ClipboardReaderTest, OnlyTheImmediatelyPreviousCaptureIsADuplicate) {
    const struct {
        std::string text;
        std::string html;
        bool captured;
    } steps[] = {
        {"a", "<b>x</b>", true},
        {"b", "<b>x</b>", false},  // another text, the same markup: same content hash
        {"c", "<b>y</b>", true},
        {"a", "<b>x</b>", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        offer(step.text, {{"text/html", step.html}});
        EXPECT_EQ(poll().has_value(), step.captured);
        EXPECT_TRUE(state_.committed_this_poll);
    }
}

TEST_F(ClipboardReaderTest, FormatsWithoutPayloadAreRetriedUntilTheThirdSighting) {
    offer({}, {{"text/plain", "owner offers bytes the library cannot read"}});
    for (std::uint32_t sighting = 1; sighting <= 3; ++sighting) {
        SCOPED_TRACE(sighting);
        EXPECT_FALSE(poll());
        EXPECT_EQ(state_.committed_this_poll, sighting == 3);
        EXPECT_EQ(state_.retry_count, sighting == 3 ? 0u : sighting);
    }
    programs_.clear_calls();
    EXPECT_FALSE(poll());
    EXPECT_EQ(programs_.calls().size(), 1u) << "only the fingerprint's format list";
}

TEST_F(ClipboardReaderTest, FallsBackToWlPasteOnlyWhenXclipIsMissing) {
    programs_.set_installed(false, true);
    offer({}, {{"text/uri-list", "file:///etc/hosts\n"}, {"text/plain", "x"}});
    const auto capture = poll();
    ASSERT_TRUE(capture);
    EXPECT_EQ(payload_label(capture->payload), "filepath(10B)");
    EXPECT_TRUE(capture->representations.empty()) << "format reads use xclip only";

    // Without any program a change with nothing readable is committed at once, as an empty clipboard.
    programs_.set_installed(false, false);
    offer({}, {{"text/plain", "x"}}, image_of(1, 1, 9));
    WatcherState state{clipboard_, programs_, [](const ClipboardImage&) { return std::optional<Bytes>(); }};
    EXPECT_FALSE(read_clipboard_change(state));
    EXPECT_TRUE(state.committed_this_poll);
}

TEST_F(ClipboardReaderTest, AFormatOverTheSizeCapIsSkipped) {
    offer("t", {{"text/plain", std::string(kMaxClipboardFormatBytes + 1, 'x')}, {"text/html", "<b>t</b>"}});
    const auto capture = poll();
    ASSERT_TRUE(capture);
    EXPECT_EQ(format_names(*capture), std::vector<std::string>{"text/html"});
    // Every read stops at the cap, however much the owner offers: memory stays bounded.
    const auto limits = programs_.output_limits();
    ASSERT_FALSE(limits.empty());
    for (const auto limit : limits) EXPECT_EQ(limit, kMaxClipboardFormatBytes);
}

// Where the display reports owner changes, a round without one reads nothing; a round after one reads the clipboard.
TEST_F(ClipboardReaderTest, ReportedOwnerChangesGateEveryRead) {
    auto changes = std::make_shared<OwnerChanges>();
    changes->mark_reported();
    state_.owner_changes = changes;
    offer("first");
    ASSERT_TRUE(poll()) << "the first round reads whatever is there";

    offer("second");  // not reported: nothing is read
    programs_.clear_calls();
    const int reads = clipboard_.reads();
    EXPECT_FALSE(poll());
    EXPECT_FALSE(state_.committed_this_poll);
    EXPECT_TRUE(programs_.calls().empty());
    EXPECT_EQ(clipboard_.reads(), reads);

    changes->note_change();
    const auto capture = poll();
    ASSERT_TRUE(capture);
    EXPECT_EQ(payload_label(capture->payload), "text(6B)");

    // Formats without a payload are still retried every round, with no further change.
    offer({}, {{"text/plain", "unreadable"}});
    changes->note_change();
    for (std::uint32_t sighting = 1; sighting <= kPayloadRetryLimit; ++sighting) {
        EXPECT_FALSE(poll());
        EXPECT_EQ(state_.committed_this_poll, sighting == kPayloadRetryLimit);
    }
    programs_.clear_calls();
    EXPECT_FALSE(poll());
    EXPECT_TRUE(programs_.calls().empty());
}

// An owner that stops answering part-way is neither an empty clipboard nor a retry: nothing is committed, it is not
// read again until the clipboard changes, and the next copy is captured.
TEST_F(ClipboardReaderTest, AStalledOwnerIsReadAgainOnItsNextChangeOnly) {
    auto changes = std::make_shared<OwnerChanges>();
    changes->mark_reported();
    state_.owner_changes = changes;
    offer("before");
    ASSERT_TRUE(poll());

    for (const std::string target : {"TARGETS", "image/png"}) {
        SCOPED_TRACE(target);
        const auto committed = state_.committed_fingerprint;
        offer({}, {{"image/png", "\x89PNG"}});
        programs_.stall(target);
        changes->note_change();
        EXPECT_FALSE(poll());
        EXPECT_FALSE(state_.committed_this_poll);
        EXPECT_EQ(state_.committed_fingerprint, committed);
        EXPECT_FALSE(state_.retry_fingerprint);
        programs_.clear_calls();
        EXPECT_FALSE(poll());
        EXPECT_TRUE(programs_.calls().empty()) << "read again before the owner changed";
        programs_.stall(std::nullopt);
    }

    offer("after");
    changes->note_change();
    const auto capture = poll();
    ASSERT_TRUE(capture);
    EXPECT_EQ(payload_label(capture->payload), "text(5B)");
}

TEST(OwnerChanges, AWaitEndsEarlyOnlyForAChangeBeyondTheOneSeen) {
    using namespace std::chrono_literals;
    OwnerChanges changes;
    EXPECT_EQ(changes.count(), std::nullopt) << "not reported until the display says it can";
    changes.note_change();
    changes.mark_reported();
    EXPECT_EQ(changes.count(), 1u);

    auto waited = [&](std::optional<std::uint64_t> seen) {
        const auto start = std::chrono::steady_clock::now();
        changes.wait_beyond(seen, 300ms);
        return std::chrono::steady_clock::now() - start;
    };
    EXPECT_LT(waited(0), 250ms) << "a change already beyond the one seen";
    EXPECT_GE(waited(1), 300ms);
    std::thread later([&] {
        std::this_thread::sleep_for(50ms);
        changes.note_change();
    });
    EXPECT_LT(waited(1), 250ms);
    later.join();
}

TEST(OwnerChanges, ARoundReadBeforeTheDisplayReportedEndsItsWaitOnceItDoes) {
    using namespace std::chrono_literals;
    OwnerChanges changes;
    const auto start = std::chrono::steady_clock::now();
    std::thread later([&] {
        std::this_thread::sleep_for(50ms);
        changes.mark_reported();
    });
    changes.wait_beyond(std::nullopt, 30s);
    later.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the copies made meanwhile waited for the slow poll";
}

TEST_F(ClipboardReaderTest, FirstPollCapturesWhatIsAlreadyThere) {
    offer("at start");
    EXPECT_EQ(state_.committed_fingerprint, -1);
    EXPECT_TRUE(poll());
}

TEST(DecodeFileUri, DecodesLocalFileLines) {
    const struct {
        std::string_view line;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///tmp/a%20b", "/tmp/a b"},
        {"file:///tmp/a%zz", "/tmp/a%zz"},
        {"file:///tmp/%4a%4A%", "/tmp/JJ%"},
        {"file://localhost/etc/hosts", "/etc/hosts"},
        {"file://LocalHost/etc/hosts", "/etc/hosts"},
        {"file://host/a", "host/a"},
        {"file:///bad/%ff", ""},
        {"FILE:///a", std::nullopt},
        {"https://x.org/a", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_file_uri(c.line), c.path) << c.line;
    }
}

TEST(IsExistingPathText, AcceptsOneExistingPathInAnyCommonForm) {
    TempDir home;
    std::ofstream(home / "notes.txt") << "x";
    const std::string dir = home.path().string();
    const struct {
        std::string text;
        std::optional<std::string_view> home;
        bool path;
    } cases[] = {
        {"~/notes.txt", dir, true},
        {"~/notes.txt", std::nullopt, false},
        {"~/missing.txt", dir, false},
        {" " + dir + "\t", std::nullopt, true},
        {dir + "\n" + dir, std::nullopt, false},
        {"notes.txt", dir, false},
        {"\\\\server\\share", std::nullopt, false},
        {"C:\\Windows", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_existing_path_text(c.text, c.home), c.path) << c.text;
    }
}

}  // namespace
}  // namespace larkspurnote
