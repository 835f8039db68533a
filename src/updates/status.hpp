#pragma once
// The updater's one status record, the shared objects that hold its state, and how a change is published: to the
// log, the tray and every page (the update-status event).
#include "base/guarded.hpp"

#include <fw/app.hpp>
#include <fw/updater.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

namespace larkspurnote {

class UpdateClock;

struct UpdateStatus {
    bool checking = false;
    bool available = false;
    bool downloading = false;
    bool downloaded = false;
    std::optional<std::string> version;
    double progress = 0.0;
    std::optional<std::string> error;
    std::optional<std::int64_t> last_check_at;
    std::optional<std::string> release_notes;
    std::uint64_t downloaded_bytes = 0;
    std::optional<std::uint64_t> total_bytes;
};

// All eleven keys in declaration order, absent values as null; a progress that is not finite is null too.
nlohmann::ordered_json to_json(const UpdateStatus& status);

// Where a download's progress may still land: only the running download's chunks, each newer than the last one
// applied, so a late chunk never takes a finished or further status back.
struct ProgressGate {
    std::uint64_t download = 0;  // numbers the downloads; the running one's
    bool open = false;
    std::uint64_t last_chunk = 0;

    // A new download starts; answers its number.
    std::uint64_t open_next() {
        open = true;
        last_chunk = 0;
        return ++download;
    }
    void close() { open = false; }
};

// The status, shared with the tasks that outlive a command (the schedule, the progress of each chunk). Every change
// gets the next revision; a copy goes out only when nothing newer went out before it, so the pages and the tray
// never end on an older record than the status holds.
class UpdateStatusHandle {
public:
    struct Cell {
        UpdateStatus status;
        ProgressGate progress;
        std::uint64_t revision = 0;
    };
    struct Revised {
        UpdateStatus status;
        std::uint64_t revision = 0;
    };

    UpdateStatusHandle() : shared_(std::make_shared<Shared>()) {}

    Revised snapshot() const {
        return shared_->cell.with([](Cell& cell) { return Revised{cell.status, cell.revision}; });
    }
    // Runs change(cell) under the status lock. A change that answers false changed nothing: no new revision.
    template <typename Change>
    std::optional<Revised> change(Change&& change) const {
        return shared_->cell.with([&](Cell& cell) -> std::optional<Revised> {
            if constexpr (std::is_void_v<std::invoke_result_t<Change, Cell&>>) {
                change(cell);
            } else if (!change(cell)) {
                return std::nullopt;
            }
            return Revised{cell.status, ++cell.revision};
        });
    }
    // Runs publish() unless a newer revision went out already; publications run one at a time.
    template <typename Publish>
    void publish(std::uint64_t revision, Publish&& publish) const {
        std::lock_guard lock(shared_->publishing);
        if (revision < shared_->published) return;
        shared_->published = revision;
        publish();
    }

private:
    struct Shared {
        Guarded<Cell> cell;
        std::mutex publishing;
        std::uint64_t published = 0;
    };
    std::shared_ptr<Shared> shared_;
};

// The shared object commands and tasks reach the updater through: its status, the clock of its checks and its
// schedule, and what has to run before an installed update takes over the process.
struct UpdateService {
    UpdateStatusHandle status;
    std::shared_ptr<UpdateClock> clock;
    std::function<void()> before_exit;
};

// The update last found and the package downloaded for it; in memory only.
struct PendingUpdate {
    Guarded<std::optional<std::string>> package_bytes;
    Guarded<std::optional<fw::Update>> update;
};

UpdateStatus update_status_snapshot(const UpdateService& service);

// Publishes the record as it stands: the log line, the tray's badge and restart item, the update-status event.
void broadcast_update_status(const UpdateService& service, fw::AppHandle& app);

// The update-status event to every window; a failure to emit is ignored.
void emit_update_status(fw::AppHandle& app, const UpdateStatus& status);

// One received chunk of a download: its place in the download and the absolute values it brings.
struct DownloadProgress {
    std::uint64_t download = 0;
    std::uint64_t chunk = 0;  // 1 for the first
    double progress = 0.0;
    std::uint64_t downloaded_bytes = 0;
    std::optional<std::uint64_t> total_bytes;
};

// Writes the chunk's values and emits the record, unless its download has ended or a later chunk is in; touches
// neither the log nor the tray.
void apply_download_progress(const UpdateStatusHandle& status, fw::AppHandle& app, const DownloadProgress& chunk);

}  // namespace larkspurnote
