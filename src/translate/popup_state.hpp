#pragma once
// The translation popup's process-wide state: whether its page listens, whether the user pinned it, the size it
// was last given, its corner not yet saved, and the waits of its show sequence, blur rule and position save.
#include "translate/popup_layout.hpp"
#include "translate/popup_position.hpp"

#include <atomic>
#include <chrono>

namespace larkspurnote {

// In one record so that tests can shrink them.
struct PopupTimings {
    std::chrono::milliseconds ready_poll{20};
    // After a fresh window, the longest the show waits for its page before it goes on anyway.
    std::chrono::milliseconds ready_limit{3000};
    // A focus loss hides the popup only if the focus has not come back after this.
    std::chrono::milliseconds blur_delay{120};
    // Moves within this time share one write of the settings.
    std::chrono::milliseconds save_delay{500};
    // Between the show and the notice or error the page shows in it, so that its listeners see the event.
    std::chrono::milliseconds notice_delay{50};
};

struct PopupState {
    // Set by the page once its listeners are installed; cleared when the window is created.
    std::atomic<bool> ready{false};
    // While set, a focus loss does not hide the popup.
    std::atomic<bool> pinned{false};
    // Main thread only.
    PopupSize last_size;
    PopupPositionMemory positions;
    PopupTimings timings;
};

}  // namespace larkspurnote
