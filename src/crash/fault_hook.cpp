#include "crash/fault_hook.hpp"

#include "crash/report.hpp"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace larkspurnote {

namespace {

struct FatalSignal {
    int number;
    const char* name;
    const char* meaning;
};

constexpr std::array<FatalSignal, 5> kFatalSignals{{
    {SIGSEGV, "SIGSEGV", "invalid memory access"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGFPE, "SIGFPE", "arithmetic fault"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGABRT, "SIGABRT", "abort"},
}};

// The report is written with ordinary library calls; should one of them hang (a lock held by the faulting code),
// the alarm's default action still ends the process.
constexpr unsigned kReportTimeoutSeconds = 10;
constexpr std::size_t kMaxBacktraceFrames = 64;

std::atomic<bool> g_installed{false};
bool g_capture_backtrace = false;
std::array<struct sigaction, kFatalSignals.size()> g_previous_actions{};
std::terminate_handler g_previous_terminate = nullptr;
alignas(16) std::array<std::byte, 64 * 1024> g_alternate_stack;

// A fault reported once on a thread is not reported again when its handling raises the next one
// (std::terminate -> abort -> SIGABRT, panic -> abort -> SIGABRT).
constinit thread_local bool t_fault_reported = false;

std::optional<std::string> capture_backtrace() {
    if (!g_capture_backtrace) return std::nullopt;
    std::array<void*, kMaxBacktraceFrames> frames{};
    const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames.data(), count), &std::free);
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += fmt::format("{:>3}: {}\n", i, symbols ? symbols.get()[i] : fmt::format("{}", frames[i]));
    }
    return text;
}

void report_fault(std::string message, std::optional<std::string> location) {
    if (std::exchange(t_fault_reported, true)) return;
    // Errors are ignored: the fault goes on to its previous handler either way.
    (void)write_crash_report(make_crash_record(std::string(kNativeCrashKind), std::move(message),
                                               std::move(location), capture_backtrace()));
}

std::string current_exception_text() {
    const auto exception = std::current_exception();
    if (!exception) return "std::terminate called without an active exception";
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "panic with non-string payload";
    }
}

void on_terminate() {
    report_fault(current_exception_text(), std::nullopt);
    if (g_previous_terminate != nullptr) g_previous_terminate();
    std::abort();
}

void on_fatal_signal(int number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    std::size_t index = 0;
    while (index + 1 < kFatalSignals.size() && kFatalSignals[index].number != number) ++index;
    const auto& signal = kFatalSignals[index];

    if (!t_fault_reported) {
        ::alarm(kReportTimeoutSeconds);
        const bool has_address = number != SIGABRT && info != nullptr;
        report_fault(has_address ? fmt::format("fatal signal {} ({}) at address {}", signal.name, signal.meaning,
                                               info->si_addr)
                                 : fmt::format("fatal signal {} ({})", signal.name, signal.meaning),
                     std::nullopt);
    }

    // Hand on: with the previous action back in place, a hardware fault repeats when this handler returns and a
    // sent signal (abort, kill) is raised again; either way the previous handler sees it.
    ::sigaction(number, &g_previous_actions[index], nullptr);
    if (info == nullptr || info->si_code <= 0) ::raise(number);
    errno = saved_errno;
}

}  // namespace

bool install_crash_panic_hook() {
    if (g_installed.exchange(true)) return false;

    const char* backtrace_switch = std::getenv(kBacktraceVariable);
    g_capture_backtrace = backtrace_switch != nullptr && std::string_view(backtrace_switch) != "0" &&
                          !std::string_view(backtrace_switch).empty();
    if (g_capture_backtrace) {
        // The first call loads the unwinder; doing it now keeps that allocation out of the signal handler.
        std::array<void*, 1> frame{};
        ::backtrace(frame.data(), 1);
    }

    stack_t alternate{};
    alternate.ss_sp = g_alternate_stack.data();
    alternate.ss_size = g_alternate_stack.size();
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        ::sigaction(kFatalSignals[i].number, &action, &g_previous_actions[i]);
    }
    g_previous_terminate = std::set_terminate(on_terminate);
    return true;
}

void panic(std::string_view message, std::source_location where) {
    const auto location = fmt::format("{}:{}", where.file_name(), where.line());
    if (g_installed.load()) report_fault(std::string(message), location);
    fmt::print(stderr, "panicked at {}:\n{}\n", location, message);
    std::abort();
}

}  // namespace larkspurnote
