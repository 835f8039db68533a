/*
 * Borrows the clipboard to paste a text into another window. Swap runs the steps in order, each on
 * the blocking pool while the calling thread waits, and turns exceptions into logged errors or an
 * end value. Once the save has succeeded, both a finished paste and a failed write lead to the
 * restore.
 */
#include "translate/clipboard_swap.hpp"

#include "desktop/focused_window.hpp"
#include "logging/logging.hpp"

#include <fw/runtime.hpp>

#include <exception>
#include <optional>

namespace larkspurnote {
namespace {

// Runs the step on the blocking pool and waits for it; the text of what it threw when it did not complete.
template <typename Result>
Outcome<Result> await_blocking(const std::function<Result()>& step) {
    // get() rethrows what the step threw, and only std::exception is turned into a failure. Since
    // the call waits for the step, steps may capture the caller's locals by reference.
    try {
        return Outcome<Result>::success(fw::spawn_blocking(step).get());
    } catch (const std::exception& error) {
        return Outcome<Result>::failure(error.what());
    }
}

// Wraps a step without a result so that it yields true, giving await_blocking a value to carry.
Status await_step(const std::function<void()>& step) {
    const auto done = await_blocking<bool>([&step] {
        step();
        return true;
    });
    return done.failed() ? Status::failure(done.error()) : Status::success();
}

// Holds only references, so it must not outlive the run_clipboard_swap call that creates it.
class Swap {
public:
    Swap(ClipboardSwap& swap, const SwapCaller& caller, const std::function<void(SwapEnd)>& settled)
        : steps_(swap.steps), delays_(swap.delays), caller_(caller), settled_(settled) {}

    SwapResult run(const std::string& text) {
        auto saved = await_blocking(steps_.save);
        if (saved.failed()) {
            log_step_error("save_clipboard join error", saved.error());
            // Without a saved text there would be nothing to put back, so the swap ends before the
            // write.
            return settle({SwapEnd::SaveFailed, saved.error()});
        }
        const SwapResult result = paste(text);
        if (const Status restored = await_step([&] { steps_.restore(saved.value()); }); restored.failed()) {
            log_step_error("restore_clipboard join error", restored.error());
        }
        // A failed restore is only logged; the result still tells how the paste went.
        return result;
    }

private:
    // From the write to the pause after the keystroke; the end is settled before the restore.
    SwapResult paste(const std::string& text) {
        // After a failed write the keys are not sent, as they would paste whatever the clipboard
        // held.
        if (const Status written = await_step([&] { steps_.write(text); }); written.failed()) {
            log_step_error("write join error", written.error());
            return settle({SwapEnd::WriteFailed, written.error()});
        }
        fw::sleep_for(delays_.before_activate);
        if (const Status activated = await_step(steps_.activate); activated.failed()) {
            // A failed activation does not end the swap; the keys are still sent, to whichever
            // window has the focus.
            log_step_error("activate join error", activated.error());
        }
        fw::sleep_for(delays_.settle);
        const auto delivered = await_blocking(steps_.paste_keys);
        if (delivered.failed()) {
            log_step_error("simulate_paste join error", delivered.error());
        } else if (!delivered.value()) {
            log_error(caller_.log_target, "[Translate] {}: simulate_paste could not post events", caller_.operation);
        }
        const SwapResult result =
            settle({!delivered.failed() && delivered.value() ? SwapEnd::Pasted : SwapEnd::KeysNotDelivered, {}});
        // Gives the window time to read the clipboard before the restore replaces the text. With
        // the default delays a full paste sleeps 50 ms, the settle time and 200 ms.
        fw::sleep_for(delays_.after_paste);
        return result;
    }

    // Called exactly once in a run, on the calling thread with the swap's mutex held, so the
    // callback must not start a swap on the same ClipboardSwap: it would deadlock.
    SwapResult settle(SwapResult result) const {
        if (settled_) settled_(result.end);
        return result;
    }

    void log_step_error(std::string_view what, const std::string& error) const {
        log_error(caller_.log_target, "[Translate] {}: {}: {}", caller_.operation, what, error);
    }

    const ClipboardSwapSteps& steps_;
    const ClipboardSwapDelays& delays_;
    const SwapCaller& caller_;
    const std::function<void(SwapEnd)>& settled_;
};

}  // namespace

// The activate and paste steps keep a reference to programs, which must outlive the returned
// steps.
ClipboardSwapSteps desktop_swap_steps(ProcessRunner& programs) {
    return {
        [] { return read_text_blocking(); },
        [](const std::string& text) { write_clipboard_text(text); },
        [&programs] { activate_previous_window(programs); },
        [&programs] { return send_paste_keys(programs); },
        [](const ClipboardEntries& saved) { write_entries_blocking(saved); },
    };
}

SwapResult run_clipboard_swap(ClipboardSwap& swap, const SwapCaller& caller, const std::string& text,
                              const std::function<void(SwapEnd)>& settled) {
    // A second caller waits here until the first has restored the clipboard; otherwise it would
    // save the first one's pasted text as the user's own.
    const std::lock_guard running(swap.running);
    return Swap(swap, caller, settled).run(text);
}

}  // namespace larkspurnote
