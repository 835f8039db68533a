#pragma once
// The active window as the window manager announces it on the root window (_NET_ACTIVE_WINDOW, the property xdotool
// reads), over a display connection of our own: one round trip instead of a process on the panel's show path.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace larkspurnote {

class ActiveWindowProperty {
public:
    ActiveWindowProperty();
    ~ActiveWindowProperty();
    ActiveWindowProperty(const ActiveWindowProperty&) = delete;
    ActiveWindowProperty& operator=(const ActiveWindowProperty&) = delete;

    // The announced window's id, 0 when none is announced; nothing when no display could be opened. Any thread.
    std::optional<std::uint64_t> read();

private:
    struct Connection;
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;  // opened on the first read
    bool tried_ = false;
};

}  // namespace larkspurnote
