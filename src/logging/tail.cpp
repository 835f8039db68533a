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
    lines_[next_] = std::move(line);
    next_ = (next_ + 1) % kCapacity;
    wrapped_ = true;
}

std::string LogTail::collect() const {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return {};
    std::string joined;
    const std::size_t start = wrapped_ ? next_ : 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines_[(start + i) % lines_.size()];
    }
    return joined;
}

}  // namespace larkspurnote
