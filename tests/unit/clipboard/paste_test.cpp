/*
 * Runs the paste and copy operations on clips in a real database, with fakes for the programs and
 * the clipboard. Program calls, clipboard writes, waits, panel hiding and usage events go into one
 * log, because the order between them is what a paste depends on. The tests also follow two traces
 * a successful write leaves: the clip's use count and the memory of own writes, by which the
 * watcher recognises them. The later tests cover the text-only save and restore and the encoding
 * of file URIs.
 */
#include "clipboard/paste.hpp"

#include "clipboard/watcher.hpp"
#include "support/db_test_support.hpp"
#include "support/fakes/fake_clipboard_access.hpp"
#include "support/fakes/fake_process_runner.hpp"
#include "desktop/focused_window.hpp"
#include "base/image_codec.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

using testing::FakeClipboardAccess;
using testing::FakeProcessRunner;
using testing::TempDir;
using Steps = std::vector<std::string>;

// Joins with single spaces and without quoting, so an argument containing spaces looks like
// several in the log.
std::string joined(const Argv& argv) {
    std::string text;
    for (const auto& arg : argv) text += (text.empty() ? "" : " ") + arg;
    return text;
}

// The fakes with every call written into one log, so the order across programs, clipboard, waits and usage events
// shows.
class LoggedPrograms final : public ProcessRunner {
public:
    // The log belongs to the fixture and must outlive this object. Calls are logged before the
    // fake answers, so failing ones appear too. The limits are passed on but not logged.
    explicit LoggedPrograms(Steps& log) : log_(log) {}
    ProcessResult capture_output(const Argv& argv, std::chrono::milliseconds limit,
                                 std::size_t output_limit) override {
        log_.push_back("query " + joined(argv));
        return fake.capture_output(argv, limit, output_limit);
    }
    ProcessResult feed_input(const Argv& argv, std::string_view input, std::chrono::milliseconds limit) override {
        log_.push_back(fmt::format("feed {} <{}>", joined(argv), input));
        return fake.feed_input(argv, input, limit);
    }
    ProcessResult run_silent(const Argv& argv, std::chrono::milliseconds limit) override {
        log_.push_back("run " + joined(argv));
        return fake.run_silent(argv, limit);
    }
    std::error_code spawn_detached(const Argv& argv) override {
        log_.push_back("spawn " + joined(argv));
        return fake.spawn_detached(argv);
    }
    FakeProcessRunner fake;

private:
    Steps& log_;
};

// Image formats are shown by their byte count, as their data is binary. Text formats appear in
// full between angle brackets.
std::string describe(const ClipboardContent& content) {
    std::string text = "write";
    if (content.text) text += fmt::format(" text<{}>", *content.text);
    if (content.image) text += fmt::format(" image {}x{}", content.image->width, content.image->height);
    for (const auto& format : content.formats) {
        text += format.target.starts_with("image/") ? fmt::format(" {}({} bytes)", format.target, format.data.size())
                                                    : fmt::format(" {}<{}>", format.target, format.data);
    }
    return text;
}

class LoggedClipboard final : public ClipboardAccess {
public:
    explicit LoggedClipboard(Steps& log) : log_(log) {}
    ClipboardResult<std::string> read_text() override { return fake.read_text(); }
    ClipboardResult<ClipboardImage> read_image() override { return fake.read_image(); }
    std::optional<ClipboardError> write(ClipboardContent content) override {
        // Described first, because the content is moved into the fake on the next line. A failure
        // adds a second line, so the attempt and its error both show.
        log_.push_back(describe(content));
        auto error = fake.write(std::move(content));
        if (error) log_.push_back("write failed: " + error->message);
        return error;
    }
    FakeClipboardAccess fake;

private:
    Steps& log_;
};

// The 42 is the window id the fixture remembers in its constructor.
const std::string kActivate = "run xdotool windowactivate --sync 42";
// The paste keys depend on the focused window's class; the fake answers no window, so Ctrl+V.
const std::string kWhichWindow = "query xdotool getactivewindow";
const std::string kCtrlV = "run xdotool key --clearmodifiers ctrl+v";

Bytes two_pixel_png() { return *encode_png(2, 1, Bytes{255, 0, 0, 255, 0, 0, 255, 128}); }

class ClipPasteTest : public ::testing::Test {
protected:
    // The remembered window lives outside the fixture, so the destructor has to clear it again, or
    // a later test would activate window 42.
    ClipPasteTest() { remember_window("42\n"); }

    // previous_window_id as the panel would have left it.
    static void remember_window(const std::string& xdotool_output) {
        FakeProcessRunner xdotool;
        // An empty output comes with exit code 1, as from a lookup that found no window, and
        // leaves nothing remembered.
        xdotool.answer(ProcessResult::exited(xdotool_output.empty() ? 1 : 0, xdotool_output));
        remember_active_window(xdotool);
    }
    ~ClipPasteTest() override { remember_window(""); }

    std::int64_t add(ContentType type, std::optional<std::string> text, std::optional<Bytes> image = std::nullopt,
                     std::vector<ClipRepresentation> representations = {}) {
        NewClip clip;
        clip.content_type = type;
        clip.text_content = std::move(text);
        clip.image_data = std::move(image);
        // The hash is a plain running number, h1, h2 and so on, and not computed from the content.
        // Clips with equal content therefore stay separate, and a test can name a hash that no
        // clip has.
        clip.content_hash = fmt::format("h{}", ++added_);
        clip.representations = std::move(representations);
        return insert_clip(*db_, std::move(clip)).id;
    }
    std::int64_t use_count(std::int64_t id) { return get_clip_by_id(*db_, id)->use_count; }

    // Runs the operation; answers its error text, empty on success.
    std::string run(void (*operation)(const ClipPaste&, std::int64_t), std::int64_t id) {
        try {
            operation(paste_, id);
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }

    TempDir dir_;
    std::shared_ptr<Database> db_ = init_database(dir_ / "larkspurnote.db");
    // The log comes before the members that keep a reference to it, and paste_ after all it refers
    // to.
    Steps log_;
    LoggedPrograms programs_{log_};
    LoggedClipboard clipboard_{log_};
    OwnClipboardWrites own_writes_;
    int added_ = 0;
    // Hiding and waiting are just logged, so nothing really pauses. The last value is the home
    // folder that a leading "~" in a file list expands to.
    ClipPaste paste_{*db_,
                     clipboard_,
                     programs_,
                     own_writes_,
                     [this] { log_.push_back("hide panel"); },
                     [this](std::chrono::milliseconds wait) { log_.push_back(fmt::format("wait {}", wait.count())); },
                     [this](std::string_view event, std::optional<TrackingProperties> properties) {
                         log_.push_back(fmt::format("track {} {}", event,
                                                    properties ? nlohmann::json(*properties).dump() : "-"));
                     },
                     "/home/me"};
};

TEST_F(ClipPasteTest, PasteWritesEachKindAsOneOwnerThenSendsCtrlV) {
    const Bytes png = two_pixel_png();
    const struct {
        const char* name;
        std::int64_t id;
        std::string write;
        std::string type;
    } cases[] = {
        {"text", add(ContentType::Text, "hello"), "write text<hello>", "text"},
        {"html with markup", add(ContentType::Html, "bold", {}, {{"text/plain", {'b'}}, {"text/html", {'<', 'b', '>'}}}),
         "write text<bold> text/html<<b>>", "html"},
        {"html without markup", add(ContentType::Html, "plain", {}, {{"text/plain", {'p'}}}), "write text<plain>",
         "html"},
        {"file list", add(ContentType::FilePath, "/home/me/My File.txt\n ~/a \n\ndocs/b.txt"),
         "write text</home/me/My File.txt\n/home/me/a> "
         "text/uri-list<file:///home/me/My%20File.txt\nfile:///home/me/a>",
         "file_path"},
        {"image with formats", add(ContentType::Image, std::nullopt, png, {{"image/png", png}, {"text/plain", {'x'}}}),
         fmt::format("write image 2x1 image/png({} bytes)", png.size()), "image"},
    };
    for (const auto& c : cases) {
        log_.clear();
        const auto uses = use_count(c.id);
        EXPECT_EQ(run(paste_clip, c.id), "") << c.name;
        // The panel goes first and the old window gets the focus back. After the pause the content
        // is written, and the keys come last, since the target reads the clipboard when they
        // arrive.
        EXPECT_EQ(log_, (Steps{"hide panel", kActivate, "wait 300", c.write, kWhichWindow, kCtrlV,
                               fmt::format(R"(track clip_pasted {{"content_type":"{}"}})", c.type)}))
            << c.name;
        EXPECT_EQ(use_count(c.id), uses + 1) << c.name;
    }
    // One remembered write for each of the five cases, even where several formats were offered.
    EXPECT_EQ(own_writes_.remembered(), 5u);
    // The stored image bytes are what a PNG reader gets, not a re-encoding.
    const auto written = clipboard_.fake.content();
    ASSERT_EQ(written.formats.size(), 1u);
    EXPECT_EQ(written.formats[0].data, std::string(png.begin(), png.end()));
}

TEST_F(ClipPasteTest, NothingWritableMeansNoKeystrokeNoMarkAndAnError) {
    // With no window remembered there is nothing to activate, so that step is missing from the log
    // below.
    remember_window("");
    const struct {
        const char* name;
        void (*operation)(const ClipPaste&, std::int64_t);
        std::int64_t id;
        std::string error;
    } cases[] = {
        {"unknown id", paste_clip, 999, "Clip not found"},
        {"image without bytes", paste_clip, add(ContentType::Image, "caption"), "Clip has no content"},
        {"text without text", paste_clip, add(ContentType::Text, std::nullopt), "Clip has no content"},
        {"only relative paths", paste_clip, add(ContentType::FilePath, "docs/a.txt\n  \n~\n"), "No file paths"},
        {"plain paste of an image", paste_clip_plain, add(ContentType::Image, std::nullopt, two_pixel_png()),
         "Clip has no text"},
    };
    for (const auto& c : cases) {
        log_.clear();
        EXPECT_EQ(run(c.operation, c.id), c.error) << c.name;
        // The panel is already away and the focus back when the clip turns out to be unwritable.
        EXPECT_EQ(log_, (Steps{"hide panel", "wait 300"})) << c.name;
        // There is no row to look up for the unknown id. The others keep the count of 1 that a new
        // clip starts with.
        if (c.id != 999) {
            EXPECT_EQ(use_count(c.id), 1) << c.name;
        }
    }
    EXPECT_EQ(own_writes_.remembered(), 0u);
    // The failure is found before the write, so what the user had on the clipboard is still there.
    EXPECT_EQ(clipboard_.fake.writes(), 0);
}

TEST_F(ClipPasteTest, AnUndecodableImageFailsWithTheDecodersText) {
    // The first bytes look like a PNG but no image follows, so the failure comes from decoding,
    // after the focus has moved and before any write.
    const auto id = add(ContentType::Image, std::nullopt, Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    const auto error = run(paste_clip, id);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(log_, (Steps{"hide panel", kActivate, "wait 300"}));
    EXPECT_EQ(use_count(id), 1);
}

TEST_F(ClipPasteTest, XclipTakesOverWhenTheClipboardCannotBeReached) {
    const auto html = add(ContentType::Html, "bold", {}, {{"text/html", {'<', 'b', '>'}}});
    clipboard_.fake.fail_with(ClipboardError{ClipboardError::Kind::Failed, "no display"});

    EXPECT_EQ(run(copy_clip, html), "");
    // xclip is fed one target, here the markup, and the plain text is not passed on. Its success
    // counts as a full one: the copy is tracked, marked used and remembered.
    EXPECT_EQ(log_, (Steps{"write text<bold> text/html<<b>>", "write failed: no display",
                           "feed xclip -selection clipboard -target text/html <<b>>",
                           R"(track clip_copied {"content_type":"html"})"}));
    EXPECT_EQ(use_count(html), 2);
    EXPECT_EQ(own_writes_.remembered(), 1u);

    // Without xclip the clipboard's own error is the answer, and nothing after the write happens.
    log_.clear();
    // The fake hands out its answers in call order, so the second one goes to xclip. The
    // clipboard's failure uses up none of them.
    programs_.fake.answer(ProcessResult::exited(0));  // windowactivate
    programs_.fake.answer(ProcessResult::not_started(std::make_error_code(std::errc::no_such_file_or_directory)));
    EXPECT_EQ(run(paste_clip, html), "no display");
    EXPECT_EQ(log_.back(), "feed xclip -selection clipboard -target text/html <<b>>");
    EXPECT_EQ(std::count(log_.begin(), log_.end(), kCtrlV), 0);
    EXPECT_EQ(use_count(html), 2);
    // The one entry is from the copy above; the failed paste must not leave another.
    EXPECT_EQ(own_writes_.remembered(), 1u);
}

TEST_F(ClipPasteTest, PlainPasteWritesOnlyTheText) {
    const auto html = add(ContentType::Html, "bold", {}, {{"text/html", {'<', 'b', '>'}}});
    EXPECT_EQ(run(paste_clip_plain, html), "");
    // The stored markup is not offered, so the target can only take the text. This event carries
    // no properties, shown as "-".
    EXPECT_EQ(log_, (Steps{"hide panel", kActivate, "wait 300", "write text<bold>", kWhichWindow, kCtrlV,
                           "track clip_pasted_plain -"}));
    EXPECT_EQ(use_count(html), 2);
}

TEST_F(ClipPasteTest, AFailedKeystrokeIsOnlyLogged) {
    const auto text = add(ContentType::Text, "hello");
    programs_.fake.answer(ProcessResult::exited(0));  // windowactivate
    programs_.fake.answer(ProcessResult::exited(0));  // getactivewindow, no window told
    // By now the text is on the clipboard and can be pasted by hand, so a failed key press does
    // not turn the operation into an error. The event is still sent.
    programs_.fake.answer(ProcessResult::exited(1));  // key
    EXPECT_EQ(run(paste_clip, text), "");
    EXPECT_EQ(log_.back(), R"(track clip_pasted {"content_type":"text"})");
}

TEST_F(ClipPasteTest, CopyOnlyWritesAndMarksUsed) {
    const auto text = add(ContentType::Text, "hello");
    EXPECT_EQ(run(copy_clip, text), "");
    // No panel, focus, wait or key steps, in contrast to a paste.
    EXPECT_EQ(log_, (Steps{"write text<hello>", R"(track clip_copied {"content_type":"text"})"}));
    EXPECT_EQ(use_count(text), 2);
}

// The watcher knows the write again by what it put there: the text's fingerprint, or the clip's content hash.
TEST_F(ClipPasteTest, AWriteIsRememberedByWhatItPutOnTheClipboard) {
    const auto text = add(ContentType::Text, "hello");
    const auto markup_only = add(ContentType::Html, "", {}, {{"text/html", {'<', 'i', '>'}}});
    EXPECT_EQ(run(copy_clip, text), "");
    EXPECT_EQ(run(copy_clip, markup_only), "");
    // Asking with a change that matches nothing also empties the memory: both writes above are
    // forgotten, so they cannot match a later copy by mistake.
    EXPECT_FALSE(own_writes_.take_match(0, std::string("h999"))) << "another change";
    EXPECT_EQ(own_writes_.remembered(), 0u);

    EXPECT_EQ(run(copy_clip, text), "");
    // Text is recognised by its fingerprint alone, without a hash.
    EXPECT_TRUE(own_writes_.take_match(*clipboard_fingerprint_of({std::string("hello"), {}, {}}), std::nullopt));
    EXPECT_EQ(run(copy_clip, markup_only), "");
    // With no text to fingerprint, the match rests on the clip's stored hash, and the fingerprint
    // passed is just 0.
    EXPECT_TRUE(own_writes_.take_match(0, get_clip_by_id(*db_, markup_only)->content_hash));
}

// Saving, writing and restoring the text around another area's paste: only text travels, every write is an own
// write the watcher knows again, and a failed write is forgotten at once.
TEST(ClipboardTextSteps, SaveWriteAndRestoreOnlyText) {
    FakeClipboardAccess clipboard;
    OwnClipboardWrites own_writes;
    EXPECT_EQ(read_text_blocking(clipboard), ClipboardEntries{}) << "nothing on the clipboard";
    clipboard.set_content({std::string("mine"), std::nullopt, {{"text/html", "<b>mine</b>"}}});
    // The markup is not saved, so a later restore brings back the text without its formatting.
    EXPECT_EQ(read_text_blocking(clipboard), (ClipboardEntries{{"text/plain", "mine"}}));

    write_clipboard_text(clipboard, own_writes, "translated");
    EXPECT_EQ(clipboard.content().text, "translated");
    EXPECT_TRUE(clipboard.content().formats.empty());
    EXPECT_TRUE(own_writes.take_match(*clipboard_fingerprint_of({std::string("translated"), {}, {}}), std::nullopt));

    // Unusable entries leave the clipboard as it is instead of clearing it. Of two plain texts the
    // first is taken, and text that is not valid UTF-8 counts as none.
    const struct {
        const char* name;
        ClipboardEntries saved;
        std::optional<std::string> left;  // the clipboard's text afterwards
    } restores[] = {
        {"nothing saved", {}, "translated"},
        {"no plain text", {{"text/html", "<b>x</b>"}}, "translated"},
        {"not UTF-8", {{"text/plain", "\xff\xfe"}}, "translated"},
        {"the first plain text", {{"text/html", "<b>x</b>"}, {"text/plain", "mine"}, {"text/plain", "2nd"}}, "mine"},
    };
    for (const auto& c : restores) {
        // Set directly on the fake and not through an own write, so the memory stays empty unless
        // the restore itself writes.
        clipboard.set_content({std::string("translated"), std::nullopt, {}});
        write_entries_blocking(clipboard, own_writes, c.saved);
        EXPECT_EQ(clipboard.content().text, c.left) << c.name;
        EXPECT_EQ(own_writes.remembered(), c.left == "mine" ? 1u : 0u) << c.name;
    }
    // The last case left its write remembered. It is also found by the content hash of a capture
    // holding the text and no representations.
    EXPECT_TRUE(own_writes.take_match(0, capture_content_hash({{}, CapturedText{"mine"}})));

    clipboard.fail_with(ClipboardError{ClipboardError::Kind::Failed, "no display"});
    // A failed read looks like an empty clipboard, which a later restore leaves alone.
    EXPECT_EQ(read_text_blocking(clipboard), ClipboardEntries{});
    write_clipboard_text(clipboard, own_writes, "lost");
    EXPECT_EQ(write_own_text(clipboard, own_writes, "lost")->message, "no display");
    EXPECT_EQ(own_writes.remembered(), 0u) << "a failed write must not swallow the user's next copy";
}

TEST(FileUri, PercentEncodesEverythingButUnreservedBytesAndSeparators) {
    EXPECT_EQ(file_uri("/home/me/My File.txt"), "file:///home/me/My%20File.txt");
    // Non-ASCII characters are encoded byte by byte in UTF-8, ü giving %C3%BC. The percent sign
    // must itself be encoded as %25, or a name containing "%20" would be read back with a space.
    EXPECT_EQ(file_uri("/a/ü#%?b~-._"), "file:///a/%C3%BC%23%25%3Fb~-._");
}

}  // namespace
}  // namespace larkspurnote
