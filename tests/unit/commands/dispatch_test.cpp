/*
 * Runs the command dispatcher over a small table of probe commands and checks that a call gets
 * exactly one answer, whether its body returns, throws or is never reached. A log records the
 * answers, and a pool driven by hand holds back task commands until the test lets them run. The
 * last two tests swap that pool for real threads and for one that refuses the job.
 */
#include "commands/dispatch.hpp"

#include "support/command_test_support.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace larkspurnote {
namespace {

using namespace cmd;
using testing::AnswerLog;
using testing::ManualPool;
using enum CommandMode;

// State that lives in the registry and so carries over from one call to the next.
struct Counter {
    int value = 0;
};

// A row gives a name, where the body runs, the parameters and the body, which receives the decoded
// values in the order they are declared. Only "bump" and "needs_app" run as tasks. The throwing
// lambdas state int as their result because a body that only throws would be deduced as void.
std::vector<CommandRow> probe_table() {
    return {
        command("double", EventLoop, args(I64("n")), [](std::int64_t n) { return n * 2; }),
        command("bytes", EventLoop, args(), [] { return fw::Bytes{1, 2, 3}; }),
        command("record", EventLoop, args(), [] { return nlohmann::ordered_json{{"zeta", 1}, {"alpha", 2}}; }),
        command("nothing", EventLoop, args(Text("s")), [](const std::string&) {}),
        command("maybe", EventLoop, args(OptI64("n")), [](std::optional<std::int64_t> n) { return n; }),
        command("refuse", EventLoop, args(), [] { return fw::InvokeError{"nope"}; }),
        command("throws", EventLoop, args(), []() -> int { throw std::runtime_error("disk full"); }),
        command("throws_other", EventLoop, args(), []() -> int { throw 42; }),
        command("bump", Task, args(shared<Counter>("counter"), I64("by")),
                [](Counter& counter, std::int64_t by) { return counter.value += static_cast<int>(by); }),
        command("window", EventLoop, args(Caller{}),
                [](const CallerWindow& caller) { return caller.window_label + "/" + caller.webview_label; }),
        command("unbuilt", EventLoop, args(Text("s")), not_built),
        command("needs_app", Task, args(Application{}), [](fw::AppHandle&) {}),
    };
}

class Dispatch : public ::testing::Test {
protected:
    // The responder writes into a log that lives only in this function, so the pool has to run
    // before the return; a job left waiting would answer into a destroyed log. For an event loop
    // command the pool is empty and running it does nothing.
    std::string call(const std::string& name, fw::InvokePayload payload) {
        AnswerLog log;
        dispatcher(fw::InvokeCall{name, std::move(payload), "preview", "preview-view"}, log.responder());
        pool.run_all();
        return log.only();
    }
    std::string call(const std::string& name, const char* payload) {
        return call(name, nlohmann::ordered_json::parse(payload));
    }

    // Shared with the dispatcher, so a test can register objects after the dispatcher has been
    // built.
    std::shared_ptr<fw::StateRegistry> registry = std::make_shared<fw::StateRegistry>();
    ManualPool pool;
    // Must stay below the pool: members are initialised in order, and the spawner keeps a pointer
    // to the pool it came from.
    CommandDispatcher dispatcher{probe_table(), registry, pool.spawner()};
};

TEST_F(Dispatch, AnswersEachCallOnceWithTheBodysOutcome) {
    // Starts at 40, so "bump" by 2 answers 42. The second "bump" call lacks its argument and fails
    // before the body can change the counter.
    registry->manage(std::make_shared<Counter>(Counter{40}));
    // Arguments are decoded before the body is entered, so "unbuilt" without s reports the missing
    // key and only a complete call reaches "not implemented". The thrown 42 carries no message, so
    // the answer falls back to a text naming the command. A body that returns nothing and one that
    // returns an absent optional both answer null.
    const struct {
        std::string name;
        const char* payload;
        std::string want;
    } cases[] = {
        {"double", R"({"n": 21})", "=42"},
        {"double", R"({"n": 2.0})", "!invalid args `n` for command `double`: invalid type: floating point `2.0`, expected i64"},
        {"record", R"({})", R"(={"zeta":1,"alpha":2})"},
        {"nothing", R"({"s": "x"})", "=null"},
        {"maybe", R"({})", "=null"},
        {"maybe", R"({"n": 3})", "=3"},
        {"refuse", R"({})", "!nope"},
        {"throws", R"({})", "!disk full"},
        {"throws_other", R"({})", "!command throws_other failed"},
        {"bump", R"({"by": 2})", "=42"},
        {"bump", R"({})", "!invalid args `by` for command `bump`: command bump missing required key by"},
        {"window", R"({})", "=\"preview/preview-view\""},
        {"unbuilt", R"({"s": "x"})", "!not implemented: unbuilt"},
        {"unbuilt", R"({})", "!invalid args `s` for command `unbuilt`: command unbuilt missing required key s"},
        {"needs_app", R"({})", "!command needs_app needs the running application"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.name, c.payload), c.want) << c.name << " " << c.payload;
}

TEST_F(Dispatch, BytesAnswerAndBytesPayload) {
    EXPECT_EQ(call("bytes", fw::Bytes{9}), "bytes:3");  // no page arguments: a bytes payload is fine
    EXPECT_EQ(call("double", fw::Bytes{9}),
              "!invalid args `n` for command `double`: command double expected a value for key n but the IPC call "
              "used a bytes payload");
}

// Both parameters would fail, since 1.5 is no i64 either. Only the error of the first one declared
// is reported, so reordering a command's parameters changes what the page sees.
TEST_F(Dispatch, ParametersFailInDeclarationOrder) {
    // The shared object comes first and is not registered: its text, without the argument wrapper.
    EXPECT_EQ(call("bump", R"({"by": 1.5})"),
              "!state not managed for field `counter` on command `bump`: no object of its type is registered");
}

// No trimming and no folding of case: a name that differs by one space or one letter is unknown,
// and the answer repeats it unchanged.
TEST_F(Dispatch, NamesMatchWholeAndExact) {
    for (const std::string name : {"Double", "double ", " double", "dou_ble", "doubl", "double\n", ""}) {
        EXPECT_EQ(call(name, R"({"n": 1})"), "!Command " + name + " not found") << '"' << name << '"';
    }
    AnswerLog log;
    const fw::Responder responder = log.responder();
    // Called this way, an unknown name is reported by the return value and the responder stays
    // unused, so the caller still has to answer. The call operator used above answers "not found"
    // itself.
    EXPECT_FALSE(dispatcher.invoke_handler(fw::InvokeCall{"Double", nlohmann::ordered_json::object(), "main", "main"},
                                           responder));
    EXPECT_FALSE(responder.answered());
}

TEST_F(Dispatch, EventLoopCommandsAnswerInlineAndTaskCommandsFromThePool) {
    registry->manage(std::make_shared<Counter>());
    AnswerLog inline_log;
    dispatcher(fw::InvokeCall{"double", nlohmann::ordered_json{{"n", 1}}, "main", "main"}, inline_log.responder());
    EXPECT_EQ(inline_log.only(), "=2");
    EXPECT_EQ(pool.pending(), 0u);

    // The task command leaves one waiting job and no answer until the pool runs. The counter
    // starts at 0, so adding 1 answers 1.
    AnswerLog task_log;
    dispatcher(fw::InvokeCall{"bump", nlohmann::ordered_json{{"by", 1}}, "main", "main"}, task_log.responder());
    EXPECT_EQ(task_log.count(), 0u);
    ASSERT_EQ(pool.pending(), 1u);
    pool.run_all();
    EXPECT_EQ(task_log.only(), "=1");
}

TEST(DispatchTasks, OutliveTheDispatcherAndRunConcurrently) {
    auto registry = std::make_shared<fw::StateRegistry>();
    registry->manage(std::make_shared<Counter>());
    // Threads and logs are declared outside the block below, because jobs may still be running and
    // answering after the dispatcher is gone.
    std::vector<std::thread> threads;
    AnswerLog first, second;
    {
        // Each task gets a real thread and may start before or after the dispatcher's destruction
        // at the end of the block, so a job must itself keep alive whatever it uses.
        CommandDispatcher dispatcher(probe_table(), registry,
                                     [&](std::function<void()> job) { threads.emplace_back(std::move(job)); });
        dispatcher(fw::InvokeCall{"double", nlohmann::ordered_json{{"n", 1}}, "main", "main"}, first.responder());
        dispatcher(fw::InvokeCall{"bump", nlohmann::ordered_json{{"by", 5}}, "main", "main"}, second.responder());
    }
    // The logs may be read only after joining; before that the answer of "bump" might not have
    // arrived.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(first.only(), "=2");
    EXPECT_EQ(second.only(), "=5");
}

// The exception from the pool becomes the answer, so the page is not left waiting. The registry
// here holds no counter, yet the answer speaks of the pool: the parameters of a task command are
// not decoded before the job is handed over.
TEST(DispatchTasks, APoolThatRefusesTheJobStillAnswers) {
    CommandDispatcher dispatcher(probe_table(), std::make_shared<fw::StateRegistry>(),
                                 [](std::function<void()>) { throw std::runtime_error("pool stopped"); });
    AnswerLog log;
    dispatcher(fw::InvokeCall{"bump", nlohmann::ordered_json{{"by", 5}}, "main", "main"}, log.responder());
    EXPECT_EQ(log.only(), "!command bump could not be started: pool stopped");
}

}  // namespace
}  // namespace larkspurnote
