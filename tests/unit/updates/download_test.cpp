/*
 * Drives the download and install steps, first by name through the command dispatcher and then by
 * direct calls. Each step depends on what the one before left: a check stores the update, a
 * download uses it to fetch the package, and an install needs both. The tests also stop this chain
 * at different points and look at what the status, events and tray keep.
 */
#include "commands/dispatch.hpp"
#include "support/command_test_support.hpp"
#include "updates/check.hpp"
#include "updates/commands.hpp"
#include "updates/download.hpp"
#include "updates/update_harness.hpp"

#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

using testing::AnswerLog;
using testing::FakeReply;
using testing::kPackagePath;
using testing::UpdateHarness;

struct Commands {
    explicit Commands(UpdateHarness& h) { dispatcher.bind(h.app); }
    std::string call(const std::string& name) {
        AnswerLog log;
        dispatcher(fw::InvokeCall{name, nlohmann::ordered_json::object(), "settings", "settings"}, log.responder());
        return log.only();
    }
    // Runs a command's job at once on the calling thread, so its answer is in the log before call
    // reads it.
    CommandDispatcher dispatcher{updates_commands(), [](std::function<void()> job) { job(); }};
};

TEST(UpdateCommands, AnswerTheStartValuesThenFollowACheckAndADownload) {
    UpdateHarness h;
    Commands commands(h);
    EXPECT_EQ(commands.call("get_update_status"), "=" + to_json(UpdateStatus{}).dump());
    // The command has its own text here; download_pending_update, called directly without a stored
    // update, says "No pending update to download".
    EXPECT_EQ(commands.call("download_update"), "!No update available");
    EXPECT_EQ(commands.call("install_update"), "!No update downloaded");
    EXPECT_TRUE(h.tray->icon().empty()) << "an install with nothing downloaded leaves the tray alone";
    EXPECT_TRUE(h.app.emitted.empty());

    h.offer("0.20.1", "package");
    EXPECT_EQ(commands.call("check_update"), R"(={"available":true,"version":"0.20.1"})");
    EXPECT_EQ(commands.call("download_update"), "=true");
    const auto events = h.app.emitted.size();
    EXPECT_EQ(commands.call("download_update"), "=true");
    EXPECT_EQ(h.app.emitted.size(), events) << "a second download sends no event";
    std::size_t fetched = 0;
    // Adds 1 for a match and 0 otherwise; the second command must not fetch the package again.
    for (const auto& request : h.fake.requests()) fetched += request.target == kPackagePath;
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(commands.call("get_update_status"), "=" + to_json(update_status_snapshot(*h.service)).dump());
}

TEST(UpdateDownload, WithoutAStoredUpdateChangesNothing) {
    UpdateHarness h;
    // The status claims an update while none is stored, and the stored one decides.
    h.service->status.change([](auto& cell) { cell.status.available = true; });
    const auto answer = download_pending_update(*h.service, *h.pending, h.app);
    EXPECT_EQ(answer.error(), "No pending update to download");
    EXPECT_FALSE(update_status_snapshot(*h.service).downloading);
    EXPECT_TRUE(h.app.emitted.empty());
}

TEST(UpdateDownload, AFailureKeepsTheFindingAndSetsTheError) {
    UpdateHarness h;
    h.offer("0.20.1", "package", {FakeReply::json(404, "{}")});
    ASSERT_TRUE(check_for_updates(*h.service, *h.pending, h.app).succeeded());
    const auto answer = download_pending_update(*h.service, *h.pending, h.app);
    EXPECT_EQ(answer.error(), "Download request failed with status: 404 Not Found");
    const auto status = update_status_snapshot(*h.service);
    EXPECT_FALSE(status.downloading || status.downloaded);
    EXPECT_TRUE(status.available);
    EXPECT_EQ(status.version, "0.20.1");
    EXPECT_EQ(status.error, "Download request failed with status: 404 Not Found");
    // The last event carries the final status, error included, so a listener needs no further
    // query.
    EXPECT_EQ(h.status_events().back(), to_json(status));
}

TEST(UpdateInstall, AFailedInstallKeepsThePackageButTakesTheRestartItemAway) {
    UpdateHarness h;  // installed as an AppImage in a folder that does not exist
    h.offer("0.20.1", "package");
    ASSERT_TRUE(check_for_updates(*h.service, *h.pending, h.app).succeeded());
    ASSERT_TRUE(download_pending_update(*h.service, *h.pending, h.app).succeeded());
    ASSERT_TRUE(h.tray->badge());
    // Taken after the download, so the failed install must leave even the error field as it was;
    // the reason is only in the answer.
    const auto before = to_json(update_status_snapshot(*h.service));
    const auto events = h.app.emitted.size();

    const auto installed = install_downloaded_update(*h.service, *h.pending, h.app);
    EXPECT_TRUE(installed.failed());
    EXPECT_EQ(to_json(update_status_snapshot(*h.service)), before);
    EXPECT_TRUE(h.holds_package());
    EXPECT_EQ(h.app.emitted.size(), events);
    // The tray departs from the status here: downloaded is still true, yet the badge and the
    // restart item are gone.
    EXPECT_FALSE(h.tray->badge());
    EXPECT_EQ(h.tray->first_entry().id, "version_info");

    // The tray's restart item goes the same way and says why in its place.
    h.pending->update.with([](auto& update) { update.reset(); });
    // The package is still held, but without its update it cannot be installed.
    EXPECT_EQ(install_downloaded_update(*h.service, *h.pending, h.app).error(), "No pending update");
}

}  // namespace
}  // namespace larkspurnote
