/*
 * Runs the opening of the preview window against a fake host, a hand-driven clock and a queue of
 * postponed work, so no window appears and no time passes. The host, the waits, the blur callback
 * and usage tracking all append to one log, which makes the order of steps across them comparable
 * as a list of strings. Opening stores the clip, replaces a window that is already there, builds
 * the new one and pauses blur handling; the queued work, run by hand, ends that pause.
 */
#include "history/preview_window.hpp"

#include "store/clips.hpp"
#include "support/db_test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

using testing::TempDir;
using Steps = std::vector<std::string>;

class FakePreviewHost final : public PreviewWindowHost {
public:
    explicit FakePreviewHost(Steps& log) : log_(log) {}
    bool preview_exists() override { return open; }
    void close_preview() override {
        log_.push_back("close preview");
        open = false;
    }
    std::optional<MonitorRect> panel_monitor() override { return monitor; }
    void build_preview(const fw::WindowConfig& config, std::function<void()> on_blur) override {
        // Throws before logging or setting `open`, so a failed build leaves no trace in the fake.
        if (build_error) throw std::runtime_error(*build_error);
        log_.push_back(fmt::format("build {} {} \"{}\" {}x{} at {},{}{} resizable={}", config.label, config.url,
                                   config.title, config.inner_size.width, config.inner_size.height,
                                   config.position->x, config.position->y,
                                   config.frame_anchor == fw::FrameAnchor::BottomLeft ? " by the frame's bottom" : "",
                                   config.resizable));
        open = true;
        blur = std::move(on_blur);
    }

    bool open = false;
    std::optional<MonitorRect> monitor;
    std::optional<std::string> build_error;
    std::function<void()> blur;

private:
    Steps& log_;
};

class PreviewWindowTest : public ::testing::Test {
protected:
    std::int64_t add_text(std::string text) {
        NewClip clip;
        clip.text_content = std::move(text);
        clip.content_hash = clip.text_content.value();
        return insert_clip(*db_, std::move(clip)).id;
    }
    // Turns the outcome into text: empty on success, otherwise the exception's message.
    std::string open(std::int64_t id) {
        try {
            open_preview_window(opening_, id);
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }
    void run_later() {
        // The queue is emptied before its bodies run, so one that queues more work adds to a fresh
        // vector and not to the one being looped over.
        auto bodies = std::exchange(later_, {});
        for (auto& body : bodies) body();
    }

    TempDir dir_;
    std::shared_ptr<Database> db_ = init_database(dir_ / "larkspurnote.db");
    // Declared before the host, which keeps a reference to it; `opening_` comes last because it is
    // built from the members above.
    Steps log_;
    FakePreviewHost host_{log_};
    PreviewState state_;
    PanelFlags flags_;
    std::uint64_t now_ = 1'000'000;
    std::vector<std::function<void()>> later_;
    PreviewOpening opening_{*db_,
                            state_,
                            flags_,
                            host_,
                            [this] { return now_; },
                            [this](std::chrono::milliseconds wait) {
                                // Waiting moves the clock instead of sleeping, so a time read
                                // after a wait includes it.
                                now_ += static_cast<std::uint64_t>(wait.count());
                                log_.push_back(fmt::format("wait {}", wait.count()));
                            },
                            [this](std::function<void()> body) { later_.push_back(std::move(body)); },
                            [this] { log_.push_back("blurred"); },
                            [this](std::string_view event, std::optional<TrackingProperties> properties) {
                                // The optional is dereferenced unchecked: an event tracked here
                                // must carry properties.
                                log_.push_back(fmt::format("track {} {}", event, nlohmann::json(*properties).dump()));
                            }};
};

TEST(PreviewPosition, CentredAboveThePanelOrAtTheFallback) {
    // The window is 720 wide, so on 1920x1080 x is (1920 - 720) / 2 = 600. There y is 1080 - 752 =
    // 328, and 1440 - 752 = 688 likewise; on a 720 high monitor the result would be -32, and 4 is
    // expected instead. The third monitor's 1920 is not added to x, which stays (2560 - 720) / 2 =
    // 920.
    const struct {
        std::optional<MonitorRect> monitor;
        fw::LogicalPosition position;
    } cases[] = {
        {MonitorRect{1920, 1080, 0, 0}, {600, 328}},
        {MonitorRect{1280, 720, 0, 0}, {280, 4}},
        {MonitorRect{2560, 1440, 1920, 0}, {920, 688}},
        {std::nullopt, {100, 100}},
    };
    for (const auto& c : cases) EXPECT_EQ(preview_position(c.monitor), c.position);
}

TEST_F(PreviewWindowTest, OpeningStoresTheClipReplacesTheWindowAndPausesBlurBriefly) {
    try {
        get_preview_clip(state_);
        ADD_FAILURE() << "a clip before any opening";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No preview data");
    }

    const auto first = add_text("first");
    const auto second = add_text("second");
    host_.monitor = MonitorRect{1920, 1080, 0, 0};
    const std::string build =
        R"(build preview /preview.html "Preview" 720x480 at 600,328 by the frame's bottom resizable=true)";
    const std::string track = R"(track preview_opened {"content_type":"text"})";

    EXPECT_EQ(open(first), "");
    EXPECT_EQ(log_, (Steps{build, track}));
    EXPECT_TRUE(flags_.blur_paused);
    EXPECT_EQ(get_preview_clip(state_)["text_content"], "first");
    // Calls what was handed to the host at build time. It reaches the blur handler even during the
    // pause, so holding back is left to whoever reads the flag.
    host_.blur();
    EXPECT_EQ(log_.back(), "blurred");

    // The pause ends 300 ms later and gives the panel its grace period from then.
    run_later();
    EXPECT_EQ(log_.back(), "wait 300");
    EXPECT_FALSE(flags_.blur_paused);
    // The clock started at 1,000,000 and the wait added 300, so the stamp must be 1,000,300: taken
    // after the wait, not at opening.
    EXPECT_EQ(flags_.last_toggle_ms, now_);

    log_.clear();
    EXPECT_EQ(open(second), "");
    // The old window is closed first and 100 ms pass before a window with the same label is built.
    EXPECT_EQ(log_, (Steps{"close preview", "wait 100", build, track}));
    EXPECT_EQ(get_preview_clip(state_)["id"], second);
}

TEST_F(PreviewWindowTest, FailuresLeaveNoPauseBehind) {
    const auto clip = add_text("clip");
    // An unknown id fails before the host is touched or the pause begins.
    EXPECT_EQ(open(999), "Clip not found");
    EXPECT_TRUE(log_.empty());
    EXPECT_FALSE(flags_.blur_paused);

    host_.build_error = "a window labelled preview exists";
    EXPECT_EQ(open(clip), "a window labelled preview exists");
    EXPECT_FALSE(flags_.blur_paused);
    // The pause has already been undone when the error arrives, so no delayed work may be queued
    // to end it.
    EXPECT_TRUE(later_.empty());
    EXPECT_TRUE(log_.empty()) << "no usage event";
    // The stored clip stays replaced: the page of a window that does open shows it.
    EXPECT_EQ(get_preview_clip(state_)["id"], clip);
}

}  // namespace
}  // namespace larkspurnote
