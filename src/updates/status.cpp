/*
 * Turns the status record into JSON and sends its changes out by two routes. A broadcast takes a
 * fresh snapshot to the log, the tray and the pages, while a chunk's progress must pass the gate
 * and then goes to the pages alone. Both publish under the revision their copy carries, so a copy
 * that has been overtaken is dropped.
 */
#include "updates/status.hpp"

#include "base/debug_form.hpp"
#include "logging/logging.hpp"
#include "ui/tray.hpp"

#include <cmath>

namespace larkspurnote {

namespace {

constexpr std::string_view kUpdatesStatusLog = "larkspurnote_lib::update";

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Runs inside the handle's publish, whose mutex is not recursive, so nothing called here may
// publish again on the same thread.
void publish_whole(fw::AppHandle& app, const UpdateStatus& status) {
    log_info(kUpdatesStatusLog,
             "[Update] Status: checking={}, available={}, downloading={}, downloaded={}, version={}, progress={:.1f}%, "
             "error={}",
             status.checking, status.available, status.downloading, status.downloaded, debug_form(status.version),
             status.progress, debug_form(status.error));
    set_tray_icon_badge(app, status.downloaded, status.downloaded, status.version);
    emit_update_status(app, status);
}

}  // namespace

nlohmann::ordered_json to_json(const UpdateStatus& status) {
    nlohmann::ordered_json json;
    json["checking"] = status.checking;
    json["available"] = status.available;
    json["downloading"] = status.downloading;
    json["downloaded"] = status.downloaded;
    json["version"] = or_null(status.version);
    // JSON has no form for NaN or infinity.
    json["progress"] = std::isfinite(status.progress) ? nlohmann::ordered_json(status.progress) : nullptr;
    json["error"] = or_null(status.error);
    json["last_check_at"] = or_null(status.last_check_at);
    json["release_notes"] = or_null(status.release_notes);
    json["downloaded_bytes"] = status.downloaded_bytes;
    json["total_bytes"] = or_null(status.total_bytes);
    return json;
}

UpdateStatus update_status_snapshot(const UpdateService& service) { return service.status.snapshot().status; }

void broadcast_update_status(const UpdateService& service, fw::AppHandle& app) {
    const auto snapshot = service.status.snapshot();
    // An equal revision still goes out, so broadcasting an unchanged record repeats it; only a
    // newer one already published holds it back.
    service.status.publish(snapshot.revision, [&] { publish_whole(app, snapshot.status); });
}

void emit_update_status(fw::AppHandle& app, const UpdateStatus& status) {
    try {
        app.emit("update-status", to_json(status));
    } catch (const std::exception&) {
        // No page hears it; the status stays as written and the next change is published whole.
    }
}

void apply_download_progress(const UpdateStatusHandle& status, fw::AppHandle& app, const DownloadProgress& chunk) {
    const auto changed = status.change([&](UpdateStatusHandle::Cell& cell) {
        auto& gate = cell.progress;
        // With chunk 5 applied, a late chunk 4 stops here, as does a chunk from another download.
        // Answering false keeps the revision where it was.
        if (!gate.open || gate.download != chunk.download || chunk.chunk <= gate.last_chunk) return false;
        gate.last_chunk = chunk.chunk;
        cell.status.progress = chunk.progress;
        cell.status.downloaded_bytes = chunk.downloaded_bytes;
        cell.status.total_bytes = chunk.total_bytes;
        return true;
    });
    if (!changed) return;
    // Sends the copy made by this very change, so its values and its revision belong together.
    status.publish(changed->revision, [&] { emit_update_status(app, changed->status); });
}

}  // namespace larkspurnote
