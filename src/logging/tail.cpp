/*
 * Keeps recent log lines in a fixed ring and joins the newest of them on request, oldest first.
 */
#include "logging/tail.hpp"

namespace larkspurnote {

LogTail::LogTail() { lines_.reserve(kCapacity); }

void LogTail::record(std::string line) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (lines_.size() < kCapacity) {
        lines_.push_back(std::move(line));
        return;
    }
    // Once full, the slot at next_ holds the oldest line. After 201 records slot 0 holds the
    // newest, next_ is 1, and collect() starts reading at slot 1.
    lines_[next_] = std::move(line);
    next_ = (next_ + 1) % kCapacity;
    wrapped_ = true;
}

std::string LogTail::collect() const {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return {};
    const std::size_t oldest = wrapped_ ? next_ : 0;
    const auto line = [&](std::size_t age_rank) -> const std::string& {
        return lines_[(oldest + age_rank) % lines_.size()];
    };
    // Newest first until the budget is spent, so the lines closest to the fault are the ones kept.
    std::size_t first = lines_.size();
    std::size_t bytes = 0;
    while (first > 0) {
        // The newest line needs no line feed after it; each older one adds one. Stopping at the
        // first line that does not fit leaves no gaps.
        const std::size_t needed = line(first - 1).size() + (first < lines_.size() ? 1 : 0);
        if (bytes + needed > kMaxCollectedBytes) break;
        bytes += needed;
        --first;
    }
    std::string joined;
    joined.reserve(bytes);
    for (std::size_t i = first; i < lines_.size(); ++i) {
        if (i > first) joined += '\n';
        joined += line(i);
    }
    return joined;
}

}  // namespace larkspurnote
