/*
 * Runs real child programs through the process runner and checks how each end is reported: an
 * exit, a signal, a time-out, silence, too much output or a failed start. Some tests use calls
 * that run a program to its end and return one result; others start a child, hold its handle and
 * read from it, signal it, wait for it or drop it. Where background processes matter, their pids
 * come back through the output or a file in the temporary folder, and the test polls until they
 * are gone. The tests need common shell tools and a mounted /proc.
 */
#include "desktop/process.hpp"

#include "support/logged_lines.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <sstream>
#include <string>
#include <thread>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using ProcessOutcome = ProcessResult::Outcome;

class ProcessRunnerTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The disposition belongs to the whole process;
    // with the default one, a write to a pipe whose reader has gone would end the test program
    // itself.
    static void SetUpTestSuite() { ignore_broken_pipe_signal(); }

    ProcessRunner& runner = system_process_runner();
};

// True once the process is gone or only a zombie that another parent has to reap.
bool process_ended(pid_t pid) {
    // Signal 0 delivers nothing and only asks whether the pid exists. EPERM would mean a live
    // process of another user, so only ESRCH counts as ended.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state letter follows the command name, which stands in parentheses and may itself
    // contain spaces or parentheses, hence the search from the right. In "42 (sleep) Z 1" the last
    // ')' is at 9 and the state at 11. If the process vanishes before the read, the line is empty
    // and the answer is false; the next poll then sees ESRCH.
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// The number ends at the first character that is no digit, so the newline from echo does no harm.
// Output without a number throws and fails the test.
pid_t pid_from(const std::string& output) { return static_cast<pid_t>(std::stol(output)); }

TEST_F(ProcessRunnerTest, CaptureReportsHowTheProgramEnded) {
    struct Case {
        Argv argv;
        ProcessOutcome outcome;
        // The exit code when the outcome is Exited, the signal number when it is Signalled.
        int status;
        std::string output;
    };
    // The second row writes to both streams and expects only "out", so standard error must stay
    // out of the captured text. Its exit code 3 is still an ordinary Exited, not a failure to run.
    const Case cases[] = {
        {{"printf", "abc"}, ProcessOutcome::Exited, 0, "abc"},
        {{"sh", "-c", "printf out; echo err >&2; exit 3"}, ProcessOutcome::Exited, 3, "out"},
        {{"sh", "-c", "kill -TERM $$"}, ProcessOutcome::Signalled, SIGTERM, ""},
        {{"cat"}, ProcessOutcome::Exited, 0, ""},  // standard input is empty, never the caller's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.back());
        const auto result = runner.capture_output(c.argv, 10s, kUnlimitedOutput);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
    }
}

TEST_F(ProcessRunnerTest, MissingProgramIsNotStartedWithTheSystemError) {
    const Argv missing{"lk-no-such-program-anywhere"};
    for (const auto& result : {runner.capture_output(missing, 1s, kUnlimitedOutput), runner.run_silent(missing, 1s),
                               runner.feed_input(missing, "x", 1s)}) {
        EXPECT_EQ(result.outcome, ProcessOutcome::NotStarted);
        EXPECT_EQ(result.error, std::errc::no_such_file_or_directory);
        EXPECT_EQ(result.describe(), result.error.message());
    }
    // A detached start has no result object, so the failure to find the program must already be
    // known when the call returns. An empty argument list names no program and counts as not
    // started too.
    EXPECT_EQ(runner.spawn_detached(missing), std::errc::no_such_file_or_directory);
    EXPECT_EQ(runner.capture_output({}, 1s, kUnlimitedOutput).outcome, ProcessOutcome::NotStarted);
}

TEST_F(ProcessRunnerTest, CaptureKeepsBinaryOutputLargerThanAPipe) {
    // A Linux pipe holds 64 KiB by default, so the runner has to read while the child writes;
    // waiting for the exit first would leave both stuck until the limit. Comparing with a string
    // of zero bytes also shows that they do not cut the output short.
    const auto result = runner.capture_output({"head", "-c", "1000000", "/dev/zero"}, 10s, kUnlimitedOutput);
    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, std::string(1000000, '\0'));
}

TEST_F(ProcessRunnerTest, CaptureEndsWithTheChildNotWithItsBackgroundDescendants) {
    // The background sleep keeps a copy of the output pipe; waiting for its end would run into the limit.
    const auto result = runner.capture_output({"sh", "-c", "sleep 30 & echo $!"}, 5s, kUnlimitedOutput);
    // The limit of 5 s is shorter than the sleep of 30 s, so Exited can only come from the shell's
    // own end. The echoed pid then lets the test remove the sleep.
    ASSERT_EQ(result.outcome, ProcessOutcome::Exited);
    ::kill(pid_from(result.output), SIGKILL);
}

TEST_F(ProcessRunnerTest, FeedDeliversTheWholeInputAndClosesIt) {
    const auto path = std::filesystem::path(::testing::TempDir()) / "lk-feed-input";
    // 3 MiB do not fit into a pipe at once, so the input must go out in pieces, and the tail "end"
    // shows that the last piece arrives. The cat stops only at the end of its input, so success
    // also needs the pipe to be closed.
    std::string input(3 * 1024 * 1024, 'x');
    input += "end";
    // After the script, the next argument becomes $0 and the path becomes $1, so a path with
    // special characters needs no escaping inside the script.
    const auto result = runner.feed_input({"sh", "-c", "cat > \"$1\"", "sh", path.string()}, input, 10s);
    ASSERT_TRUE(result.succeeded()) << result.describe();
    std::ifstream file(path, std::ios::binary);
    std::stringstream written;
    written << file.rdbuf();
    EXPECT_EQ(written.str(), input);
    std::filesystem::remove(path);
}

TEST_F(ProcessRunnerTest, FeedToAChildThatReadsNothingIsNotAnError) {
    // 1 MiB is more than the pipe can take in, so the write is bound to meet a closed reader. That
    // broken pipe must be swallowed and the program's own exit code reported.
    const auto result = runner.feed_input({"true"}, std::string(1024 * 1024, 'x'), 10s);
    EXPECT_TRUE(result.succeeded()) << result.describe();
}

TEST_F(ProcessRunnerTest, FeedIsNotHeldOpenByABackgroundChildThatKeepsItsStreams) {
    // Like xclip: the program forks a child that stays on with the inherited standard streams.
    const auto pid_file = std::filesystem::path(::testing::TempDir()) / "lk-feed-background-pid";
    const auto result = runner.feed_input(
        {"sh", "-c", "cat >/dev/null; sleep 30 & echo $! > \"$1\"", "sh", pid_file.string()}, "text", 5s);
    EXPECT_EQ(result.outcome, ProcessOutcome::Exited);
    std::ifstream file(pid_file);
    pid_t background = 0;
    // Nothing is sent unless a pid was read: kill with pid 0 would hit the test's own process
    // group.
    if (file >> background) ::kill(background, SIGKILL);
    std::filesystem::remove(pid_file);
}

TEST_F(ProcessRunnerTest, TimeLimitKillsTheChildAndWhatItStarted) {
    // The child prints its own pid and that of a background child, then hangs.
    const auto result = runner.capture_output({"sh", "-c", "sleep 30 & echo $$ $!; wait"}, 300ms, kUnlimitedOutput);
    // What was captured before the limit comes back even with TimedOut, which is how both pids
    // reach the test.
    ASSERT_EQ(result.outcome, ProcessOutcome::TimedOut);
    std::istringstream pids(result.output);
    pid_t child = 0, grandchild = 0;
    pids >> child >> grandchild;
    // Both pids must be positive before they are used, since 0 would address the test's own
    // process group.
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    // A zombie would still answer signal 0, so -1 without any polling shows that the child was
    // already reaped when the call returned.
    EXPECT_EQ(::kill(child, 0), -1) << "the child must be killed and reaped";
    // The grandchild's new parent reaps it; it only has to be dead.
    for (int i = 0; i < 500 && !process_ended(grandchild); ++i) std::this_thread::sleep_for(10ms);
    // The polling above lasts about 5 s, well short of the 30 s sleep, so the process cannot pass
    // by ending on its own.
    EXPECT_TRUE(process_ended(grandchild));
}

// A program writing more than the caller will keep is stopped at the limit, so memory stays bounded.
TEST_F(ProcessRunnerTest, OutputLimitEndsTheReadAndTheChild) {
    // With a limit of 100000, exactly 100000 bytes are still a normal exit. One byte more is what
    // reveals the excess, so an overflowing read keeps 100001 bytes, however much the program
    // would have written.
    const struct {
        Argv argv;
        ProcessOutcome outcome;
        std::size_t kept;
    } cases[] = {
        {{"head", "-c", "100000", "/dev/zero"}, ProcessOutcome::Exited, 100000},
        {{"head", "-c", "100001", "/dev/zero"}, ProcessOutcome::TooMuchOutput, 100001},
        {{"cat", "/dev/zero"}, ProcessOutcome::TooMuchOutput, 100001},  // endless: without the limit only time would end it
    };
    for (const auto& c : cases) {
        const auto result = runner.capture_output(c.argv, 10s, 100000);
        EXPECT_EQ(result.outcome, c.outcome) << c.argv.back() << ": " << result.describe();
        EXPECT_EQ(result.output.size(), c.kept) << c.argv.back();
    }

    // What the child started goes with it, as on a time-out.
    const auto result = runner.capture_output({"sh", "-c", "sleep 30 & echo $!; exec cat /dev/zero"}, 10s, 100000);
    ASSERT_EQ(result.outcome, ProcessOutcome::TooMuchOutput);
    // The pid is echoed before the flood starts, so it is the first line; the zero bytes after the
    // newline are cut off.
    const pid_t background = pid_from(result.output.substr(0, result.output.find('\n')));
    for (int i = 0; i < 500 && !process_ended(background); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(process_ended(background));
    EXPECT_EQ(result.describe(), "wrote more than its output limit and was killed");
}

// A streamed read is limited by silence: a child that makes progress outlives the silence limit, one that is stuck
// is killed once it has passed, and the total limit still holds. (A silence of 1 s leaves room for a loaded machine.)
TEST_F(ProcessRunnerTest, StreamEndsOnSilenceNotOnLength) {
    // The silence limit is 1 s for all rows, while limit is the total time. The steady writer
    // needs at least 8 x 0.2 = 1.6 s, so a limit on length instead of silence would kill it. The
    // endless writer pauses only 0.05 s at a time and must be stopped by its total of 1500 ms.
    const struct {
        std::string name;
        Argv argv;
        std::chrono::milliseconds limit;
        ProcessOutcome outcome;
        std::string output;
    } cases[] = {
        {"steady output", {"sh", "-c", "for i in 1 2 3 4 5 6 7 8; do printf $i; sleep 0.2; done"}, 20s,
         ProcessOutcome::Exited, "12345678"},
        // Writes nothing until the end but is woken all along, as xclip gathering a transfer in pieces.
        {"woken while it gathers", {"sh", "-c", "for i in 1 2 3 4 5 6 7 8; do sleep 0.2; done; printf done"}, 20s,
         ProcessOutcome::Exited, "done"},
        {"stuck after its first bytes", {"sh", "-c", "printf part; exec sleep 30"}, 20s, ProcessOutcome::Stalled, "part"},
        {"progress past the total limit", {"sh", "-c", "while :; do printf x; sleep 0.05; done"}, 1500ms,
         ProcessOutcome::TimedOut, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const auto result = runner.stream_output(c.argv, 1s, c.limit, kUnlimitedOutput);
        EXPECT_EQ(result.outcome, c.outcome) << result.describe();
        // An empty expectation means the output is not compared: how many letters the endless
        // writer gets out depends on the machine.
        if (!c.output.empty()) {
            EXPECT_EQ(result.output, c.output);
        }
        // 10 s lie below both the 20 s total and the 30 s sleep, so the stuck child must really
        // have been ended by its silence.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
}

TEST(ProcessRunnerDeathTest, AnExpiredTimeLimitIsOneWarning) {
    const auto lines = testing::lines_logged_by([] {
        // This test does not use the fixture, so it has to set the signal disposition itself.
        ignore_broken_pipe_signal();
        (void)system_process_runner().run_silent({"sleep", "30"}, 200ms);
    });
    // The message names the program without its argument 30, and comparing the whole list rules
    // out a second line.
    EXPECT_EQ(lines, std::vector<std::string>{" WARN larkspurnote_lib::process: "
                                              "[Process] sleep did not finish within 200 ms and was killed"});
}

TEST_F(ProcessRunnerTest, TimeLimitAppliesToEveryMode) {
    const Argv hang{"sleep", "30"};
    EXPECT_EQ(runner.run_silent(hang, 200ms).outcome, ProcessOutcome::TimedOut);
    // A child that never reads: the write must not block past the limit.
    EXPECT_EQ(runner.feed_input(hang, std::string(4 * 1024 * 1024, 'x'), 200ms).outcome, ProcessOutcome::TimedOut);
}

TEST_F(ProcessRunnerTest, ChildGetsDefaultSignalsAndNoStrayDescriptors) {
    // An inheritable descriptor of ours must not reach the child.
    const int stray = ::open("/dev/null", O_RDONLY);
    // Opened without O_CLOEXEC, so a plain fork and exec would pass it on.
    ASSERT_GE(stray, 0);
    const auto probe = runner.run_silent({"sh", "-c", "test -e /proc/self/fd/" + std::to_string(stray)}, 10s);
    ::close(stray);
    EXPECT_EQ(probe.outcome, ProcessOutcome::Exited);
    // Status 1 is the answer of test for a path that does not exist; 0 would mean that the
    // descriptor got through.
    EXPECT_EQ(probe.status, 1);

    // We ignore SIGPIPE; the child must not inherit that.
    const auto status = runner.capture_output({"cat", "/proc/self/status"}, 10s, kUnlimitedOutput);
    const auto line = status.output.find("SigIgn:");
    ASSERT_NE(line, std::string::npos);
    // SigIgn is a hexadecimal mask in which signal n has bit n - 1. The label is 7 characters
    // long, and the tab after it is skipped by the conversion. SIGPIPE is 13 on Linux, so the bit
    // tested is 12, or 0x1000.
    const auto ignored = std::stoull(status.output.substr(line + 7), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0U);
}

TEST_F(ProcessRunnerTest, DetachedChildIsReapedInTheBackground) {
    const auto pid_file = std::filesystem::path(::testing::TempDir()) / "lk-detached-pid";
    // A file left by an earlier run would hand the test an old pid.
    std::filesystem::remove(pid_file);
    // The pid is written under another name and then moved, so the polling below sees either no
    // file or a complete one. The call returns an error code, which is false on success.
    ASSERT_FALSE(runner.spawn_detached({"sh", "-c", "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"", "sh",
                                        pid_file.string()}));
    pid_t pid = 0;
    for (int i = 0; i < 1000 && pid == 0; ++i) {
        std::ifstream file(pid_file);
        if (!(file >> pid)) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(pid, 0);
    // Once reaped, the pid no longer exists at all (a zombie would still answer).
    for (int i = 0; i < 1000 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
    // The test never waits for this child, so its pid can vanish only if the runner reaps it on
    // its own.
    EXPECT_EQ(::kill(pid, 0), -1);
    std::filesystem::remove(pid_file);
}

// Collects the output until a read returns no bytes, which marks the end of the stream. It checks
// with EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns a string.
std::string read_all(ChildProcess& child) {
    std::string output;
    std::array<char, 4> buffer;  // small, so one line takes several reads
    for (;;) {
        const auto read = child.read_output(buffer);
        EXPECT_FALSE(read.error) << read.error.message();
        if (read.bytes == 0) return output;
        output.append(buffer.data(), read.bytes);
    }
}

TEST_F(ProcessRunnerTest, StartedChildStreamsItsOutputAndIsReapedOnce) {
    auto started = runner.start({"sh", "-c", "echo one; echo two; exit 4"}, {.pipe_output = true});
    ASSERT_TRUE(started.child) << started.error.message();
    auto& child = *started.child;
    EXPECT_EQ(read_all(child), "one\ntwo\n");
    const auto ended = child.wait();
    EXPECT_EQ(ended.outcome, ProcessOutcome::Exited);
    EXPECT_EQ(ended.status, 4);
    // The result is kept after the child was reaped, so try_wait can be asked again and repeats
    // the same status.
    ASSERT_TRUE(child.try_wait());
    EXPECT_EQ(child.try_wait()->status, 4);
    // Reaped: its id may belong to another process by now, so nothing is sent to it.
    EXPECT_EQ(child.signal(SIGTERM), std::errc::no_such_process);
    EXPECT_EQ(child.kill(), std::errc::no_such_process);
    EXPECT_EQ(::kill(static_cast<pid_t>(child.id()), 0), -1);
}

TEST_F(ProcessRunnerTest, StartedChildCanBeSignalledWhileAnotherThreadWaitsForIt) {
    auto started = runner.start({"sleep", "30"}, {});
    ASSERT_TRUE(started.child);
    auto& child = *started.child;
    EXPECT_FALSE(child.try_wait());
    ProcessResult waited;
    std::thread waiter([&] { waited = child.wait(); });
    // The signal may arrive before or after the other thread has begun to wait, and both orders
    // must give the same result. The waited variable is read only after the join, so it needs no
    // lock.
    EXPECT_FALSE(child.signal(SIGTERM));
    waiter.join();
    EXPECT_EQ(waited.outcome, ProcessOutcome::Signalled);
    EXPECT_EQ(waited.status, SIGTERM);
    // Without an output pipe there is nothing to read.
    EXPECT_EQ(child.read_output(std::span<char>()).bytes, 0U);
}

TEST_F(ProcessRunnerTest, HeldInputKeepsAChildThatReadsItRunningUntilKilled) {
    // Without hold_input the cat finds its input at an end and exits by itself; below, the held
    // input keeps it blocked in its read.
    auto free_cat = runner.start({"cat"}, {});
    ASSERT_TRUE(free_cat.child);
    EXPECT_EQ(free_cat.child->wait().outcome, ProcessOutcome::Exited);

    auto held_cat = runner.start({"cat"}, {.hold_input = true});
    ASSERT_TRUE(held_cat.child);
    EXPECT_FALSE(held_cat.child->try_wait());
    EXPECT_FALSE(held_cat.child->kill());
    // Killing only sends the signal; the wait afterwards collects the result.
    const auto ended = held_cat.child->wait();
    EXPECT_EQ(ended.outcome, ProcessOutcome::Signalled);
    EXPECT_EQ(ended.status, SIGKILL);
}

TEST_F(ProcessRunnerTest, DroppedHandleEndsItsChildAndWhatItStarted) {
    auto started = runner.start({"sh", "-c", "sleep 30 & echo $$ $!; wait"}, {.pipe_output = true});
    ASSERT_TRUE(started.child);
    std::string line;
    std::array<char, 64> buffer;
    // One read may bring only part of the line, so reading goes on to the newline. It must stop
    // there, because the shell then hangs and a further read would block. A read of no bytes means
    // the child ended early and fails the test.
    while (line.find('\n') == std::string::npos) {
        const auto read = started.child->read_output(buffer);
        ASSERT_GT(read.bytes, 0U);
        line.append(buffer.data(), read.bytes);
    }
    // Destroying the handle has to kill and reap the child before it returns, since the check on
    // the child below does not poll.
    started.child.reset();
    std::istringstream pids(line);
    pid_t child = 0, grandchild = 0;
    pids >> child >> grandchild;
    ASSERT_GT(grandchild, 0);
    EXPECT_EQ(::kill(child, 0), -1) << "the child must be killed and reaped";
    for (int i = 0; i < 500 && !process_ended(grandchild); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(process_ended(grandchild));
}

TEST_F(ProcessRunnerTest, StartAnswersWhyAProgramDidNotStart) {
    const auto missing = runner.start({"lk-no-such-program-anywhere"}, {.pipe_output = true});
    EXPECT_FALSE(missing.child);
    EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
    // An empty argument list has an error of its own, distinct from that of a program that was not
    // found.
    EXPECT_EQ(runner.start({}, {}).error, std::errc::invalid_argument);
}

TEST_F(ProcessRunnerTest, ChildMeantToDieWithUsStartsLikeAnyOther) {
    auto started = runner.start({"sh", "-c", "read line; echo \"$line\" $$; exit 3"},
                                {.pipe_output = true, .hold_input = true, .parent_death_signal = SIGTERM});
    ASSERT_TRUE(started.child) << started.error.message();
    // The shell blocks in its read because the input is held open, so it is still running here and
    // can end only by the kill.
    EXPECT_FALSE(started.child->try_wait());
    EXPECT_FALSE(started.child->kill());
    EXPECT_EQ(started.child->wait().status, SIGKILL);

    // Field 5 of the stat line is the process group. Splitting at spaces works because the command
    // name, sh, has none.
    auto echoed = runner.start({"sh", "-c", "cut -d' ' -f5 /proc/$$/stat; ls /proc/self/fd; trap; exit 5"},
                               {.pipe_output = true, .parent_death_signal = SIGINT});
    ASSERT_TRUE(echoed.child);
    const auto output = read_all(*echoed.child);
    const auto ended = echoed.child->wait();
    EXPECT_EQ(ended.outcome, ProcessOutcome::Exited);
    EXPECT_EQ(ended.status, 5);
    // In the handle's process group, which a kill ends whole; only the three standard streams (and ls's own
    // listing); no trap inherited.
    std::istringstream lines(output);
    std::uint32_t group = 0;
    lines >> group;
    EXPECT_EQ(group, echoed.child->id());
    // Everything after the group number is read as words. The descriptors 0, 1, 2 and the one ls
    // opens for the listing make four, so a leaked descriptor or a line printed by trap would
    // exceed the bound.
    std::vector<std::string> fds{std::istream_iterator<std::string>(lines), {}};
    EXPECT_LE(fds.size(), 4U) << output;

    // Signals reach the program, and its ending is the handle's.
    auto sleeper = runner.start({"sleep", "30"}, {.parent_death_signal = SIGINT});
    ASSERT_TRUE(sleeper.child);
    EXPECT_FALSE(sleeper.child->signal(SIGTERM));
    const auto signalled = sleeper.child->wait();
    EXPECT_EQ(signalled.outcome, ProcessOutcome::Signalled);
    EXPECT_EQ(signalled.status, SIGTERM);

    const auto missing = runner.start({"lk-no-such-program-anywhere"}, {.parent_death_signal = SIGINT});
    EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
}

TEST(ProcessRunnerDeathTest, ChildMeantToDieWithUsEndsWhenWeDie) {
    const auto pid_file = std::filesystem::path(::testing::TempDir()) / "lk-orphan-pid";
    std::filesystem::remove(pid_file);
    // A fresh process (threadsafe style re-runs this binary), which starts a long sleeper and dies at once.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Leaving through _Exit skips the destructors, so the handle does not kill the sleeper and
    // only the parent death signal can. The stream is a temporary and has written the pid out
    // before that. A failed start writes 0, which the check below rejects.
    EXPECT_EXIT(
        {
            auto started = system_process_runner().start({"sleep", "60"}, {.parent_death_signal = SIGTERM});
            std::ofstream(pid_file) << (started.child ? started.child->id() : 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
    pid_t orphan = 0;
    std::ifstream(pid_file) >> orphan;
    ASSERT_GT(orphan, 0);
    for (int i = 0; i < 500 && !process_ended(orphan); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(process_ended(orphan));
    if (!process_ended(orphan)) ::kill(orphan, SIGKILL);
    std::filesystem::remove(pid_file);
}

TEST(SendSignalTest, RefusesIdsThatReachAWholeGroup) {
    // Taken as a signed 32-bit pid, 0 means the caller's own group, 0x80000000 is negative and so
    // names a group, and 0xFFFFFFFF is -1, which means every process the caller may signal.
    for (const std::uint32_t id : {0U, 0x80000000U, 0xFFFFFFFFU}) {
        EXPECT_EQ(send_signal(id, 0), std::errc::invalid_argument) << id;
    }
    EXPECT_FALSE(send_signal(static_cast<std::uint32_t>(::getpid()), 0));
}

TEST(ProcessResultTest, TextAndDescription) {
    // The byte 0xFF is not valid UTF-8, so it becomes U+FFFD, whose encoding is EF BF BD.
    EXPECT_EQ(ProcessResult::exited(0, "ok \xff!").output_text(), "ok \xEF\xBF\xBD!");
    EXPECT_EQ(ProcessResult::exited(2).describe(), "exit status: 2");
    EXPECT_EQ(ProcessResult::signalled(SIGKILL).describe(), "signal: 9 (SIGKILL)");
    EXPECT_FALSE(ProcessResult::exited(0).produced_output());
    EXPECT_TRUE(ProcessResult::exited(0, "x").produced_output());
    // Output counts only together with exit code 0: neither success without text nor text from a
    // failed program is enough.
    EXPECT_FALSE(ProcessResult::exited(1, "x").produced_output());
}

}  // namespace
}  // namespace larkspurnote
