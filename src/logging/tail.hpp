#pragma once
// The last lines logged, kept in memory for crash reports. Both sides only try the lock, so a crashing thread
// reading the tail can never wait on a thread that was stopped while holding it; a busy lock loses the line.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace larkspurnote {

class LogTail {
public:
    static constexpr std::size_t kCapacity = 200;
    // What a crash report carries at most: the newest lines that fit, whole.
    static constexpr std::size_t kMaxCollectedBytes = 64 * 1024;

    LogTail();

    void record(std::string line);
    // Oldest first, joined by line feeds, at most kMaxCollectedBytes; empty when the lock is busy.
    std::string collect() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;  // the oldest line once the ring is full
    bool wrapped_ = false;
};

}  // namespace larkspurnote
