#pragma once
// The runtime: the main thread's queue, a task pool that grows while its tasks wait, a blocking pool for external
// programs and file work, channels, set-once slots and named threads. No coroutines: a task is a function that may
// block.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace fw {

// ---- main thread -------------------------------------------------------------------------------------------------

// True on the thread that runs the toolkit's event loop (the process's initial thread).
bool on_main_thread();

// Queues fn to run on the main thread's event loop. Safe from any thread; functions posted from one thread run in the
// order they were posted.
void post_main(std::function<void()> fn);

// Runs fn on the main thread and returns its result (or rethrows what it threw). On the main thread itself fn runs
// inline, so this never waits for the loop it is called from.
template <typename F>
auto run_main_sync(F&& fn) -> std::invoke_result_t<F> {
    using Result = std::invoke_result_t<F>;
    if (on_main_thread()) return std::forward<F>(fn)();
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(fn));
    auto result = task->get_future();
    post_main([task] { (*task)(); });
    return result.get();
}

// ---- task pools --------------------------------------------------------------------------------------------------

// A thread pool whose workers may block. While every worker is busy and work is queued it starts another worker (up
// to max_threads), so tasks that wait on each other cannot starve the pool; extra workers end after idle_timeout.
class TaskPool {
public:
    struct Options {
        std::string thread_name = "fw-task";
        std::size_t core_threads = 2;
        std::size_t max_threads = 512;
        std::chrono::milliseconds idle_timeout{10'000};
    };

    explicit TaskPool(Options options);
    // Waits for the queued and running tasks, then joins the workers.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues a task. A task that throws is caught and reported; the worker lives on.
    void post(std::function<void()> task);

    // Queues fn and returns a future for its result (exceptions arrive through the future).
    template <typename F>
    auto submit(F&& fn) -> std::future<std::invoke_result_t<F>> {
        auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::forward<F>(fn));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result;
    }

    std::size_t thread_count() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The process-wide pools. They live until the process ends (never destroyed, so a task still blocked at exit cannot
// hold the exit up).
TaskPool& task_pool();
TaskPool& blocking_pool();

// Runs fn as a task on the task pool; the future carries its result.
template <typename F>
auto spawn(F&& fn) {
    return task_pool().submit(std::forward<F>(fn));
}

// Runs fn on the blocking pool (external programs, files, image work).
template <typename F>
auto spawn_blocking(F&& fn) {
    return blocking_pool().submit(std::forward<F>(fn));
}

template <typename Rep, typename Period>
void sleep_for(std::chrono::duration<Rep, Period> duration) {
    std::this_thread::sleep_for(duration);
}

// ---- channel -----------------------------------------------------------------------------------------------------

// An unbounded many-to-many queue. Copies share the same queue. After close() sends fail and receivers drain what
// is left, then get nothing.
template <typename T>
class Channel {
public:
    Channel() : state_(std::make_shared<State>()) {}

    // False when the channel is closed (the value is dropped).
    bool send(T value) const {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return false;
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }

    // Waits for a value; nothing once the channel is closed and empty.
    std::optional<T> recv() const {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->closed; });
        return take(lock);
    }

    // As recv, but gives up after timeout.
    template <typename Rep, typename Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) const {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->closed; });
        return take(lock);
    }

    std::optional<T> try_recv() const {
        std::unique_lock lock(state_->mutex);
        return take(lock);
    }

    void close() const {
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
        }
        state_->ready.notify_all();
    }

    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->closed;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<T> queue;
        bool closed = false;
    };

    std::optional<T> take(std::unique_lock<std::mutex>&) const {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return value;
    }

    std::shared_ptr<State> state_;
};

// ---- set-once slot -----------------------------------------------------------------------------------------------

// Holds a value that is set at most once; readers on any thread see it once set. The value never changes or moves
// afterwards, so the pointer from get() stays valid as long as the slot lives.
template <typename T>
class OnceSlot {
public:
    // False (and the value is dropped) when the slot already holds one.
    bool set(T value) {
        {
            std::lock_guard lock(mutex_);
            if (value_) return false;
            value_.emplace(std::move(value));
        }
        ready_.notify_all();
        return true;
    }

    // The value, or null while unset.
    const T* get() const {
        std::lock_guard lock(mutex_);
        return value_ ? &*value_ : nullptr;
    }

    // Waits until the slot is set.
    const T& wait() const {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return value_.has_value(); });
        return *value_;
    }

    bool is_set() const { return get() != nullptr; }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable ready_;
    std::optional<T> value_;
};

// ---- named threads -----------------------------------------------------------------------------------------------

// A thread with a name (shown by ps/top and in crash reports; the system keeps the first 15 bytes). Joined when the
// handle is destroyed unless detached.
class NamedThread {
public:
    NamedThread() = default;
    NamedThread(NamedThread&&) noexcept;
    NamedThread& operator=(NamedThread&&) noexcept;
    ~NamedThread();

    bool joinable() const { return started_; }
    void join();
    void detach();

private:
    friend NamedThread spawn_named_thread(std::string, std::function<void()>, std::size_t);
    pthread_t handle_{};
    bool started_ = false;
};

// Starts fn on a new thread called name; stack_size 0 keeps the system's default. Throws std::system_error when the
// thread cannot be created. An exception escaping fn is reported and ends only that thread.
NamedThread spawn_named_thread(std::string name, std::function<void()> fn, std::size_t stack_size = 0);

}  // namespace fw
