/*
 * Checks the timed loop, the silent check that also downloads, and the comparison of version
 * texts. The loop blocks while it sleeps, so it runs on its own thread and is steered through the
 * manual clock: the test waits for the next sleep, then moves the time. The silent check runs on
 * the test's thread, and its recorded events are read afterwards to follow the progress.
 */
#include "updates/schedule.hpp"
#include "updates/update_harness.hpp"
#include "updates/version3.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace larkspurnote {
namespace {

using std::chrono::seconds;
using testing::FakeBodyPiece;
using testing::FakeReply;
using testing::kCheckPath;
using testing::kPackagePath;
using testing::UpdateHarness;

// Matches the start of the target, because a check adds its query after the path.
std::size_t requests_to(const UpdateHarness& h, std::string_view path) {
    std::size_t count = 0;
    for (const auto& request : h.fake.requests()) count += request.target.starts_with(path);
    return count;
}

TEST(UpdateSchedule, ChecksAfterTenSecondsThenEveryHalfHourWithoutCheckingOnTheFirstTick) {
    UpdateHarness h;
    h.fake.script("GET", kCheckPath, {FakeReply::json(204, "")});
    std::thread schedule([&] { run_update_schedule(*h.service, *h.pending, h.app); });

    EXPECT_EQ(h.clock->wait_for_sleep(1), seconds(10));
    EXPECT_EQ(requests_to(h, kCheckPath), 0u);
    h.clock->advance_to(seconds(10));
    // The second sleep begins only after the first check is over, so the count below cannot race
    // with it; 10 + 1800 = 1810 seconds from the start.
    EXPECT_EQ(h.clock->wait_for_sleep(2), seconds(1810));
    EXPECT_EQ(requests_to(h, kCheckPath), 1u);
    EXPECT_EQ(update_status_snapshot(*h.service).last_check_at, 1797499980);
    h.clock->advance_to(seconds(1810));
    EXPECT_EQ(h.clock->wait_for_sleep(3), seconds(3610));
    EXPECT_EQ(requests_to(h, kCheckPath), 2u);

    // Stopping makes the sleep return false, which ends the loop; without it join would wait for
    // ever.
    h.clock->stop();
    schedule.join();
}

TEST(SilentUpdateCheck, DownloadsANewerVersionWithProgressEndingAtTheWholePackage) {
    const std::string package(1 << 20, 'p');
    std::vector<FakeBodyPiece> pieces;
    // Cuts the 1048576 bytes into four pieces of 262144.
    for (std::size_t at = 0; at < package.size(); at += 1 << 18) {
        pieces.push_back({std::chrono::milliseconds(5), package.substr(at, 1 << 18)});
    }
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with length" : "without length");
        UpdateHarness h;
        h.offer("0.20.1", package, {FakeReply::package(pieces, announced)});
        silent_update_check(*h.service, *h.pending, h.app);

        const auto status = update_status_snapshot(*h.service);
        EXPECT_TRUE(status.downloaded);
        EXPECT_FALSE(status.downloading);
        EXPECT_EQ(h.pending->package_bytes.with([](const auto& bytes) { return *bytes; }), package);
        EXPECT_TRUE(h.tray->badge());
        EXPECT_EQ(h.tray->first_entry().id, "update_restart");

        const auto events = h.status_events();
        ASSERT_GE(events.size(), 4u);
        double last_progress = -1;
        for (const auto& event : events) {
            // The download's start says nothing of the size yet; each chunk does.
            if (!event["downloading"].get<bool>() || event["downloaded_bytes"] == 0) continue;
            const double progress = event["progress"].get<double>();
            EXPECT_GE(progress, last_progress);
            last_progress = progress;
            if (announced) {
                EXPECT_EQ(event["total_bytes"], package.size());
            } else {
                EXPECT_TRUE(event["total_bytes"].is_null());
                // With no total there is nothing to divide by, so progress stays 0 until the end.
                EXPECT_EQ(progress, 0.0);
            }
        }
        EXPECT_EQ(events.back()["progress"], 100.0);
        EXPECT_EQ(events.back()["downloaded_bytes"], package.size());
        // Holds without an announced length too: the end sets the total from the bytes received.
        EXPECT_EQ(events.back()["total_bytes"], package.size());
        EXPECT_EQ(events.back()["downloaded"], true);
    }
}

TEST(SilentUpdateCheck, RefusesAnOlderVersionAndTakesAnEqualOne) {
    const struct {
        const char* offered;
        bool downloads;
    } cases[] = {{"1.4.9", false}, {"1.5.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        // The updater compares with 1.0.0 and so offers both versions; refusing 1.4.9 is left to
        // the comparison with the running 1.5.0.
        UpdateHarness h("1.5.0", "1.0.0");
        h.offer(c.offered, "package");
        silent_update_check(*h.service, *h.pending, h.app);
        EXPECT_EQ(requests_to(h, kPackagePath), c.downloads ? 1u : 0u);
        EXPECT_EQ(update_status_snapshot(*h.service).downloaded, c.downloads);
        // A refused version still shows as found; only its download is left out.
        EXPECT_EQ(update_status_snapshot(*h.service).version, c.offered);
    }
}

TEST(UpdateVersions, CompareOnTheLeadingDigitsOfThreeParts) {
    // A part counts up to its first non-digit: "V1" gives 0 and "3-beta" gives 3. Missing parts
    // are 0, a fourth is ignored, and a number too large for 64 bits becomes 0. Parts compare as
    // numbers, so 10 beats 9.
    const struct {
        const char *a, *b;
        int order;
    } cases[] = {
        {"1.2.3-beta", "1.2.3", 0},  {"1.10.0", "1.9.9", 1},      {"V1.2.3", "0.2.3", 0},
        {"1.2", "1.2.0", 0},         {"1.2.3.9", "1.2.3", 0},     {"99999999999999999999.1.0", "0.1.0", 0},
        {"1.4.9", "1.5.0", -1},      {"", "0.0.0", 0},            {"2.0.0", "10.0.0", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cmp_version(c.a, c.b), c.order) << c.a << " vs " << c.b;
    }
    // The largest 64-bit value still fits, "x7" has no leading digit and "3rc" keeps its 3.
    EXPECT_EQ(parse_version3("18446744073709551615.x7.3rc"), (std::array<std::uint64_t, 3>{18446744073709551615ull, 0, 3}));
}

}  // namespace
}  // namespace larkspurnote
