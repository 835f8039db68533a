/*
 * Covers how the shared status reaches its readers: as JSON, as an event and as the tray's icon
 * and menu. Changing the status sends nothing by itself; a broadcast or a progress update does
 * that. Guards on order keep late data out: progress is matched to the open download and its chunk
 * number, and a publication to its revision.
 */
#include "updates/update_harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace larkspurnote {
namespace {

using testing::UpdateHarness;

TEST(UpdateStatusJson, WritesAllElevenKeysWithNullsAndANonFiniteProgressAsNull) {
    EXPECT_EQ(to_json(UpdateStatus{}).dump(),
              R"({"checking":false,"available":false,"downloading":false,"downloaded":false,"version":null,)"
              R"("progress":0.0,"error":null,"last_check_at":null,"release_notes":null,"downloaded_bytes":0,)"
              R"("total_bytes":null})");
    UpdateStatus odd;
    // JSON has no NaN, and the value itself must already be null rather than turn into it when
    // written out.
    odd.progress = std::numeric_limits<double>::quiet_NaN();
    // 2^64 - 1 does not fit a signed 64-bit number, so it must stay unsigned.
    odd.total_bytes = 18446744073709551615ull;
    odd.last_check_at = -1;
    const auto json = to_json(odd);
    EXPECT_TRUE(json["progress"].is_null());
    EXPECT_EQ(json["total_bytes"].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_EQ(json["last_check_at"], -1);
}

TEST(UpdateStatusBroadcast, PutsTheBadgeAndRestartItemInTheTrayOnlyWhileAPackageIsDownloaded) {
    UpdateHarness h;
    h.service->status.change([](auto& cell) {
        cell.status.available = true;
        cell.status.downloaded = true;
        cell.status.version = "0.20.1";
    });
    broadcast_update_status(*h.service, h.app);
    EXPECT_TRUE(h.tray->badge());
    EXPECT_EQ(h.tray->first_entry().id, "update_restart");
    EXPECT_EQ(h.tray->first_entry().text, "⬆️ Restart to Update v0.20.1");

    // Only downloaded is cleared, so the version stays in the event while the tray goes back to
    // its plain icon.
    h.service->status.change([](auto& cell) { cell.status.downloaded = false; });
    broadcast_update_status(*h.service, h.app);
    EXPECT_EQ(h.tray->icon(), tray_icon_name(false));
    EXPECT_EQ(h.tray->first_entry().id, "version_info");

    const auto events = h.status_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["downloaded"], true);
    EXPECT_EQ(events[1]["downloaded"], false);
    EXPECT_EQ(events[1]["version"], "0.20.1");
}

TEST(UpdateStatusProgress, ChangesOnlyTheProgressOfTheRunningDownloadAndNeverGoesBack) {
    UpdateHarness h;
    std::uint64_t download = 0;
    h.service->status.change([&](auto& cell) {
        cell.status = {false, true, true, false, "0.20.1", 0.0, std::nullopt, 1797499970, "Notes", 0, std::nullopt};
        // Opens the download that later progress must name to be accepted.
        download = cell.progress.open_next();
    });
    const auto before = to_json(update_status_snapshot(*h.service));

    // 512 of 1024 bytes is 50 percent. Starts with chunk 2, so that chunk 1 can arrive late
    // afterwards.
    apply_download_progress(h.service->status, h.app, {download, 2, 50.0, 512, 1024});
    auto after = to_json(update_status_snapshot(*h.service));
    EXPECT_EQ(after["progress"], 50.0);
    EXPECT_EQ(after["downloaded_bytes"], 512);
    EXPECT_EQ(after["total_bytes"], 1024);
    // Puts the old values back in the three changed fields, so that a difference anywhere else
    // shows.
    for (const char* key : {"progress", "downloaded_bytes", "total_bytes"}) after[key] = before[key];
    EXPECT_EQ(after, before) << "a progress update touches nothing else";
    ASSERT_EQ(h.status_events().size(), 1u);
    EXPECT_EQ(h.status_events()[0]["progress"], 50.0);
    EXPECT_TRUE(h.tray->icon().empty()) << "progress leaves the tray alone";

    // An earlier chunk that comes late, one of another download, and any after the end change nothing.
    apply_download_progress(h.service->status, h.app, {download, 1, 25.0, 256, 1024});
    // Chunk 3 would be next in order, but the download number is not the open one.
    apply_download_progress(h.service->status, h.app, {download + 1, 3, 75.0, 768, 1024});
    h.service->status.change([](auto& cell) { cell.progress.close(); });
    // The same chunk 3 with the right number is now dropped only because the download is closed.
    apply_download_progress(h.service->status, h.app, {download, 3, 75.0, 768, 1024});
    EXPECT_EQ(update_status_snapshot(*h.service).progress, 50.0);
    EXPECT_EQ(h.status_events().size(), 1u);
}

TEST(UpdateStatusPublication, DropsACopyOlderThanOneAlreadyPublished) {
    UpdateHarness h;
    const auto older = h.service->status.change([](auto& cell) { cell.status.progress = 10.0; });
    const auto newer = h.service->status.change([](auto& cell) { cell.status.progress = 100.0; });
    std::vector<double> sent;
    // The newer copy goes out first, as can happen when two threads publish; the older one's
    // function is then not called.
    h.service->status.publish(newer->revision, [&] { sent.push_back(newer->status.progress); });
    h.service->status.publish(older->revision, [&] { sent.push_back(older->status.progress); });
    EXPECT_EQ(sent, std::vector<double>{100.0});
}

}  // namespace
}  // namespace larkspurnote
