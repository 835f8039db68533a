#pragma once
// The process-wide fault hook. A panic is a fault the program cannot recover from:
//   - a fatal signal: SIGSEGV, SIGBUS, SIGFPE, SIGILL, or SIGABRT (abort(), a failed assert());
//   - std::terminate: an exception nobody caught, one thrown out of a noexcept function or a thread;
//   - an explicit panic() where carrying on would corrupt data.
// Each writes one crash report and then hands the fault on to whatever handled it before (the runtime's own
// message on standard error, the default signal action), so the process still ends the way it would have.
#include <source_location>
#include <string_view>

namespace larkspurnote {

// Set LARKSPURNOTE_BACKTRACE=1 to capture the faulting thread's stack into reports; off by default.
inline constexpr const char* kBacktraceVariable = "LARKSPURNOTE_BACKTRACE";

// Installs crash_panic_hook for the signals and std::terminate, at most once per process. Returns whether this
// call installed it. The signal handler runs on an alternate stack so a stack overflow can still be reported on
// the installing thread.
bool install_crash_panic_hook();

// Ends the process as a panic: the report carries the message and the caller's file and line.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace larkspurnote
