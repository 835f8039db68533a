/*
 * Runs functions on the main thread, on pooled workers or on dedicated named threads. Main-thread
 * posts collect in a queue that one GLib idle source drains in batches. Pools add workers on
 * demand up to a limit and let those above a core count end after idling. Exceptions that leave a
 * posted function, a task or a thread function are caught and logged, so they do not end the
 * process. The shared pools and the main queue are never destroyed.
 */
#include "fw/runtime.hpp"

#include "fw/log.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <system_error>

namespace fw {
namespace {

constexpr std::string_view kRuntimeLog = "fw::runtime";

// A process-wide object that is never destroyed: threads still running at exit may use it.
template <typename T>
class Immortal {
public:
    template <typename... Args>
    explicit Immortal(Args&&... args) {
        new (storage_) T(std::forward<Args>(args)...);
    }
    // The object was made by placement new inside a byte array, so std::launder is needed to reach
    // it through a cast pointer.
    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

private:
    // Plain bytes have no destructor, so T's destructor does not run when the wrapper goes away.
    alignas(T) unsigned char storage_[sizeof(T)];
};

// Call this only from inside a catch block: the bare throw rethrows the exception being handled,
// and without one it ends the process.
void report_escaped_exception(std::string_view where) {
    try {
        throw;
    } catch (const std::exception& error) {
        log(LogLevel::Error, kRuntimeLog, fmt::format("[Runtime] {} ended with an exception: {}", where, error.what()));
    } catch (...) {
        log(LogLevel::Error, kRuntimeLog, fmt::format("[Runtime] {} ended with an unknown exception", where));
    }
}

// Functions posted to the main thread, run in posting order by one idle source at a time.
class MainQueue {
public:
    void post(std::function<void()> fn) {
        bool schedule = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(fn));
            // Only the first post since the last drain adds an idle source. Three posts before the
            // loop runs give one source and a batch of three.
            schedule = !scheduled_;
            scheduled_ = true;
        }
        // Default priority replaces the lower one usual for idle sources, so posted functions do
        // not wait behind all ordinary events.
        if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
    }

private:
    static gboolean drain(gpointer self) {
        auto& queue = *static_cast<MainQueue*>(self);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(queue.mutex_);
            // The batch is taken out under the lock and run without it, so a function may post
            // again. With the flag cleared, that post schedules a new source and runs in a later
            // batch.
            batch.swap(queue.queue_);
            queue.scheduled_ = false;
        }
        for (auto& fn : batch) {
            try {
                fn();
            } catch (...) {
                report_escaped_exception("a main-thread function");
            }
        }
        return G_SOURCE_REMOVE;
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool scheduled_ = false;
};

}  // namespace

// On Linux the main thread's id equals the process id.
bool on_main_thread() { return gettid() == getpid(); }

// Always queues, even when called on the main thread, so the function never runs before this call
// returns.
void post_main(std::function<void()> fn) {
    static Immortal<MainQueue> queue;
    queue.get().post(std::move(fn));
}

// ---- TaskPool ----------------------------------------------------------------------------------------------------

struct TaskPool::Shared {
    explicit Shared(Options o) : options(std::move(o)) {}

    Options options;
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable all_stopped;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;
    // Counts workers inside the wait. One that was notified but has not yet woken is still
    // included, which is why post() compares this number with the queue length.
    std::size_t idle = 0;
    std::size_t started_total = 0;
    bool stopping = false;

    // Caller holds the lock.
    void start_worker(const std::shared_ptr<Shared>& self) {
        ++threads;
        auto name = fmt::format("{}-{}", options.thread_name, ++started_total);
        try {
            // The worker is detached and holds its own reference to the shared state, which it
            // still needs to unlock the mutex after the pool's destructor has been let go.
            spawn_named_thread(std::move(name), [self] { self->work(); }).detach();
        } catch (const std::system_error& error) {
            // Takes back the count made above, as no thread exists to lower it. The task stays
            // queued.
            --threads;
            log(LogLevel::Error, kRuntimeLog, fmt::format("[Runtime] cannot start a pool worker: {}", error.what()));
        }
    }

    // The lock is held throughout, except while waiting and while a task runs.
    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            // False means the timeout passed with no work and no stop request.
            bool woke = work_ready.wait_for(lock, options.idle_timeout, [&] { return !queue.empty() || stopping; });
            --idle;
            // The queue is looked at before the stop flag, so tasks already queued still run
            // during shutdown.
            if (!queue.empty()) {
                auto task = std::move(queue.front());
                queue.pop_front();
                lock.unlock();
                try {
                    task();
                } catch (...) {
                    report_escaped_exception("a task");
                }
                task = nullptr;  // release captures outside the lock
                lock.lock();
                continue;
            }
            // A timed-out worker leaves only while there are more than the core number. With 5
            // threads and a core of 4, the first to time out ends and the next one stays.
            if (stopping || (!woke && threads > options.core_threads)) break;
        }
        --threads;
        if (threads == 0) all_stopped.notify_all();
    }
};

TaskPool::TaskPool(Options options) : shared_(std::make_shared<Shared>(std::move(options))) {
    // With a limit of 0 no worker would ever start and tasks would stay queued.
    if (shared_->options.max_threads < 1) shared_->options.max_threads = 1;
}

// Blocks until the queued tasks have run and each worker has left. It must not run on one of the
// pool's own workers, which would wait for itself.
TaskPool::~TaskPool() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->work_ready.notify_all();
    shared_->all_stopped.wait(lock, [&] { return shared_->threads == 0; });
}

void TaskPool::post(std::function<void()> task) {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(task));
    // The new task is already counted. With 2 idle workers, 2 queued tasks start no thread and a
    // third does, unless the limit is reached; then it waits for a free worker.
    if (shared_->queue.size() > shared_->idle && shared_->threads < shared_->options.max_threads) {
        shared_->start_worker(shared_);
    }
    shared_->work_ready.notify_one();
}

std::size_t TaskPool::thread_count() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->threads;
}

TaskPool& task_pool() {
    static Immortal<TaskPool> pool(TaskPool::Options{.thread_name = "fw-task", .core_threads = 4});
    return pool.get();
}

TaskPool& blocking_pool() {
    static Immortal<TaskPool> pool(TaskPool::Options{.thread_name = "fw-blocking", .core_threads = 1});
    return pool.get();
}

// ---- NamedThread -------------------------------------------------------------------------------------------------

namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> fn;
};

void* thread_main(void* arg) {
    // Takes ownership of the start data, which is freed when the thread function ends.
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    // The system keeps at most 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    try {
        start->fn();
    } catch (...) {
        report_escaped_exception(fmt::format("thread {}", start->name));
    }
    return nullptr;
}

struct AttrGuard {
    pthread_attr_t attr;
    AttrGuard() { pthread_attr_init(&attr); }
    ~AttrGuard() { pthread_attr_destroy(&attr); }
};

}  // namespace

// A stack size of 0 keeps the system's default. Failure to set the size or create the thread
// throws std::system_error.
NamedThread spawn_named_thread(std::string name, std::function<void()> fn, std::size_t stack_size) {
    AttrGuard attr;
    if (stack_size != 0) {
        if (int rc = pthread_attr_setstacksize(&attr.attr, stack_size); rc != 0) {
            throw std::system_error(rc, std::generic_category(), "pthread_attr_setstacksize");
        }
    }
    auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(fn)});
    NamedThread thread;
    // The start data stays with the unique_ptr until creation succeeds, so the throw below frees
    // it.
    if (int rc = pthread_create(&thread.handle_, &attr.attr, &thread_main, start.get()); rc != 0) {
        throw std::system_error(rc, std::generic_category(), "pthread_create");
    }
    start.release();  // owned by the new thread now
    thread.started_ = true;
    return thread;
}

// The source is marked as not started, so its destructor does not join the thread that has moved.
NamedThread::NamedThread(NamedThread&& other) noexcept
    : handle_(other.handle_), started_(std::exchange(other.started_, false)) {}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        // Assigning over a started thread first waits for it to end, as its handle would otherwise
        // be lost.
        if (started_) join();
        handle_ = other.handle_;
        started_ = std::exchange(other.started_, false);
    }
    return *this;
}

// Waits for the thread unless it was joined, detached or moved away, so dropping the result of
// spawn_named_thread blocks until the function ends.
NamedThread::~NamedThread() {
    if (started_) join();
}

void NamedThread::join() {
    if (!started_) return;
    // A handle may be joined or detached only once. Clearing the flag makes any later join, detach
    // or destructor do nothing.
    started_ = false;
    pthread_join(handle_, nullptr);
}

// Afterwards the destructor no longer waits, so whatever the thread uses must outlive it by other
// means.
void NamedThread::detach() {
    if (!started_) return;
    started_ = false;
    pthread_detach(handle_);
}

}  // namespace fw
