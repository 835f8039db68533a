#include <fw/runtime.hpp>

#include <glib.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>

namespace fw {
namespace {

// Iterates the default main context until done() holds; the tests run on the process's initial thread, which is
// the framework's main thread.
template <typename Done>
void pump_main_until(Done done) {
    // Polls: the condition may turn true on another thread without waking the loop.
    while (!done()) {
        // With FALSE the call returns at once, and it answers false when nothing was dispatched.
        // The sleep comes only then, so a backlog of ready sources is worked through without
        // pauses.
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

TEST(TaskPool, GrowsWhileEveryWorkerWaitsOnWorkQueuedBehindIt) {
    // Eight tasks wait for a ninth that is queued after them; a pool stuck at its two core workers would hang.
    TaskPool pool({.thread_name = "t-grow", .core_threads = 2, .max_threads = 64});
    // Eight blocked tasks and the one that frees them need nine threads, which lies above the two
    // core workers and below the limit of 64.
    constexpr int kWaiters = 8;
    std::latch released(1);
    std::atomic<int> finished = 0;
    std::vector<std::future<void>> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.push_back(pool.submit([&] {
            released.wait();
            ++finished;
        }));
    }
    auto releaser = pool.submit([&] { released.count_down(); });
    // The pool is declared before the latch and the counter and so is destroyed after them.
    // Waiting on every future keeps a task from using either one after it is gone.
    releaser.get();
    for (auto& w : waiters) w.get();
    EXPECT_EQ(finished.load(), kWaiters);
    EXPECT_GE(pool.thread_count(), static_cast<std::size_t>(kWaiters + 1));
}

TEST(TaskPool, ExtraWorkersEndWhenIdleAndCoreWorkersStay) {
    TaskPool pool({.thread_name = "t-idle", .core_threads = 1, .max_threads = 8,
                   .idle_timeout = std::chrono::milliseconds(20)});
    // No task can return before all four have arrived, so the pool must hold four workers at once,
    // three more than its core.
    std::latch all_running(4);
    std::vector<std::future<void>> tasks;
    for (int i = 0; i < 4; ++i) tasks.push_back(pool.submit([&] { all_running.arrive_and_wait(); }));
    for (auto& t : tasks) t.get();
    while (pool.thread_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above also ends at zero, so this equality is what shows that the core worker
    // stayed.
    EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(TaskPool, ResultsAndExceptionsComeBackThroughTheFutureAndTheWorkerSurvives) {
    TaskPool pool({.thread_name = "t-result", .core_threads = 1, .max_threads = 1});
    auto failing = pool.submit([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
    // A posted function has no future to carry its exception. With a single worker allowed, the 42
    // below arrives only if the pool still runs tasks after this throw.
    pool.post([] { throw std::logic_error("fire and forget"); });
    EXPECT_EQ(pool.submit([] { return 41 + 1; }).get(), 42);
}

TEST(TaskPool, GlobalPoolsRunOnSeparatelyNamedThreads) {
    auto thread_name = [] {
        // Linux thread names hold at most 15 bytes and a terminating zero.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::string(name);
    };
    EXPECT_EQ(spawn(thread_name).get().rfind("fw-task-", 0), 0u);
    EXPECT_EQ(spawn_blocking(thread_name).get().rfind("fw-blocking-", 0), 0u);
}

TEST(Channel, DeliversInOrderAcrossThreadsThenDrainsAfterClose) {
    Channel<int> channel;
    // The lambda holds its own copy of the channel, yet its values reach the receiver here: copies
    // share one queue.
    auto sender = spawn_named_thread("t-sender", [channel] {
        for (int i = 0; i < 100; ++i) channel.send(i);
        channel.close();
    });
    std::vector<int> got;
    while (auto value = channel.recv()) got.push_back(*value);
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
    EXPECT_FALSE(channel.send(7));
    EXPECT_TRUE(channel.is_closed());
}

TEST(Channel, TimedAndNonBlockingReceives) {
    Channel<std::string> channel;
    EXPECT_EQ(channel.try_recv(), std::nullopt);
    EXPECT_EQ(channel.recv_for(std::chrono::milliseconds(10)), std::nullopt);
    channel.send("queued");
    channel.close();
    EXPECT_EQ(channel.recv_for(std::chrono::seconds(5)), "queued");  // closing keeps what was sent
    EXPECT_EQ(channel.recv(), std::nullopt);
}

TEST(OnceSlot, FirstSetWinsAndWaitersSeeIt) {
    OnceSlot<Channel<int>> slot;
    EXPECT_EQ(slot.get(), nullptr);
    // This task waits twice, first for the slot and then for a value. It gets the 5 only if the
    // slot shares its queue with `first` and the refused second set did not replace it.
    auto waiter = spawn([&] { return slot.wait().recv(); });
    Channel<int> first;
    EXPECT_TRUE(slot.set(first));
    EXPECT_FALSE(slot.set(Channel<int>()));
    first.send(5);
    EXPECT_EQ(waiter.get(), 5);
    ASSERT_NE(slot.get(), nullptr);
    EXPECT_TRUE(slot.is_set());
}

TEST(NamedThread, CarriesItsNameCutToFifteenBytesAndHonoursTheStackSize) {
    std::string seen;
    std::size_t stack = 0;
    spawn_named_thread(
        "a-very-long-thread-name",
        [&] {
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen = name;
            pthread_attr_t attr;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        },
        8 * 1024 * 1024)
        .join();
    EXPECT_EQ(seen, "a-very-long-thr");
    EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(MainThread, RunMainSyncRunsInlineOnTheMainThread) {
    ASSERT_TRUE(on_main_thread());
    // Inline: no loop iteration is needed, and a nested call does not wait on itself.
    EXPECT_EQ(run_main_sync([] { return run_main_sync([] { return 7; }) * 6; }), 42);
    EXPECT_THROW(run_main_sync([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(MainThread, RunMainSyncFromATaskRunsOnTheLoopAndRethrows) {
    auto result = spawn([] { return run_main_sync([] { return on_main_thread(); }); });
    // Calling get() on either future before pumping would hang, because both tasks wait for this
    // thread to run their function.
    auto failure = spawn([] { run_main_sync([] { throw std::runtime_error("from main"); }); });
    pump_main_until([&] {
        return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
               failure.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    EXPECT_TRUE(result.get());
    EXPECT_THROW(failure.get(), std::runtime_error);
}

TEST(MainThread, PostedFunctionsRunInPostingOrder) {
    std::vector<int> order;
    auto poster = spawn([&] {
        // Each function copies `i` but refers to `order`, which needs no lock because only the
        // main thread touches it.
        for (int i = 0; i < 50; ++i) post_main([&order, i] { order.push_back(i); });
    });
    poster.get();
    pump_main_until([&] { return order.size() == 50; });
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace fw
