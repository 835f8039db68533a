/*
 * Fetches the found update's package into memory and later installs it. A download opens the
 * progress gate, posts each chunk to the task pool as a numbered status write, and at its end
 * closes the gate, waits for the outstanding tasks and broadcasts the final record. The install
 * depends on what a finished download leaves behind: the downloaded flag, the package bytes and
 * the update object. Neither the transfer nor the install runs under the status lock.
 */
#include "updates/download.hpp"

#include "logging/logging.hpp"
#include "ui/tray.hpp"

#include <fw/runtime.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace larkspurnote {

namespace {

constexpr std::string_view kUpdatesDownloadLog = "larkspurnote_lib::update";

// The status gives the go-ahead: no update, or a package already in hand, end the download before it starts.
std::optional<Outcome<bool>> download_refused(const UpdateService& service) {
    const auto status = update_status_snapshot(service);
    if (!status.available) {
        log_warn(kUpdatesDownloadLog, "[Update] download_update called but no update available");
        return Outcome<bool>::failure("No update available");
    }
    // This counts as success: a repeated call answers true and leaves the stored package alone.
    if (status.downloaded) {
        log_info(kUpdatesDownloadLog, "[Update] Update already downloaded, skipping");
        return Outcome<bool>::success(true);
    }
    return std::nullopt;
}

// The progress tasks a download started and that have not run yet; the download waits for them before it reports
// its end, so none of them lands after it.
class TasksInFlight {
public:
    void started() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void finished() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0) idle_.notify_all();
    }
    // Returns at once when no chunk was ever posted, since the count starts at zero.
    void wait_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t count_ = 0;
};

}  // namespace

Outcome<bool> download_pending_update(const UpdateService& service, PendingUpdate& pending, fw::AppHandle& app) {
    if (auto refused = download_refused(service)) return std::move(*refused);
    // Copies the update out of its slot, so the slot is not locked during the long transfer.
    const auto update = pending.update.with([](const auto& slot) { return slot; });
    if (!update) {
        log_error(kUpdatesDownloadLog, "[Update] No pending update object — check_for_updates may not have been called");
        return Outcome<bool>::failure("No pending update to download");
    }
    log_info(kUpdatesDownloadLog, "[Update] Starting download of v{}", update->version());

    std::uint64_t download = 0;
    // The gate opens in the same change that resets the figures: once this download is numbered 2,
    // a chunk left over from download 1 can no longer write.
    service.status.change([&](UpdateStatusHandle::Cell& cell) {
        download = cell.progress.open_next();
        cell.status.downloading = true;
        cell.status.total_bytes.reset();
        cell.status.progress = 0.0;
        cell.status.downloaded_bytes = 0;
        cell.status.error.reset();
    });
    broadcast_update_status(service, app);

    std::uint64_t received = 0;
    std::uint64_t chunks = 0;
    const UpdateStatusHandle status = service.status;
    // Owned jointly with the tasks, because the waiter can wake and return while the last task is
    // still inside finished().
    const auto in_flight = std::make_shared<TasksInFlight>();
    std::string package;
    try {
        package = update->download(
            [&](std::size_t length, std::optional<std::uint64_t> total) {
                received += length;
                // With 512 of 2048 bytes received this is 25.0; an unknown or zero total gives 0.0
                // instead of a division.
                const double progress =
                    total && *total != 0 ? static_cast<double>(received) / static_cast<double>(*total) * 100.0 : 0.0;
                // Chunk numbers start at 1, above the 0 of a fresh gate. The byte count is a
                // running sum, so a skipped chunk loses nothing once a later one lands.
                const DownloadProgress chunk{download, ++chunks, progress, received, total};
                // Counted before the post: a task that finished first would otherwise wrap the
                // unsigned count below zero.
                in_flight->started();
                fw::task_pool().post([status, &app, chunk, in_flight] {
                    // A shared_ptr calls its deleter even for a null pointer, so the count goes
                    // down however the task ends, by return or by exception.
                    const std::shared_ptr<void> done(nullptr, [&](void*) { in_flight->finished(); });
                    apply_download_progress(status, app, chunk);
                });
            },
            [] { log_info(kUpdatesDownloadLog, "[Update] Download finished callback"); });
    } catch (const std::exception& error) {
        const std::string message = error.what();
        log_error(kUpdatesDownloadLog, "[Update] Download failed: {}", message);
        // The found update and the available flag stay as they are, so a later call can try the
        // download again.
        service.status.change([&](UpdateStatusHandle::Cell& cell) {
            cell.progress.close();
            cell.status.downloading = false;
            cell.status.error = message;
        });
        // Waits outside the status lock, which the remaining tasks still need; those that have not
        // written yet find the gate closed.
        in_flight->wait_idle();
        broadcast_update_status(service, app);
        return Outcome<bool>::failure(message);
    }

    const std::uint64_t size = package.size();
    // Stored before the status says downloaded, so an install that sees the flag finds the bytes
    // too.
    pending.package_bytes.with([&](auto& bytes) { bytes = std::move(package); });
    service.status.change([&](UpdateStatusHandle::Cell& cell) {
        cell.progress.close();
        cell.status.downloading = false;
        cell.status.downloaded = true;
        cell.status.progress = 100.0;
        cell.status.downloaded_bytes = size;
        cell.status.total_bytes = size;
        cell.status.error.reset();
    });
    in_flight->wait_idle();
    broadcast_update_status(service, app);
    log_info(kUpdatesDownloadLog, "[Update] Download completed successfully ({} bytes, {:.1f} MB)", size,
             static_cast<double>(size) / 1048576.0);
    return Outcome<bool>::success(true);
}

Status install_downloaded_update(const UpdateService& service, PendingUpdate& pending, fw::AppHandle& app) {
    const auto status = update_status_snapshot(service);
    if (!status.downloaded) {
        log_warn(kUpdatesDownloadLog, "[Update] install_update called but no update downloaded (available={}, downloading={})",
                 status.available, status.downloading);
        return Status::failure("No update downloaded");
    }
    // The restart item goes now; a failed install brings it back only with the next published status.
    set_tray_icon_badge(app, false, false, std::nullopt);

    const auto update = pending.update.with([](const auto& slot) { return slot; });
    if (!update) return Status::failure("No pending update");
    // Copies the whole package, so the install works without holding the slot's lock.
    const auto package = pending.package_bytes.with([](const auto& bytes) { return bytes; });
    if (!package) return Status::failure("No downloaded bytes");
    log_info(kUpdatesDownloadLog, "[Update] Installing update v{} ({} bytes)...", update->version(), package->size());
    try {
        // If this throws, the package and the downloaded flag remain, so the install can be asked
        // for again.
        update->install(*package);
        log_info(kUpdatesDownloadLog, "[Update] Install successful, restarting app...");
        update->restart();
    } catch (const std::exception& error) {
        log_error(kUpdatesDownloadLog, "[Update] Install failed: {}", error.what());
        return Status::failure(error.what());
    }
    return Status::success();
}

}  // namespace larkspurnote
