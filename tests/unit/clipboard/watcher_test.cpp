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

const WatcherClock::time_point kStart{std::chrono::hours(1)};

TEST(SelfWriteCounter, CountsOnlyWritesThatHappened) {
    SelfWriteCounter counter;
    {
        OwnClipboardWrite failed(counter);  // never marked done
        EXPECT_EQ(counter.value(), 1);
    }
    EXPECT_EQ(counter.value(), 0);
    counter.lower();
    EXPECT_EQ(counter.value(), 0) << "never below 0";
    {
        OwnClipboardWrite written(counter);
        written.done();
    }
    counter.raise();
    EXPECT_EQ(counter.take(), 2);
    EXPECT_EQ(counter.value(), 0);
}

TEST(SelfWriteCounter, ForgetsWritesNoCommittedChangeMatchedWithinTheirLifetime) {
    const struct {
        std::chrono::milliseconds since_last_raise;
        std::int64_t left;
    } cases[] = {{0ms, 2}, {kSelfWriteLifetime - 1ms, 2}, {kSelfWriteLifetime, 0}};
    for (const auto& c : cases) {
        SelfWriteCounter counter;
        counter.raise(kStart - 5s);
        counter.raise(kStart);
        counter.expire_stale(kStart + c.since_last_raise);
        EXPECT_EQ(counter.value(), c.left) << c.since_last_raise.count();
    }
}

TEST(CaptureSuppression, DeadlineOnlyMovesForward) {
    CaptureSuppression suppression;
    EXPECT_FALSE(suppression.active(kStart));
    suppression.suppress(kStart);
    suppression.suppress(kStart + 100ms);
    suppression.suppress(kStart + 50ms);  // earlier than the stored deadline: no change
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
    void copy(std::string text) {
        clipboard_.set_content({text, {}, {}});
        programs_.offer({{"text/plain", text}});
    }

    std::chrono::milliseconds round() { return watch_clipboard_once(watcher_); }

    FakeClipboardAccess clipboard_;
    FakeClipboardPrograms programs_;
    WatcherState reader_{clipboard_, programs_, {}};
    SelfWriteCounter self_writes_;
    CaptureSuppression suppression_;
    std::optional<std::string> title_ = "Editor";
    std::vector<std::string> titles_checked_;
    std::vector<NewClip> stored_;
    WatcherClock::time_point now_ = kStart;
    ClipboardWatcher watcher_{
        reader_,
        self_writes_,
        suppression_,
        [this] { return title_; },
        [this](std::string_view title) {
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

TEST_F(ClipboardWatcherTest, OwnWritesAreConsumedByTheNextCommittedChange) {
    self_writes_.raise(now_);
    self_writes_.raise(now_);
    copy("pasted by us");
    EXPECT_EQ(round(), 0ms);
    EXPECT_TRUE(stored_.empty());
    EXPECT_EQ(self_writes_.value(), 0);

    copy("the user's copy");
    round();
    EXPECT_EQ(stored_.size(), 1u);
}

TEST_F(ClipboardWatcherTest, ACommitWithoutCaptureStillConsumesOwnWrites) {
    copy("same");
    round();
    self_writes_.raise(now_);
    // Formats without a readable payload: no capture, committed on the third sighting.
    clipboard_.set_content({{}, {}, {}});
    programs_.offer({{"text/plain", "x"}, {"text/uri-list", "https://x.org/\n"}});
    for (int sighting = 0; sighting < 3; ++sighting) round();
    EXPECT_TRUE(reader_.committed_this_poll);
    EXPECT_EQ(self_writes_.value(), 0);
}

TEST_F(ClipboardWatcherTest, AnOwnWriteThatChangedNothingDoesNotSwallowALaterCopy) {
    copy("already there");
    round();
    self_writes_.raise(now_);  // writes the text the clipboard already holds
    round();
    EXPECT_EQ(self_writes_.value(), 1);
    now_ += kSelfWriteLifetime;
    round();
    EXPECT_EQ(self_writes_.value(), 0);
    copy("the user's copy");
    round();
    ASSERT_EQ(stored_.size(), 2u);
    EXPECT_EQ(stored_[1].text_content, "the user's copy");
}

TEST_F(ClipboardWatcherTest, NoPollWhileSuppressed) {
    suppression_.suppress(now_);
    copy("screenshot");
    EXPECT_EQ(round(), kSuppressedPollInterval);
    EXPECT_TRUE(programs_.calls().empty());
    EXPECT_TRUE(stored_.empty());
    now_ += kCaptureSuppressionSpan;
    round();
    EXPECT_EQ(stored_.size(), 1u) << "a change made during the pause is handled after it";
}

}  // namespace
}  // namespace larkspurnote
