/*
 * Exercises serving, reading, clearing and sizing recorded videos, and handing a video's path or
 * file URI onward. The folder tests work in a temporary data directory, where a test that needs
 * the "recordings" subfolder creates it first, so the state before any recording can be tested as
 * well. Refusals come back as result values whose error texts are compared literally, while a
 * missing video path is thrown. Clipboard tests look at the call a fake process runner recorded,
 * and the last test runs a real python3 to cross-check the URI encoding.
 */
#include "capture/recordings.hpp"

#include "net/url_codec.hpp"
#include "support/fakes/fake_process_runner.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>
#include <stdexcept>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::FakeProcessRunner;
using testing::TempDir;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before the next line of a test. A size of 0 leaves an empty file.
void write_file(const fs::path& path, std::size_t size) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'v');
}

class RecordingsFolderTest : public ::testing::Test {
protected:
    LocalDataDirResolver data_dir() const {
        // The root is captured by value, so the resolver holds its own copy of the path and does
        // not point back into the fixture.
        return [root = dir_.path()] { return root; };
    }
    fs::path recordings() const { return dir_.path() / "recordings"; }
    // Called by the tests themselves and not in a set-up step, because one test needs the folder
    // to be absent.
    void make_recordings() const { fs::create_directory(recordings()); }

    TempDir dir_;
};

TEST_F(RecordingsFolderTest, OnlyMp4FilesInsideTheFolderAreServed) {
    make_recordings();
    write_file(recordings() / "recording_1.mp4", 8);
    write_file(recordings() / "X.MP4", 8);
    write_file(dir_.path() / "settings.json", 8);
    write_file(dir_.path() / "outside.mp4", 8);
    // The link lies inside the folder and has the right ending, but its target is outside. Its
    // refusal shows that links are resolved before the location is judged.
    fs::create_symlink(dir_.path() / "outside.mp4", recordings() / "link.mp4");
    // This name begins with the text "recordings", so a check that merely compared string prefixes
    // would let x.mp4 through.
    fs::create_directory(dir_.path() / "recordings2");
    write_file(dir_.path() / "recordings2" / "x.mp4", 8);

    const auto in = [&](const std::string& name) { return (recordings() / name).string(); };
    const std::string missing = in("gone.mp4");
    const struct {
        std::string path;
        std::string error;
    } refused[] = {
        {in("../settings.json"), "path is outside the recordings directory"},
        {in("link.mp4"), "path is outside the recordings directory"},
        {(dir_.path() / "recordings2" / "x.mp4").string(), "path is outside the recordings directory"},
        {in("X.MP4"), "only .mp4 files are allowed"},
        {missing, "invalid path '" + missing + "': No such file or directory (os error 2)"},
    };
    // The texts also fix the order of the checks. "../settings.json" is both outside and of the
    // wrong type and gets the folder error, so the location is judged before the extension. X.MP4
    // lies inside and fails on the extension, which is compared with case.
    for (const auto& c : refused) {
        const auto file = readable_recording(data_dir(), c.path);
        ASSERT_TRUE(file.failed()) << c.path;
        EXPECT_EQ(file.error(), c.error) << c.path;
    }
    // The harmless "./" is accepted, and the value handed back is the canonical path, not the text
    // that was passed in.
    const auto served = readable_recording(data_dir(), in("./recording_1.mp4"));
    ASSERT_TRUE(served.succeeded()) << served.error();
    EXPECT_EQ(served.value(), fs::canonical(recordings() / "recording_1.mp4"));
}

TEST_F(RecordingsFolderTest, BeforeTheFirstRecordingThereIsNothingToReadOrClear) {
    const auto file = readable_recording(data_dir(), (recordings() / "a.mp4").string());
    ASSERT_TRUE(file.failed());
    EXPECT_EQ(file.error(), "recordings dir: No such file or directory (os error 2)");
    // Clearing treats a missing folder as an ordinary answer, whereas reading reports it as an
    // error.
    EXPECT_EQ(clear_recordings_cache(data_dir(), std::nullopt), "No cache to clear");

    // An exception from the resolver does not escape: it becomes a failed result with "data dir: "
    // in front of its message.
    const LocalDataDirResolver broken = []() -> fs::path { throw std::runtime_error("no home"); };
    EXPECT_EQ(readable_recording(broken, "/x.mp4").error(), "data dir: no home");
}

TEST_F(RecordingsFolderTest, ReadsTheWholeFileButRefusesAHugeOneUnread) {
    make_recordings();
    const auto small = recordings() / "small.mp4";
    // The length is explicit because the data starts with NUL bytes, where a plain C string would
    // end at once: 4 bytes plus the 8 of "ftypisom" make 12. The literal is split because "f" is a
    // hex digit and would otherwise be taken into the \x18 escape.
    std::ofstream(small, std::ios::binary) << std::string("\0\0\0\x18" "ftypisom", 12);
    const auto bytes = read_recording_file(small);
    ASSERT_TRUE(bytes.succeeded()) << bytes.error();
    EXPECT_EQ(std::string(bytes.value().begin(), bytes.value().end()), std::string("\0\0\0\x18" "ftypisom", 12));

    // Sparse: reading it would take half a gigabyte of memory and the time to fill it.
    const auto huge = recordings() / "huge.mp4";
    write_file(huge, 0);
    // One byte over the limit: 536870912 + 1 gives the 536870913 in the expected text.
    fs::resize_file(huge, kRecordingBytesLimit + 1);
    const auto refused = read_recording_file(huge);
    ASSERT_TRUE(refused.failed());
    EXPECT_EQ(refused.error(), "file too large: 536870913 bytes");

    // A file of exactly the limit passes the size check, so the error expected below has to come
    // from opening it. Where file modes are ignored the read is left out, as it would really load
    // 512 MiB.
    fs::resize_file(huge, kRecordingBytesLimit);
    fs::permissions(huge, fs::perms::none);
    if (::access(huge.c_str(), R_OK) != 0) {  // not when running with rights that ignore file modes
        EXPECT_EQ(read_recording_file(huge).error(), "read error: Permission denied (os error 13)");
    }
}

TEST(RecordingsSizeText, SwitchesUnitsAboveAKibibyteAndAMebibyte) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},       {1024, "1024 bytes"},     {1025, "1 KB"},
        {1048576, "1024 KB"}, {1048577, "1.0 MB"},      {3670016, "3.5 MB"},
    };
    // Both limits are exclusive: 1024 stays in bytes and 1025 becomes KB without decimals, 1048576
    // is still 1024 KB and one byte more becomes MB with one decimal. 3670016 / 1048576 gives 3.5.
    for (const auto& c : cases) EXPECT_EQ(recordings_size_text(c.bytes), c.text) << c.bytes;
}

TEST_F(RecordingsFolderTest, ClearingDeletesPlainFilesButSparesFoldersLinksAndTheRunningRecording) {
    make_recordings();
    EXPECT_EQ(clear_recordings_cache(data_dir(), std::nullopt), "Cleared 0 files (0 bytes)");

    write_file(recordings() / "recording_1.mp4", 1024);
    write_file(recordings() / "recording_2.mp4", 1);
    write_file(recordings() / "recording_3.mp4", 5000);  // still being written
    fs::create_directory(recordings() / "sub");
    write_file(recordings() / "sub" / "inner.mp4", 7);
    write_file(dir_.path() / "kept.mp4", 9);
    fs::create_symlink(dir_.path() / "kept.mp4", recordings() / "link.mp4");

    // Two deleted files of 1024 and 1 bytes make 1025, shown as 1 KB. The 5000 bytes of the
    // excluded recording, the nested file and the link add nothing to either number.
    EXPECT_EQ(clear_recordings_cache(data_dir(), recordings() / "recording_3.mp4"), "Cleared 2 files (1 KB)");
    EXPECT_FALSE(fs::exists(recordings() / "recording_1.mp4"));
    EXPECT_FALSE(fs::exists(recordings() / "recording_2.mp4"));
    EXPECT_TRUE(fs::exists(recordings() / "recording_3.mp4"));
    EXPECT_TRUE(fs::exists(recordings() / "sub" / "inner.mp4"));
    EXPECT_TRUE(fs::is_symlink(recordings() / "link.mp4"));
    EXPECT_TRUE(fs::exists(dir_.path() / "kept.mp4"));
}

TEST(VideoPathTest, AnswersACopyOfTheLastRecordingOrNone) {
    VideoPreviewState state;
    try {
        (void)get_video_path(state);
        FAIL() << "no path was stored";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No video path");
    }
    state.with([](std::optional<std::string>& path) { path = "/r/recording_1.mp4"; });
    EXPECT_EQ(get_video_path(state), "/r/recording_1.mp4");
    // Asked a second time to show that reading leaves the stored path in place.
    EXPECT_EQ(get_video_path(state), "/r/recording_1.mp4");
}

TEST(CopyVideoToClipboard, FeedsTheFileUriToXclipAndReportsItsFailure) {
    FakeProcessRunner runner;
    ASSERT_TRUE(copy_video_to_clipboard(runner, "/home/a b/x.mp4").succeeded());
    const auto calls = runner.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mode, FakeProcessRunner::Mode::FeedInput);
    EXPECT_EQ(calls[0].argv, (Argv{"xclip", "-selection", "clipboard", "-target", "text/uri-list"}));
    // The blank turns into %20 while the slashes stay as separators, and the single list entry
    // ends with a newline.
    EXPECT_EQ(calls[0].input, "file:///home/a%20b/x.mp4\n");
    EXPECT_EQ(calls[0].limit, kClipboardUriTimeLimit);

    const auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
    // A program that never started keeps the system's reason from describe(). Once it has run, a
    // bad exit and a timeout share one general text.
    const struct {
        ProcessResult result;
        std::string error;
    } failures[] = {
        {ProcessResult::not_started(missing), ProcessResult::not_started(missing).describe()},
        {ProcessResult::exited(1), "xclip failed to copy file to clipboard"},
        {ProcessResult::timed_out(), "xclip failed to copy file to clipboard"},
    };
    for (const auto& c : failures) {
        runner.answer(c.result);
        const auto status = copy_video_to_clipboard(runner, "/r/x.mp4");
        ASSERT_TRUE(status.failed());
        EXPECT_EQ(status.error(), c.error);
    }
}

// Each piece between the slashes is encoded as Python's urllib.parse.quote(piece, safe='') encodes it (the codec
// behind percent_encode is held to Python's answers in its own tests); here random bytes, checked against Python
// itself when it is there.
TEST(CopyVideoToClipboard, UriAgreesWithPythonsQuoteOnRandomBytes) {
    // A fixed seed gives the same paths on each run, so a mismatch can be reproduced.
    std::mt19937 random(46);
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        std::string path;
        // Lengths run from 0 to 23, so an empty path can occur, and the bytes may include slashes,
        // newlines and NUL.
        const auto length = random() % 24;
        for (std::size_t j = 0; j < length; ++j) path += static_cast<char>(random() % 256);
        paths.push_back(path);
    }
    std::string expected;
    for (const auto& path : paths) {
        std::string uri = "file://";
        std::istringstream pieces(path);
        bool first = true;
        // getline gives an empty piece between two slashes but none after a final one: "a//b"
        // yields "a", "" and "b", while "a/" yields just "a". The check after the loop therefore
        // puts the closing slash back.
        for (std::string part; std::getline(pieces, part, '/');) {
            uri += (first ? "" : "/") + percent_encode(part);
            first = false;
        }
        if (path.ends_with('/')) uri += "/";
        EXPECT_EQ(clipboard_uri_list(path), uri + "\n");
        expected += uri + "\n";
    }

    Argv python{"python3", "-c",
                "import sys, urllib.parse as u\n"
                "for h in sys.argv[1:]:\n"
                "    b = bytes.fromhex(h)\n"
                "    print('file://' + '/'.join(u.quote(p, safe='') for p in b.split(b'/')))\n"};
    // Paths travel as hex because a program argument ends at its first NUL, which random bytes may
    // contain. The script decodes each one and prints one line per path; newline bytes are
    // percent-encoded by then and cannot split a line.
    for (const auto& path : paths) {
        std::string hex;
        // Without the cast a byte above 127 would be negative where char is signed, and would not
        // format as two hex digits.
        for (const char c : path) hex += fmt::format("{:02x}", static_cast<unsigned char>(c));
        python.push_back(hex.empty() ? "" : hex);
    }
    const auto answer = system_process_runner().capture_output(python, std::chrono::seconds(30), 1 << 20);
    // Skipping here gives up just the comparison with Python; the loop above has already checked
    // the URIs against percent_encode.
    if (!answer.started()) GTEST_SKIP() << "no python3";
    ASSERT_TRUE(answer.succeeded()) << answer.describe();
    EXPECT_EQ(answer.output, expected);
}

}  // namespace
}  // namespace larkspurnote
