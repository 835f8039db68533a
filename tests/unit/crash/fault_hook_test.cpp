/*
 * Checks that a dying process leaves one crash report behind and still dies of the right signal.
 * Each fatal case runs in a death-test child, which starts logging in the fixture's folder,
 * installs the hook and then fails. The parent survives, reads the report back from the same
 * folder and compares it with what the child did. Logging has to start before the failure, because
 * without it no report is written.
 */
#include "crash/fault_hook.hpp"

#include "support/child_process.hpp"
#include "support/crash_test_support.hpp"
#include "support/sanitizers.hpp"
#include "logging/logging.hpp"

#include <signal.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <stdexcept>
#include <thread>

namespace larkspurnote {
namespace {

using testing::TempDir;
using testing::stored_crashes;

// A page nobody may touch: a real invalid access that no sanitizer flags before the hardware does.
class GuardPage {
public:
    // Every access to a PROT_NONE page faults, reads included, and the mapping stays reserved, so
    // nothing else can be placed at this address meanwhile.
    GuardPage() : address_(::mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~GuardPage() { ::munmap(address_, kSize); }
    // A copy would unmap the same page a second time.
    GuardPage(const GuardPage&) = delete;
    GuardPage& operator=(const GuardPage&) = delete;

    void* address() const { return address_; }
    // Volatile keeps the compiler from dropping a store whose value is never read.
    volatile int* pointer() const { return static_cast<volatile int*>(address_); }

private:
    static constexpr std::size_t kSize = 4096;
    void* address_;
};

void start_logging_and_hook(const std::filesystem::path& dir) {
    // Static, so that logging outlives this function and is still running when the caller's next
    // statement fails.
    static auto guard = std::make_unique<LoggingGuard>(init_logging(dir, "0.19.74"));
    // single_report() expects the log tail to end with this line, so nothing may be logged after
    // it.
    log_info("larkspurnote_lib", "[App] about to fail");
    install_crash_panic_hook();
}

// The sanitizers put their own fatal-signal handler first in line; the hook hands on to it, and it exits.
#if defined(LK_UNDER_ADDRESS_SANITIZER)
#define LK_EXPECT_KILLED_BY(statement, signal, stderr_pattern) EXPECT_DEATH(statement, "")
#else
// Here the exact signal and the stderr pattern are checked; an empty pattern matches any output.
// In the sanitizer branch both arguments are ignored and any failing exit will do.
#define LK_EXPECT_KILLED_BY(statement, signal, stderr_pattern) \
    EXPECT_EXIT(statement, ::testing::KilledBySignal(signal), stderr_pattern)
#endif

class FaultHookDeathTest : public ::testing::Test {
protected:
    // The one report the fault left, checked for what every native report carries.
    nlohmann::ordered_json single_report() {
        const auto crashes = stored_crashes(dir_.path());
        // googletest's ASSERT macros need a void function, so the count is checked softly and the
        // empty case returns early, before front() is called.
        EXPECT_EQ(crashes.size(), 1u);
        if (crashes.empty()) return {};
        const auto& crash = crashes.front();
        EXPECT_EQ(testing::file_mode(crash.path), 0600u);
        EXPECT_EQ(crash.text, crash.json.dump(2));
        EXPECT_EQ(testing::keys_of(crash.json), testing::kCrashKeys);
        EXPECT_EQ(crash.json["kind"], "native_panic");
        EXPECT_EQ(crash.json["app_version"], "0.19.74");
        // These keys must be present with a null value, since the key list is compared as a whole
        // above.
        EXPECT_TRUE(crash.json["exception_code_hex"].is_null());
        EXPECT_TRUE(crash.json["faulting_module"].is_null());
        EXPECT_TRUE(crash.json["os_build"].is_null());
        EXPECT_TRUE(std::string(crash.json["log_tail"]).ends_with(" INFO log [App] about to fail"));
        return crash.json;
    }

    TempDir dir_;
    testing::FastDeathTestStyle style_;
};

TEST_F(FaultHookDeathTest, InvalidMemoryAccessWritesAReportThenDiesOfTheSignal) {
    // Mapped before the child starts, so that parent and child share the address that the expected
    // message is built from.
    const GuardPage page;
    LK_EXPECT_KILLED_BY(
        {
            start_logging_and_hook(dir_.path());
            *page.pointer() = 1;
        },
        SIGSEGV, "");
    const auto report = single_report();
    EXPECT_EQ(report["panic_msg"],
              fmt::format("fatal signal SIGSEGV (invalid memory access) at address {}", page.address()));
    EXPECT_TRUE(report["location"].is_null());
    EXPECT_TRUE(report["backtrace"].is_null());  // capture is off by default
}

// The exception is thrown on a separate thread because googletest would catch one leaving the
// statement itself; from a thread it ends in std::terminate. The abort that follows must not add a
// second report.
TEST_F(FaultHookDeathTest, UncaughtExceptionWritesOneReportAndKeepsTheRuntimeMessage) {
    LK_EXPECT_KILLED_BY(
        {
            start_logging_and_hook(dir_.path());
            std::thread([] { throw std::out_of_range("clip index 7 out of range"); }).join();
        },
        SIGABRT, "terminate called after throwing an instance of 'std::out_of_range'");
    EXPECT_EQ(single_report()["panic_msg"], "clip index 7 out of range");
}

TEST_F(FaultHookDeathTest, NonTextPayloadIsNamedAsSuch) {
    LK_EXPECT_KILLED_BY(
        {
            start_logging_and_hook(dir_.path());
            std::thread([] { throw 42; }).join();
        },
        SIGABRT, "");
    EXPECT_EQ(single_report()["panic_msg"], "panic with non-string payload");
}

TEST_F(FaultHookDeathTest, PanicCarriesItsSourceLocationAndOptionalBacktrace) {
    LK_EXPECT_KILLED_BY(
        {
            ::setenv(kBacktraceVariable, "1", 1);
            start_logging_and_hook(dir_.path());
            panic("database pool poisoned");
        },
        SIGABRT, "panicked at .*fault_hook_test.cpp:[0-9]+:\ndatabase pool poisoned");
    const auto report = single_report();
    EXPECT_EQ(report["panic_msg"], "database pool poisoned");
    const std::string location = report["location"];
    EXPECT_TRUE(std::regex_match(location, std::regex(R"(.*/tests/unit/crash/fault_hook_test\.cpp:[0-9]+)"))) << location;
    ASSERT_TRUE(report["backtrace"].is_string());
    EXPECT_FALSE(std::string(report["backtrace"]).empty());
}

TEST_F(FaultHookDeathTest, AbortWithoutLoggingWritesNothingAndStillAborts) {
    LK_EXPECT_KILLED_BY(
        {
            install_crash_panic_hook();
            std::abort();
        },
        SIGABRT, "");
    EXPECT_TRUE(stored_crashes(dir_.path()).empty());
}

TEST_F(FaultHookDeathTest, InstallsOnlyOnce) {
    // Installing changes the whole process, so it happens in a child. The child exits with 1
    // unless the first call returns true and the second false.
    testing::run_in_child([] {
        if (!install_crash_panic_hook() || install_crash_panic_hook()) std::exit(1);
    });
}

}  // namespace
}  // namespace larkspurnote
