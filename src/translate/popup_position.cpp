/*
 * Carries a moved corner from memory to the settings and back. A move goes through remember(), the
 * delayed save collects the newest corner with take() and hands it to save_popup_position, and a
 * later show can look it up with peek() or saved_popup_position. Access to the settings uses the
 * try_ calls, so a busy store is reported rather than waited for.
 */
#include "translate/popup_position.hpp"

#include "logging/logging.hpp"
#include "settings/settings.hpp"

namespace larkspurnote {
namespace {

constexpr std::string_view kTranslatePopupPositionLog = "larkspurnote_lib::translate::popup";

}  // namespace

// The corner and the flag change under one lock, so a move cannot fall between the two steps of
// take(). After remember(A) returns true, remember(B) returns false and the pending save takes B.
bool PopupPositionMemory::remember(PendingPosition position) {
    std::lock_guard lock(mutex_);
    position_ = std::move(position);
    return !save_pending_.exchange(true);
}

std::optional<fw::PhysicalPosition> PopupPositionMemory::peek(const std::string& monitor_key) const {
    std::lock_guard lock(mutex_);
    if (position_ && position_->monitor_key == monitor_key) return position_->corner;
    return std::nullopt;
}

// The flag is cleared here, before anything is written, so a move during the write starts a save
// of its own. No copy stays behind: a caller whose save comes back Busy must still hold the corner
// to try again.
std::optional<PendingPosition> PopupPositionMemory::take() {
    std::lock_guard lock(mutex_);
    save_pending_ = false;
    return std::exchange(position_, std::nullopt);
}

PositionSave save_popup_position(SettingsState& settings, const PendingPosition& position) {
    // Stored as x then y; saved_popup_position reads the elements back in the same order.
    const PopupPosition corner{position.corner.x, position.corner.y};
    const auto outcome = settings.try_update_if([&](Settings& current) {
        auto& saved = current.translate_popup_positions;
        // Returning false reports that nothing changed, which becomes Unchanged below.
        if (auto found = saved.find(position.monitor_key); found != saved.end() && found->second == corner) return false;
        saved.insert_or_assign(position.monitor_key, corner);
        return true;
    });
    if (!outcome) return PositionSave::Busy;
    const auto& [changed, written] = *outcome;
    if (!changed) return PositionSave::Unchanged;
    if (written.failed()) {
        log_warn(kTranslatePopupPositionLog, "[Translate] failed to persist popup position: {}", written.error());
        return PositionSave::WriteFailed;
    }
    log_info(kTranslatePopupPositionLog, "[Translate] saved popup pos for {} \u2192 ({},{})", position.monitor_key, corner[0], corner[1]);
    return PositionSave::Saved;
}

std::optional<fw::PhysicalPosition> saved_popup_position(const SettingsState& settings,
                                                         const std::string& monitor_key) {
    const auto saved = settings.try_read([&](const Settings& current) -> std::optional<fw::PhysicalPosition> {
        const auto found = current.translate_popup_positions.find(monitor_key);
        if (found == current.translate_popup_positions.end()) return std::nullopt;
        return fw::PhysicalPosition{found->second[0], found->second[1]};
    });
    // Two levels of optional collapse here: the outer is empty when the settings could not be
    // read, the inner when the monitor has no entry.
    return saved.value_or(std::nullopt);
}

}  // namespace larkspurnote
