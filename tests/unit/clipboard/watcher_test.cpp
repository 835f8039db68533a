/*
 * Runs the clipboard watcher one poll at a time against fake clipboard sources and a clock set by
 * hand, and checks which changes end up stored as clips. The first two tests take the bookkeeping
 * of own writes and the capture pause by themselves. The fixture then joins both to a watcher
 * whose callbacks read and fill the fixture's members, so a test changes a member, runs a round
 * and looks at what was stored. An own write has to be announced and finished before the round
 * that is to recognise it.
 */
#include "clipboard/watcher.hpp"

#include "support/fakes/fake_clipboard_access.hpp"
#include "support/fakes/fake_clipboard_programs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using testing::FakeClipboardAccess;
using testing::FakeClipboardPrograms;

// Test times are offsets from this fixed point, so no test depends on the real clock or has to
// wait.
const WatcherClock::time_point kStart{std::chrono::hours(1)};

// Foretells a write by fingerprint alone; without a content hash only the fingerprint can match
// it. The content has the same shape as the one copy() sets, so both give the same fingerprint for
// the same text.
WrittenClipboard written_text(const std::string& text) {
    return {clipboard_fingerprint_of({text, {}, {}}), std::nullopt};
}

TEST(OwnClipboardWrites, RemembersOnlyWritesThatHappenedUntilAPollMatchesThem) {
    OwnClipboardWrites writes;
    {
        // The entry counts from construction on, before the write is known to have worked. Leaving
        // the scope without done() takes it back, so a failed write cannot suppress a later copy.
        OwnClipboardWrite failed(written_text("a"), writes);  // never marked done
        EXPECT_EQ(writes.remembered(), 1u);
    }
    EXPECT_EQ(writes.remembered(), 0u);
    {
        // After done() the entry outlives the guard and waits for a poll.
        OwnClipboardWrite written(written_text("a"), writes);
        written.done();
    }
    const auto a = *written_text("a").fingerprint;
    const auto b = *written_text("b").fingerprint;
    writes.forget_unchanged(b);
    EXPECT_EQ(writes.remembered(), 1u) << "b is not what was written";
    writes.forget_unchanged(a);
    EXPECT_EQ(writes.remembered(), 0u) << "a write that changed nothing is forgotten";

    // Three entries: one finished with a fingerprint, one finished with a hash, and c still under
    // way. A poll that matches none of them returns false and yet clears the two finished ones,
    // which leaves 1.
    writes.finish(writes.announce(written_text("a")));
    writes.finish(writes.announce({std::nullopt, "hash-of-markup"}));
    const auto under_way = writes.announce(written_text("c"));
    EXPECT_FALSE(writes.take_match(b, "hash-of-b"));
    EXPECT_EQ(writes.remembered(), 1u) << "every finished write is forgotten, the one under way stays";
    // Now c is finished too and a hash-only entry joins it. The fingerprint of a fits neither, but
    // the hash fits the second entry, so one matching key is enough. The match clears c along with
    // it.
    writes.finish(under_way);
    writes.finish(writes.announce({std::nullopt, "hash-of-markup"}));
    EXPECT_TRUE(writes.take_match(a, "hash-of-markup"));
    EXPECT_EQ(writes.remembered(), 0u);

    // No poll comes between these writes, so only the cap limits the list. The loop has to run at
    // least as often as the cap allows entries; a cap above 40 would need a longer loop.
    for (int i = 0; i < 40; ++i) writes.finish(writes.announce(written_text("a")));
    EXPECT_EQ(writes.remembered(), kMaxRememberedOwnWrites);
}

TEST(CaptureSuppression, DeadlineOnlyMovesForward) {
    CaptureSuppression suppression;
    EXPECT_FALSE(suppression.active(kStart));
    suppression.suppress(kStart);
    suppression.suppress(kStart + 100ms);
    suppression.suppress(kStart + 50ms);  // earlier than the stored deadline: no change
    // The latest call, at 100ms, sets the end to 600ms, a span of 500ms. Had the call at 50ms
    // moved it back, the pause would end at 550ms and the 599ms case would fail. The end itself no
    // longer counts as paused.
    const struct {
        std::chrono::milliseconds at;
        bool active;
    } cases[] = {{0ms, true}, {599ms, true}, {600ms, false}, {10s, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(suppression.active(kStart + c.at), c.active) << c.at.count();
    }
}

class ClipboardWatcherTest : public ::testing::Test {
protected:
    // Both fakes must tell of the same text, since the reader is built over the two of them.
    void copy(std::string text) {
        clipboard_.set_content({text, {}, {}});
        programs_.offer({{"text/plain", text}});
    }

    // The result is the wait before the next round: 0ms after a dropped change, the poll interval
    // otherwise, and a separate interval while capture is paused.
    std::chrono::milliseconds round() { return watch_clipboard_once(watcher_); }

    // What a paste of ours leaves behind, before the clipboard shows it.
    void write_own(const std::string& text) { own_writes_.finish(own_writes_.announce(written_text(text))); }

    // Members are initialised in the order they are declared. The watcher comes last because it is
    // built from the reader, the own writes and the suppression above it.
    FakeClipboardAccess clipboard_;
    FakeClipboardPrograms programs_;
    WatcherState reader_{clipboard_, programs_, {}};
    OwnClipboardWrites own_writes_;
    CaptureSuppression suppression_;
    std::optional<std::string> title_ = "Editor";
    std::vector<std::string> titles_checked_;
    std::vector<NewClip> stored_;
    WatcherClock::time_point now_ = kStart;
    // The callbacks look at the members when they are called, so a test can change the title or
    // the time between two rounds without building a new watcher.
    ClipboardWatcher watcher_{
        reader_,
        own_writes_,
        suppression_,
        [this] { return title_; },
        [this](std::string_view title) {
            // Each title is noted before the verdict, which lets a test see whether the check was
            // made at all.
            titles_checked_.emplace_back(title);
            return title.find("KeePassXC") != std::string_view::npos;
        },
        [this](NewClip clip) { stored_.push_back(std::move(clip)); },
        [this] { return now_; },
    };
};

TEST_F(ClipboardWatcherTest, StoresACopyWithTheFocusedWindowAsSource) {
    copy("hello");
    EXPECT_EQ(round(), kClipboardPollInterval);
    ASSERT_EQ(stored_.size(), 1u);
    EXPECT_EQ(stored_[0].text_content, "hello");
    EXPECT_EQ(stored_[0].source_app, "Editor");

    // Without a focused window the clip is still stored, just with no source. The count of checked
    // titles stays at the 1 left by the first copy.
    title_.reset();
    copy("no window");
    round();
    ASSERT_EQ(stored_.size(), 2u);
    EXPECT_FALSE(stored_[1].source_app);
    EXPECT_EQ(titles_checked_.size(), 1u) << "no title, no ignored-app check";
}

TEST_F(ClipboardWatcherTest, DropsCopiesMadeInIgnoredApplications) {
    title_ = "KeePassXC - passwords.kdbx";
    copy("secret");
    EXPECT_EQ(round(), 0ms) << "the next round follows at once";
    EXPECT_TRUE(stored_.empty());
    EXPECT_EQ(round(), kClipboardPollInterval) << "the dropped change stays handled";
    EXPECT_TRUE(stored_.empty());
}

TEST_F(ClipboardWatcherTest, DropsOnlyTheChangeAnOwnWriteCaused) {
    copy("the user's copy");
    round();
    // The write is finished before the clipboard shows its text, so the next round finds the
    // entry, drops the change and uses the entry up. The copy after that has nothing left to
    // match.
    write_own("pasted by us");
    copy("pasted by us");
    EXPECT_EQ(round(), 0ms);
    EXPECT_EQ(stored_.size(), 1u);
    EXPECT_EQ(own_writes_.remembered(), 0u);

    copy("the user's next copy");
    round();
    ASSERT_EQ(stored_.size(), 2u);
    EXPECT_EQ(stored_[1].text_content, "the user's next copy");
}

// Pasting the clip the clipboard already holds changes nothing; a copy right after it is the user's.
TEST_F(ClipboardWatcherTest, AnOwnWriteThatChangedNothingDoesNotSwallowALaterCopy) {
    // With a poll in between, the unchanged clipboard clears the entry. Without one, the user's
    // copy fails to match it and clears it then. Either way the copy is stored and nothing stays
    // remembered.
    for (const bool polled_between : {true, false}) {
        SCOPED_TRACE(polled_between);
        copy("already there");
        round();
        write_own("already there");
        if (polled_between) round();
        copy("the user's copy");
        round();
        ASSERT_FALSE(stored_.empty());
        EXPECT_EQ(stored_.back().text_content, "the user's copy");
        EXPECT_EQ(own_writes_.remembered(), 0u);
        stored_.clear();
    }
}

// An own write overtaken by a copy before any poll saw it suppresses nothing, and is then forgotten.
TEST_F(ClipboardWatcherTest, ACopyOvertakingAnOwnWriteIsStored) {
    write_own("pasted by us");
    copy("the user's copy");
    round();
    ASSERT_EQ(stored_.size(), 1u);
    EXPECT_EQ(stored_[0].text_content, "the user's copy");
    EXPECT_EQ(own_writes_.remembered(), 0u);
}

// Markup alone has no text to foretell the fingerprint by: the clip's content hash tells the write again.
TEST_F(ClipboardWatcherTest, AnOwnWriteOfMarkupAloneIsKnownByItsHash) {
    const std::string markup = "<img src=\"a.png\">";
    own_writes_.finish(own_writes_.announce(
        {std::nullopt, capture_content_hash({{}, CapturedHtml{markup, ""}})}));
    // The clipboard itself reports no text, and the markup comes only from the programs. It must
    // be the very markup hashed above, or the hashes differ and the write is stored as a user's
    // copy.
    clipboard_.set_content({{}, {}, {}});
    programs_.offer({{"text/html", markup}});
    EXPECT_EQ(round(), 0ms);
    EXPECT_TRUE(stored_.empty());
}

TEST_F(ClipboardWatcherTest, ACommitWithoutCaptureStillForgetsOwnWrites) {
    copy("same");
    round();
    write_own("never seen");
    // Formats without a readable payload: no capture, committed on the third sighting.
    clipboard_.set_content({{}, {}, {}});
    programs_.offer({{"text/plain", "x"}, {"text/uri-list", "https://x.org/\n"}});
    // The flag checked below is the one the last round left, so the number of rounds has to agree
    // with the sighting on which the reader commits.
    for (int sighting = 0; sighting < 3; ++sighting) round();
    EXPECT_TRUE(reader_.committed_this_poll);
    EXPECT_EQ(own_writes_.remembered(), 0u);
}

TEST_F(ClipboardWatcherTest, NoPollWhileSuppressed) {
    suppression_.suppress(now_);
    copy("screenshot");
    EXPECT_EQ(round(), kSuppressedPollInterval);
    EXPECT_TRUE(programs_.calls().empty());
    EXPECT_TRUE(stored_.empty());
    // Moves the clock exactly onto the end of the pause, which already counts as outside it.
    now_ += kCaptureSuppressionSpan;
    round();
    EXPECT_EQ(stored_.size(), 1u) << "a change made during the pause is handled after it";
}

}  // namespace
}  // namespace larkspurnote
