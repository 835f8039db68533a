#pragma once
// A value behind a mutex that remembers when a holder failed: after a body threw while holding it, the value may be
// half-changed, so every later holder is refused instead of trusting it.
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace larkspurnote {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// what() is the text commands answer when the state they need is poisoned.
class PoisonedLock : public std::runtime_error {
public:
    PoisonedLock() : std::runtime_error(kPoisonedLockText) {}
};

template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Runs body(value) under the lock and answers what it answers. Throws PoisonedLock when an earlier body threw;
    // a body that throws poisons the lock and its exception passes on.
    template <typename Body>
    auto with(Body&& body) -> std::invoke_result_t<Body, T&> {
        std::lock_guard lock(mutex_);
        if (poisoned_) throw PoisonedLock();
        return run(lock, std::forward<Body>(body));
    }

    // As with(), for routines that only update the value: false, and the body is not run, when poisoned.
    template <typename Body>
    bool with_unless_poisoned(Body&& body) {
        std::lock_guard lock(mutex_);
        if (poisoned_) return false;
        run(lock, std::forward<Body>(body));
        return true;
    }

    bool is_poisoned() const {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

private:
    template <typename Body>
    auto run(std::lock_guard<std::mutex>&, Body&& body) -> std::invoke_result_t<Body, T&> {
        try {
            return std::forward<Body>(body)(value_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    mutable std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

}  // namespace larkspurnote
