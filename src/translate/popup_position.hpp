#pragma once
// The popup's remembered corners: the newest move not yet written, and the write into the settings that a burst of
// moves shares.
#include <fw/window.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace larkspurnote {

class SettingsState;

struct PendingPosition {
    std::string monitor_key;
    fw::PhysicalPosition corner;
    bool operator==(const PendingPosition&) const = default;
};

// The newest corner of the window not yet in the settings. One save is pending at a time; moves while it waits
// only replace the corner it will write.
class PopupPositionMemory {
public:
    // Keeps the corner; true when no save was pending, so the caller must start one.
    bool remember(PendingPosition position);
    // The kept corner when it belongs to this monitor; it stays kept.
    std::optional<fw::PhysicalPosition> peek(const std::string& monitor_key) const;
    // Takes the kept corner for the pending save, which is then no longer pending.
    std::optional<PendingPosition> take();

private:
    mutable std::mutex mutex_;
    std::optional<PendingPosition> position_;
    std::atomic<bool> save_pending_{false};
};

enum class PositionSave { Saved, Unchanged, Busy, WriteFailed };

// Writes the corner into the saved positions unless it is there already, without waiting for the settings: Busy
// when another holds them. A failed write is logged; the corner stays in the settings in memory for the next save.
PositionSave save_popup_position(SettingsState& settings, const PendingPosition& position);

// The saved corner for this monitor; none when there is none or the settings are busy.
std::optional<fw::PhysicalPosition> saved_popup_position(const SettingsState& settings,
                                                         const std::string& monitor_key);

}  // namespace larkspurnote
