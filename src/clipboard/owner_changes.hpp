#pragma once
// Changes of the clipboard's owner as the display reports them: the watcher reads the clipboard when another program
// has taken it, not on every round, and a round with no change since the last one handled transfers nothing.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace larkspurnote {

class OwnerChanges {
public:
    // One change reported by the display; wakes a waiting watcher. Any thread.
    void note_change();
    // From now on the display reports every change (it told us it can); until then there is no count and every
    // round reads the clipboard itself.
    void mark_reported();
    // The changes reported so far, or nothing while they are not reported.
    std::optional<std::uint64_t> count() const;
    // Waits up to `limit`, ending early once a change is reported beyond `seen` (at once if one already is); with
    // nothing seen, once the display reports at all.
    void wait_beyond(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool reported_ = false;
    std::uint64_t count_ = 0;
};

// Listens for owner changes of the CLIPBOARD selection on the toolkit's main loop (the call returns at once; the
// listening is set up there). Where the display cannot report them, `changes` stays unreported and the watcher polls.
void listen_for_clipboard_owner_changes(std::shared_ptr<OwnerChanges> changes);

}  // namespace larkspurnote
