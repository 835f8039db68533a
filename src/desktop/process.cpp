#include "desktop/process.hpp"

#include "base/unique_fd.hpp"
#include "base/text.hpp"
#include "logging/logging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

extern char** environ;

namespace larkspurnote {
namespace {

constexpr std::string_view kDesktopProcessLog = "larkspurnote_lib::process";

using Clock = std::chrono::steady_clock;

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

// Both ends close on exec; the child gets its end through dup2 in the spawn actions, which clears the flag there.
std::optional<Pipe> make_pipe(std::error_code& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = last_os_error();
        return std::nullopt;
    }
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A posix_spawn parameter object, initialised and destroyed with its owner.
template <typename T, auto Init, auto Destroy>
class SpawnParameter {
public:
    SpawnParameter() { Init(&value_); }
    ~SpawnParameter() { Destroy(&value_); }
    SpawnParameter(const SpawnParameter&) = delete;
    SpawnParameter& operator=(const SpawnParameter&) = delete;
    T* get() { return &value_; }

private:
    T value_;
};
using SpawnActions =
    SpawnParameter<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init, ::posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnParameter<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// Where each standard stream of the child goes: a descriptor of ours, or /dev/null when it is -1.
struct ChildStreams {
    int stdin_fd = -1;
    int stdout_fd = -1;
};

// Starts argv[0] from PATH. The child gets no descriptor of ours beyond its three standard streams, a clean signal
// mask with default dispositions (our ignored SIGPIPE must not leak into it), and a process group of its own so a
// time-out can end whatever it started as well.
std::error_code spawn_child(const Argv& argv, ChildStreams streams, pid_t& pid) {
    if (argv.empty() || argv.front().empty()) return std::make_error_code(std::errc::invalid_argument);

    SpawnActions actions;
    auto* file_actions = actions.get();
    if (streams.stdin_fd >= 0) {
        ::posix_spawn_file_actions_adddup2(file_actions, streams.stdin_fd, STDIN_FILENO);
    } else {
        ::posix_spawn_file_actions_addopen(file_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (streams.stdout_fd >= 0) {
        ::posix_spawn_file_actions_adddup2(file_actions, streams.stdout_fd, STDOUT_FILENO);
    } else {
        ::posix_spawn_file_actions_addopen(file_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    ::posix_spawn_file_actions_addopen(file_actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(file_actions, STDERR_FILENO + 1);

    SpawnAttributes attributes;
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t all_signals;
    sigfillset(&all_signals);
    ::posix_spawnattr_setsigmask(attributes.get(), &empty_mask);
    ::posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
    ::posix_spawnattr_setpgroup(attributes.get(), 0);
    ::posix_spawnattr_setflags(attributes.get(),
                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> c_argv;
    c_argv.reserve(argv.size() + 1);
    for (const auto& arg : argv) c_argv.push_back(const_cast<char*>(arg.c_str()));
    c_argv.push_back(nullptr);

    const int rc = ::posix_spawnp(&pid, c_argv.front(), file_actions, attributes.get(), c_argv.data(), environ);
    return rc == 0 ? std::error_code{} : std::error_code(rc, std::generic_category());
}

ProcessResult wait_failed(std::error_code error, std::string output = {}) {
    ProcessResult result;
    result.outcome = ProcessResult::Outcome::WaitFailed;
    result.error = error;
    result.output = std::move(output);
    return result;
}

ProcessResult ended_with(int wait_status, std::string output) {
    if (WIFSIGNALED(wait_status)) {
        auto result = ProcessResult::signalled(WTERMSIG(wait_status));
        result.output = std::move(output);
        return result;
    }
    return ProcessResult::exited(WEXITSTATUS(wait_status), std::move(output));
}

// Blocks until the child is gone and answers how it ended. Only ever called for pids we spawned ourselves.
ProcessResult reap(pid_t pid, std::string output) {
    int wait_status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid, &wait_status, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return wait_failed(last_os_error(), std::move(output));
    return ended_with(wait_status, std::move(output));
}

// Where execve finds argv[0]: the name itself when it holds a slash, else the first executable file of that name
// on PATH. Looked up before the fork, as the forked child may only make async-signal-safe calls.
std::optional<std::string> program_path(const std::string& name, std::error_code& error) {
    if (name.find('/') != std::string::npos) return name;
    const char* path_env = std::getenv("PATH");
    const std::string_view search = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    std::size_t begin = 0;
    for (;;) {
        const auto end = std::min(search.find(':', begin), search.size());
        std::string dir(search.substr(begin, end - begin));
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
        } else if (errno == EACCES) {
            error = last_os_error();
        }
        if (end == search.size()) return std::nullopt;
        begin = end + 1;
    }
}

// The kernel sends a parent-death signal when the *thread* that forked the child ends, not the process. So children
// that must die with us are forked on this one thread, which waits for work until the process ends.
class LifelongForker {
public:
    static LifelongForker& instance() {
        static LifelongForker forker;
        return forker;
    }

    std::error_code fork_exec(const Argv& argv, ChildStreams streams, int death_signal, pid_t& pid) {
        std::packaged_task<std::error_code()> task(
            [&] { return fork_exec_here(argv, streams, death_signal, ::getpid(), pid); });
        auto done = task.get_future();
        {
            std::lock_guard lock(queue_->mutex);
            queue_->tasks.push_back(std::move(task));
        }
        queue_->ready.notify_one();
        return done.get();
    }

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::packaged_task<std::error_code()>> tasks;
    };

    // The thread keeps its own share of the queue, so the queue outlives this object's destruction at exit.
    LifelongForker() : queue_(std::make_shared<Queue>()) {
        std::thread([queue = queue_] {
            ::pthread_setname_np(::pthread_self(), "proc-forker");
            for (;;) {
                std::unique_lock lock(queue->mutex);
                queue->ready.wait(lock, [&] { return !queue->tasks.empty(); });
                auto task = std::move(queue->tasks.front());
                queue->tasks.pop_front();
                lock.unlock();
                task();
            }
        }).detach();
    }

    // Between fork and exec only async-signal-safe calls: everything the children need is prepared before the fork.
    static std::error_code fork_exec_here(const Argv& argv, ChildStreams streams, int death_signal, pid_t parent,
                                          pid_t& pid) {
        std::error_code error;
        const auto path = program_path(argv.front(), error);
        if (!path) return error;
        std::vector<char*> c_argv;
        c_argv.reserve(argv.size() + 1);
        for (const auto& arg : argv) c_argv.push_back(const_cast<char*>(arg.c_str()));
        c_argv.push_back(nullptr);
        // The exec failure's errno comes back through this pipe; a successful exec closes it empty.
        auto report = make_pipe(error);
        if (!report) return error;

        const pid_t middle = ::fork();
        if (middle < 0) return last_os_error();
        if (middle == 0) run_middle(path->c_str(), c_argv.data(), streams, death_signal, parent, report->write_end.get());

        report->write_end.reset();
        int failure = 0;
        ssize_t n;
        do {
            n = ::read(report->read_end.get(), &failure, sizeof failure);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof failure)) {
            reap(middle, {});
            return {failure, std::generic_category()};
        }
        pid = middle;
        return {};
    }

    static void report_and_exit(int report_fd) {
        const int failure = errno;
        [[maybe_unused]] auto written = ::write(report_fd, &failure, sizeof failure);
        ::_exit(127);
    }

    static void default_signal_dispositions() {
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        for (int number = 1; number < NSIG; ++number) ::sigaction(number, &default_action, nullptr);
    }

    // The kernel sends a parent-death signal again each time the child passes to another thread of a dying process,
    // and a recorder that gets SIGINT four times quits without finishing its file. So the program's parent is a
    // middle process with one thread: it dies with us (SIGKILL, any number of times), the program then gets its
    // signal exactly once. Until then the middle hands the signals it gets on to the program and, when the program
    // ends, ends the same way, so the handle sees the program's ending. Both share one process group, which a kill
    // ends whole.
    [[noreturn]] static void run_middle(const char* path, char* const* c_argv, ChildStreams streams, int death_signal,
                                        pid_t parent, int report_fd) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);
        default_signal_dispositions();
        sigset_t relayed;
        sigemptyset(&relayed);
        for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGCHLD}) {
            sigaddset(&relayed, number);
        }
        ::sigprocmask(SIG_SETMASK, &relayed, nullptr);
        const pid_t self = ::getpid();

        const pid_t program = ::fork();
        if (program < 0) report_and_exit(report_fd);
        if (program == 0) {
            if (::prctl(PR_SET_PDEATHSIG, death_signal) != 0 || ::getppid() != self) ::_exit(127);
            sigset_t empty_mask;
            sigemptyset(&empty_mask);
            ::sigprocmask(SIG_SETMASK, &empty_mask, nullptr);
            const auto redirect = [](int fd, int target, int null_flags) {
                if (fd < 0) fd = ::open("/dev/null", null_flags);
                return fd >= 0 && ::dup2(fd, target) >= 0;
            };
            if (!redirect(streams.stdin_fd, STDIN_FILENO, O_RDONLY) ||
                !redirect(streams.stdout_fd, STDOUT_FILENO, O_WRONLY) || !redirect(-1, STDERR_FILENO, O_WRONLY)) {
                report_and_exit(report_fd);
            }
            if (report_fd > STDERR_FILENO + 1) {
                ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(report_fd) - 1, 0);
            }
            ::close_range(static_cast<unsigned>(report_fd) + 1, ~0U, 0);
            ::execve(path, c_argv, environ);
            report_and_exit(report_fd);
        }

        // Nothing of ours stays open here: the pipes must end when the program's ends do.
        ::close_range(0, ~0U, 0);
        for (;;) {
            siginfo_t info{};
            const int number = ::sigwaitinfo(&relayed, &info);
            if (number < 0) continue;
            if (number != SIGCHLD) {
                ::kill(program, number);
                continue;
            }
            int status = 0;
            if (::waitpid(program, &status, WNOHANG) != program) continue;
            if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
            const int ended_by = WTERMSIG(status);
            sigset_t empty_mask;
            sigemptyset(&empty_mask);
            ::sigprocmask(SIG_SETMASK, &empty_mask, nullptr);
            ::kill(self, ended_by);
            ::_exit(128 + ended_by);
        }
    }

    std::shared_ptr<Queue> queue_;
};

// Whether the child has ended, without reaping it: its output may still sit in the pipe.
bool has_exited(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// Readable once the child has exited; close-on-exec. (Called through syscall: this libc's header for it does not
// declare C linkage.)
UniqueFd open_exit_fd(pid_t pid) { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

std::error_code kill_child_and_group(pid_t pid) {
    if (::kill(-pid, SIGKILL) == 0 || ::kill(pid, SIGKILL) == 0) return {};
    return last_os_error();
}

enum class PipeState { Open, Ended, OverLimit };

// Reads what is available right now, never more than one byte past the limit.
PipeState read_available(int fd, std::string& output, std::size_t limit) {
    std::array<char, 65536> buffer;
    for (;;) {
        if (output.size() > limit) return PipeState::OverLimit;
        const std::size_t below_limit = limit - output.size();
        const std::size_t room = below_limit < buffer.size() ? below_limit + 1 : buffer.size();
        const ssize_t n = ::read(fd, buffer.data(), room);
        if (n > 0) {
            output.append(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN ? PipeState::Open : PipeState::Ended;
    }
}

// Ends a child whose output passed the limit; what it wrote beyond the first limit + 1 bytes is never read.
ProcessResult stop_for_output(pid_t pid, std::string output) {
    kill_child_and_group(pid);
    auto reaped = reap(pid, std::move(output));
    if (reaped.outcome == ProcessResult::Outcome::WaitFailed) return reaped;
    return ProcessResult::too_much_output(std::move(reaped.output));
}

// How often the kernel has woken the child after it blocked: a child that waits for data it is gathering (a
// selection transfer in pieces) writes nothing but is woken for each piece. -1 when it cannot be read.
long wake_count(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    constexpr std::string_view kField = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(kField)) return std::stol(line.substr(kField.size()));
    }
    return -1;
}

// The silence limit of a streamed read: any output or wake-up of the child since the last check is progress.
class SilenceWatch {
public:
    SilenceWatch(pid_t pid, std::optional<std::chrono::milliseconds> silence)
        : pid_(pid), silence_(silence), wakes_(silence ? wake_count(pid) : -1) {
        if (silence_) check_at_ = Clock::now() + *silence_;
    }

    bool active() const { return silence_.has_value(); }
    Clock::time_point check_at() const { return check_at_; }
    void output_read() {
        if (silence_) check_at_ = Clock::now() + *silence_;
    }
    // Called once check_at() has passed: false when the child made no progress since the last check.
    bool progressed() {
        const long wakes = wake_count(pid_);
        const bool woken = wakes >= 0 && wakes != wakes_;
        wakes_ = wakes;
        if (woken) check_at_ = Clock::now() + *silence_;
        return woken;
    }

private:
    pid_t pid_;
    std::optional<std::chrono::milliseconds> silence_;
    long wakes_ = -1;
    Clock::time_point check_at_{};
};

// Feeds the child's input, collects its output and waits for it to end, all before the deadline. The wait ends
// when the child itself has exited: descendants that keep a copy of its output pipe do not hold it open.
ProcessResult supervise(const Argv& argv, pid_t pid, UniqueFd input_fd, std::string_view input, UniqueFd output_fd,
                        std::chrono::milliseconds limit, std::size_t output_limit,
                        std::optional<std::chrono::milliseconds> silence) {
    const auto deadline = Clock::now() + limit;
    SilenceWatch silence_watch(pid, silence);
    // Without it (kernels before 5.3) the loop looks at the child again every few ms.
    UniqueFd exit_fd = open_exit_fd(pid);
    std::string output;
    std::size_t written = 0;
    if (input_fd.valid()) set_nonblocking(input_fd.get());
    if (output_fd.valid()) set_nonblocking(output_fd.get());

    for (;;) {
        if (has_exited(pid)) {
            if (output_fd.valid() && read_available(output_fd.get(), output, output_limit) == PipeState::OverLimit) {
                return stop_for_output(pid, std::move(output));
            }
            return reap(pid, std::move(output));
        }
        if (input_fd.valid() && written == input.size()) input_fd.reset();  // end of input for the child

        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            kill_child_and_group(pid);
            log_warn(kDesktopProcessLog, "[Process] {} did not finish within {} ms and was killed", argv.front(),
                     limit.count());
            auto reaped = reap(pid, std::move(output));
            if (reaped.outcome == ProcessResult::Outcome::WaitFailed) return reaped;
            return ProcessResult::timed_out(std::move(reaped.output));
        }
        if (silence_watch.active() && Clock::now() >= silence_watch.check_at() && !silence_watch.progressed()) {
            kill_child_and_group(pid);
            log_warn(kDesktopProcessLog, "[Process] {} made no progress for {} ms and was killed", argv.front(),
                     silence->count());
            auto reaped = reap(pid, std::move(output));
            if (reaped.outcome == ProcessResult::Outcome::WaitFailed) return reaped;
            return ProcessResult::stalled(std::move(reaped.output));
        }

        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        const auto watch = [&](const UniqueFd& fd, short events) -> pollfd* {
            if (!fd.valid()) return nullptr;
            fds[count] = pollfd{fd.get(), events, 0};
            return &fds[count++];
        };
        pollfd* input_poll = watch(input_fd, POLLOUT);
        pollfd* output_poll = watch(output_fd, POLLIN);
        watch(exit_fd, POLLIN);
        long wait_ms = std::min<long>(remaining.count(), exit_fd.valid() ? INT_MAX : 10);
        if (silence_watch.active()) {
            const auto to_check = std::chrono::ceil<std::chrono::milliseconds>(silence_watch.check_at() - Clock::now());
            wait_ms = std::clamp<long>(to_check.count(), 0, wait_ms);
        }
        if (::poll(fds.data(), count, static_cast<int>(wait_ms)) < 0 && errno != EINTR) {
            const auto error = last_os_error();
            kill_child_and_group(pid);
            auto reaped = reap(pid, std::move(output));
            reaped.outcome = ProcessResult::Outcome::WaitFailed;
            reaped.error = error;
            return reaped;
        }

        if (input_poll && input_poll->revents != 0) {
            const ssize_t n = ::write(input_fd.get(), input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                input_fd.reset();  // the child closed its input (EPIPE): it has read all it wants
            }
        }
        if (output_poll && output_poll->revents != 0) {
            const auto before = output.size();
            const auto state = read_available(output_fd.get(), output, output_limit);
            if (state == PipeState::OverLimit) return stop_for_output(pid, std::move(output));
            if (output.size() != before) silence_watch.output_read();
            if (state == PipeState::Ended) output_fd.reset();
        }
    }
}

// Starts the child with a pipe into its standard input when `input` is given and one out of its standard output
// when `capture` is set, every other standard stream on /dev/null, and supervises it to its end.
ProcessResult run_child(const Argv& argv, std::optional<std::string_view> input, bool capture,
                        std::chrono::milliseconds limit, std::size_t output_limit = kUnlimitedOutput,
                        std::optional<std::chrono::milliseconds> silence = std::nullopt) {
    std::error_code error;
    std::optional<Pipe> in;
    std::optional<Pipe> out;
    if (input && !(in = make_pipe(error))) return ProcessResult::not_started(error);
    if (capture && !(out = make_pipe(error))) return ProcessResult::not_started(error);
    pid_t pid = 0;
    error = spawn_child(argv, {in ? in->read_end.get() : -1, out ? out->write_end.get() : -1}, pid);
    // Only the child may hold these ends, or the pipes would never report their end.
    if (in) in->read_end.reset();
    if (out) out->write_end.reset();
    if (error) return ProcessResult::not_started(error);
    return supervise(argv, pid, in ? std::move(in->write_end) : UniqueFd(), input.value_or(""),
                     out ? std::move(out->read_end) : UniqueFd(), limit, output_limit, silence);
}

// The id stays ours until the child is reaped, and it is reaped only under the lock: a signal sent under the lock
// can never reach a process that reused the id.
class PosixChildProcess final : public ChildProcess {
public:
    PosixChildProcess(pid_t pid, UniqueFd output, UniqueFd input)
        : pid_(pid), output_(std::move(output)), input_(std::move(input)) {}
    PosixChildProcess(const PosixChildProcess&) = delete;
    PosixChildProcess& operator=(const PosixChildProcess&) = delete;

    ~PosixChildProcess() override {
        if (try_wait()) return;
        kill();
        wait();
    }

    std::uint32_t id() const override { return static_cast<std::uint32_t>(pid_); }

    Read read_output(std::span<char> buffer) override {
        if (!output_.valid() || buffer.empty()) return {};
        for (;;) {
            const ssize_t n = ::read(output_.get(), buffer.data(), buffer.size());
            if (n >= 0) return {static_cast<std::size_t>(n), {}};
            if (errno != EINTR) return {0, last_os_error()};
        }
    }

    std::optional<ProcessResult> try_wait() override {
        std::lock_guard lock(mutex_);
        return reap_if_ended(lock);
    }

    ProcessResult wait() override {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (result_) return *result_;
            }
            // Waits for the end without reaping, so the lock is free for signals meanwhile.
            siginfo_t info{};
            const int rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
            if (rc < 0 && errno == EINTR) continue;
            const auto error = rc < 0 ? last_os_error() : std::error_code{};
            std::lock_guard lock(mutex_);
            if (auto result = reap_if_ended(lock)) return *result;
            if (error) {
                result_ = wait_failed(error);
                input_.reset();
                return *result_;
            }
        }
    }

    std::error_code signal(int number) override {
        std::lock_guard lock(mutex_);
        if (result_) return std::make_error_code(std::errc::no_such_process);
        return ::kill(pid_, number) == 0 ? std::error_code{} : last_os_error();
    }

    std::error_code kill() override {
        std::lock_guard lock(mutex_);
        if (result_) return std::make_error_code(std::errc::no_such_process);
        return kill_child_and_group(pid_);
    }

private:
    std::optional<ProcessResult> reap_if_ended(std::lock_guard<std::mutex>&) {
        if (result_) return result_;
        int wait_status = 0;
        pid_t rc;
        do {
            rc = ::waitpid(pid_, &wait_status, WNOHANG);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) return std::nullopt;
        result_ = rc < 0 ? wait_failed(last_os_error()) : ended_with(wait_status, {});
        input_.reset();
        return result_;
    }

    const pid_t pid_;
    const UniqueFd output_;
    std::mutex mutex_;
    UniqueFd input_;
    std::optional<ProcessResult> result_;
};

class PosixProcessRunner final : public ProcessRunner {
public:
    ProcessResult capture_output(const Argv& argv, std::chrono::milliseconds limit,
                                 std::size_t output_limit) override {
        return run_child(argv, std::nullopt, true, limit, output_limit);
    }

    ProcessResult stream_output(const Argv& argv, std::chrono::milliseconds silence, std::chrono::milliseconds limit,
                                std::size_t output_limit) override {
        return run_child(argv, std::nullopt, true, limit, output_limit, silence);
    }

    ProcessResult feed_input(const Argv& argv, std::string_view input, std::chrono::milliseconds limit) override {
        return run_child(argv, input, false, limit);
    }

    ProcessResult run_silent(const Argv& argv, std::chrono::milliseconds limit) override {
        return run_child(argv, std::nullopt, false, limit);
    }

    std::error_code spawn_detached(const Argv& argv) override {
        pid_t pid = 0;
        if (auto error = spawn_child(argv, ChildStreams{}, pid)) return error;
        try {
            std::thread([pid] {
                ::pthread_setname_np(::pthread_self(), "proc-reaper");
                reap(pid, {});
            }).detach();
        } catch (const std::system_error& e) {
            // Without a thread to wait for it the child would stay a zombie: end it now instead.
            kill_child_and_group(pid);
            reap(pid, {});
            return e.code();
        }
        return {};
    }

    StartedChild start(const Argv& argv, ChildOptions options) override {
        std::error_code error;
        std::optional<Pipe> in;
        std::optional<Pipe> out;
        if (options.hold_input && !(in = make_pipe(error))) return {nullptr, error};
        if (options.pipe_output && !(out = make_pipe(error))) return {nullptr, error};
        pid_t pid = 0;
        const ChildStreams streams{in ? in->read_end.get() : -1, out ? out->write_end.get() : -1};
        if (options.parent_death_signal == 0) {
            error = spawn_child(argv, streams, pid);
        } else if (argv.empty() || argv.front().empty()) {
            error = std::make_error_code(std::errc::invalid_argument);
        } else {
            error = LifelongForker::instance().fork_exec(argv, streams, options.parent_death_signal, pid);
        }
        // Only the child may hold these ends, or its output would never report its end.
        if (in) in->read_end.reset();
        if (out) out->write_end.reset();
        if (error) return {nullptr, error};
        return {std::make_unique<PosixChildProcess>(pid, out ? std::move(out->read_end) : UniqueFd(),
                                                    in ? std::move(in->write_end) : UniqueFd()),
                {}};
    }
};

}  // namespace

ProcessResult ProcessResult::not_started(std::error_code error) {
    ProcessResult result;
    result.outcome = Outcome::NotStarted;
    result.error = error;
    return result;
}

ProcessResult ProcessResult::exited(int status, std::string output) {
    ProcessResult result;
    result.outcome = Outcome::Exited;
    result.status = status;
    result.output = std::move(output);
    return result;
}

ProcessResult ProcessResult::signalled(int signal) {
    ProcessResult result;
    result.outcome = Outcome::Signalled;
    result.status = signal;
    return result;
}

ProcessResult ProcessResult::timed_out(std::string output) {
    ProcessResult result;
    result.outcome = Outcome::TimedOut;
    result.output = std::move(output);
    return result;
}

ProcessResult ProcessResult::stalled(std::string output) {
    ProcessResult result;
    result.outcome = Outcome::Stalled;
    result.output = std::move(output);
    return result;
}

ProcessResult ProcessResult::too_much_output(std::string output) {
    ProcessResult result;
    result.outcome = Outcome::TooMuchOutput;
    result.output = std::move(output);
    return result;
}

std::string ProcessResult::output_text() const {
    return repair_utf8(output);
}

std::string ProcessResult::describe() const {
    switch (outcome) {
        case Outcome::NotStarted:
        case Outcome::WaitFailed:
            return error.message();
        case Outcome::Exited:
            return "exit status: " + std::to_string(status);
        case Outcome::Signalled: {
            const char* name = ::sigabbrev_np(status);
            return "signal: " + std::to_string(status) + (name ? std::string(" (SIG") + name + ")" : std::string());
        }
        case Outcome::TimedOut:
            return "did not finish within its time limit and was killed";
        case Outcome::TooMuchOutput:
            return "wrote more than its output limit and was killed";
        case Outcome::Stalled:
            return "made no progress within its silence limit and was killed";
    }
    return {};
}

ProcessRunner& system_process_runner() {
    static PosixProcessRunner runner;
    return runner;
}

std::error_code send_signal(std::uint32_t process_id, int number) {
    if (process_id == 0 || process_id > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    return ::kill(static_cast<pid_t>(process_id), number) == 0 ? std::error_code{} : last_os_error();
}

void ignore_broken_pipe_signal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace larkspurnote
