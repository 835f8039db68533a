#pragma once
// Pasting a text over the selection in the window the user came from: the clipboard's text saved, the text
// written, that window given the focus back, the paste keys sent, the saved text put back. Every step that blocks
// runs on the blocking pool; one that throws counts as not completed. Swaps never overlap, so two flows cannot
// leave the pasted text on the user's clipboard.
#include "clipboard/paste.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace larkspurnote {

class ProcessRunner;

struct ClipboardSwapSteps {
    std::function<ClipboardEntries()> save;
    std::function<void(const std::string& text)> write;
    std::function<void()> activate;
    // Whether the keystroke was delivered.
    std::function<bool()> paste_keys;
    std::function<void(const ClipboardEntries& saved)> restore;
};

// The desktop's clipboard, and xdotool through `programs`.
ClipboardSwapSteps desktop_swap_steps(ProcessRunner& programs);

struct ClipboardSwapDelays {
    std::chrono::milliseconds before_activate{50};
    std::chrono::milliseconds settle = kPasteSettleTime;
    std::chrono::milliseconds after_paste{200};
};

struct ClipboardSwap {
    explicit ClipboardSwap(ClipboardSwapSteps steps) : steps(std::move(steps)) {}

    ClipboardSwapSteps steps;
    ClipboardSwapDelays delays;
    // Held from the save to the restore.
    std::mutex running;
};

enum class SwapEnd {
    Pasted,
    KeysNotDelivered,  // or their step did not complete; the clipboard was restored
    SaveFailed,        // nothing was touched
    WriteFailed,       // the clipboard was restored
};

struct SwapResult {
    SwapEnd end = SwapEnd::Pasted;
    std::string error;  // SaveFailed, WriteFailed: why
};

// Who runs the swap, for its log lines: "[Translate] {operation}: ...".
struct SwapCaller {
    std::string_view log_target;
    std::string_view operation;
};

// Runs the whole swap. `settled` hears the end as soon as it is known, before the restore, so feedback can follow
// the keystroke at once.
SwapResult run_clipboard_swap(ClipboardSwap& swap, const SwapCaller& caller, const std::string& text,
                              const std::function<void(SwapEnd)>& settled = {});

}  // namespace larkspurnote
