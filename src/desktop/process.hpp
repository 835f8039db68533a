#pragma once
// Every external program the application runs goes through a ProcessRunner: an argument vector (never a shell),
// the program looked up on PATH, every wait bounded by a time limit and every captured output by a size limit, past
// either of which the child is killed.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace larkspurnote {

using Argv = std::vector<std::string>;

// The limit for quick desktop programs that answer a question: clipboard reads through xclip, xdotool queries.
inline constexpr std::chrono::milliseconds kQueryTimeLimit{2000};
// A transfer of unknown length (a large clipboard image) may take long while it moves; one that has made no progress
// for kTransferSilenceLimit has stopped, and kTransferTimeLimit bounds even one that crawls.
inline constexpr std::chrono::milliseconds kTransferSilenceLimit{2000};
inline constexpr std::chrono::milliseconds kTransferTimeLimit{60000};
// For programs whose answer is small by nature (a window title, a settings value): their output is kept whole.
inline constexpr std::size_t kUnlimitedOutput = std::numeric_limits<std::size_t>::max();

struct ProcessResult {
    enum class Outcome {
        NotStarted,  // the program could not be started (`error` says why)
        Exited,      // it exited on its own with `status`
        Signalled,   // a signal (number in `status`) ended it
        TimedOut,    // it outlived its limit and was killed
        TooMuchOutput,  // it wrote more than the capture's size limit and was killed
        WaitFailed,  // waiting for it failed (`error` says why)
        Stalled,     // it made no progress for the silence limit of a streamed read and was killed
    };

    Outcome outcome = Outcome::NotStarted;
    int status = 0;
    std::error_code error;
    std::string output;  // captured standard output, raw bytes (also what came before a kill)

    static ProcessResult not_started(std::error_code error);
    static ProcessResult exited(int status, std::string output = {});
    static ProcessResult signalled(int signal);
    static ProcessResult timed_out(std::string output = {});
    static ProcessResult too_much_output(std::string output);
    static ProcessResult stalled(std::string output = {});

    bool started() const { return outcome != Outcome::NotStarted; }
    bool succeeded() const { return outcome == Outcome::Exited && status == 0; }
    // A read succeeds only when the program exited with 0 and wrote at least one byte.
    bool produced_output() const { return succeeded() && !output.empty(); }
    // The output as UTF-8, each invalid sequence replaced by U+FFFD.
    std::string output_text() const;
    // How it ended, as a person reads it: "exit status: 1", "signal: 9 (SIGKILL)", the system's start error...
    std::string describe() const;
};

// A program that runs beside us until it ends or is ended: a monitor that streams what it sees, a recorder that runs
// until told to stop. The handle reaps the child exactly once; a handle dropped while its child still runs kills the
// child (and whatever it started) and reaps it, so no child outlives its handle or stays a zombie. Every method may
// be called from any thread; a blocked read or wait does not keep another thread from signalling the child.
class ChildProcess {
public:
    struct Read {
        std::size_t bytes = 0;  // 0 with no error: the child's output has ended
        std::error_code error;
    };

    virtual ~ChildProcess() = default;

    virtual std::uint32_t id() const = 0;
    // Blocks until the child writes, its output ends or the read fails; an interrupted read is retried. A child
    // started without an output pipe has no output: its read ends at once.
    virtual Read read_output(std::span<char> buffer) = 0;
    // How the child ended (it is then reaped), or none while it still runs. Never blocks.
    virtual std::optional<ProcessResult> try_wait() = 0;
    // Blocks until the child has ended and answers how (it is then reaped).
    virtual ProcessResult wait() = 0;
    // Sends the signal to the child alone. A child already reaped is not signalled: no such process.
    virtual std::error_code signal(int number) = 0;
    // SIGKILL to the child and its process group. A child already reaped is not signalled: no such process.
    virtual std::error_code kill() = 0;
};

struct ChildOptions {
    bool pipe_output = false;  // standard output readable through read_output; otherwise /dev/null
    // Standard input a pipe that is never written and stays open until the child is reaped, for a program that
    // ends when its input does; otherwise /dev/null.
    bool hold_input = false;
    // Sent to the child when this process dies, however it dies (0: none), for a program that must never outlive
    // it: a recorder still filling the disk, a monitor still reading input.
    int parent_death_signal = 0;
};

struct StartedChild {
    std::unique_ptr<ChildProcess> child;  // none when the program could not be started
    std::error_code error;                // why it could not
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Standard input from /dev/null, standard output captured, standard error discarded. A child that writes more
    // than output_limit bytes is killed as soon as it has, with what it started (TooMuchOutput, holding the first
    // output_limit + 1 bytes): reading a huge or endless output costs no more memory than the limit.
    virtual ProcessResult capture_output(const Argv& argv, std::chrono::milliseconds limit,
                                         std::size_t output_limit) = 0;

    // capture_output for a transfer whose length is not known: the child is killed when it has made no progress for
    // `silence` (Stalled) or outlives `limit` (TimedOut). Progress is output read, or the child still being woken
    // while it writes nothing: a program may gather a whole transfer before it writes any of it. A runner that cannot
    // watch for progress applies `limit` alone.
    virtual ProcessResult stream_output(const Argv& argv, std::chrono::milliseconds silence,
                                        std::chrono::milliseconds limit, std::size_t output_limit) {
        (void)silence;
        return capture_output(argv, limit, output_limit);
    }

    // Standard input is a pipe that receives `input` and is then closed; standard output and error go to
    // /dev/null, so a background child the program leaves behind (xclip staying on as the selection owner)
    // cannot hold the wait open through an inherited descriptor. A child that stops reading early is not an error.
    virtual ProcessResult feed_input(const Argv& argv, std::string_view input, std::chrono::milliseconds limit) = 0;

    // All three standard streams on /dev/null.
    virtual ProcessResult run_silent(const Argv& argv, std::chrono::milliseconds limit) = 0;

    // Starts the program with its standard streams on /dev/null and returns at once; the child is reaped in the
    // background so it never lingers as a zombie. Answers the start error, empty when it started.
    virtual std::error_code spawn_detached(const Argv& argv) = 0;

    // Starts the program and hands it over; standard error goes to /dev/null. The child has a process group of its
    // own. A runner that cannot keep children answers "function not supported".
    virtual StartedChild start(const Argv& argv, ChildOptions options) {
        (void)argv;
        (void)options;
        return {nullptr, std::make_error_code(std::errc::function_not_supported)};
    }
};

// Sends a signal to the process with that id. Ids that would reach more than one process (0, or ones that read as
// negative) are refused with "invalid argument".
std::error_code send_signal(std::uint32_t process_id, int number);

// The runner that starts real programs (posix_spawn). Stateless; shared by the whole process.
ProcessRunner& system_process_runner();

// A write into a pipe whose reader has gone must fail with EPIPE instead of ending the process.
// Called once, first thing at start-up; children get the default disposition back.
void ignore_broken_pipe_signal();

}  // namespace larkspurnote
