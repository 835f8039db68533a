#pragma once
// Crash reports: one small JSON file per fault in <log folder>/crashes, written for native faults by the fault
// hook and for page errors by the record_frontend_crash command.
#include "base/status.hpp"
#include "logging/format.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

// The kind of every native fault; pages send "frontend_uncaught" or "frontend_unhandled_rejection".
inline constexpr std::string_view kNativeCrashKind = "native_panic";

inline constexpr std::size_t kCrashMessageLimit = 4096;
inline constexpr std::size_t kCrashLocationLimit = 256;
inline constexpr std::size_t kCrashBacktraceLimit = 8192;

struct CrashRecord {
    std::string kind;
    std::string timestamp;
    std::string app_version;
    std::string os;
    std::string arch;
    std::string panic_msg;
    std::optional<std::string> location;
    std::optional<std::string> backtrace;
    std::optional<std::string> log_tail;
    // Filled only by builds for other desktop systems; written as null here and accepted when read back.
    std::optional<std::string> exception_code_hex;
    std::optional<std::string> faulting_module;
    std::optional<std::string> os_build;

    bool operator==(const CrashRecord&) const = default;
};

// The report's JSON object, keys in their stored order.
nlohmann::ordered_json crash_record_to_json(const CrashRecord& record);
// Whether reading a report needs the six optional members present (as text or null) or takes them absent too.
enum class CrashOptionalMembers { Required, MayBeAbsent };

// nullopt when the text is not a report: not one JSON value, a key missing, given twice or of the wrong type.
std::optional<CrashRecord> parse_crash_record(std::string_view text,
                                              CrashOptionalMembers optional_members = CrashOptionalMembers::Required);

// crash-20261214-214727.123456789-000000.json
std::string crash_file_name(LogTime time, std::uint64_t sequence);

// A record stamped now with this build's version, system and the current log tail.
CrashRecord make_crash_record(std::string kind, std::string message, std::optional<std::string> location,
                              std::optional<std::string> backtrace);

// Writes the report under crashes/ as pretty JSON, owner-only, never over an existing file. Fails with the error
// text.
Status write_crash_report(const CrashRecord& record);

// The operating-system build text for reports; computed once, and always absent on this platform.
const std::optional<std::string>& os_build_text();

// Keeps a page stuck in an error loop from filling the disk: the same (kind, message, location) is written once
// per window, and no more than a fixed number of reports are written per process.
class FrontendCrashGate {
public:
    // LimitReached is answered once, for the first report over the limit; later ones are OverLimit.
    enum class Verdict { Write, Duplicate, LimitReached, OverLimit };

    struct Limits {
        std::chrono::seconds duplicate_window{30};
        std::size_t max_reports = 25;
    };

    FrontendCrashGate() = default;
    explicit FrontendCrashGate(Limits limits) : limits_(limits) {}

    Verdict admit(std::string_view kind, std::string_view message, const std::optional<std::string>& location,
                  LogTime now);

private:
    Limits limits_;
    std::mutex mutex_;
    std::map<std::string, LogTime, std::less<>> last_written_;
    std::size_t written_ = 0;
    bool limit_reported_ = false;
};

// Cleans a page's report, logs it as an ERROR line and writes it (subject to the process-wide gate).
void persist_frontend_crash(std::string_view kind, std::string_view message, const std::optional<std::string>& location,
                            const std::optional<std::string>& stack);

// Command body: answers null whether or not the report could be written.
nlohmann::json record_frontend_crash(std::string_view kind, std::string_view message,
                                     const std::optional<std::string>& location,
                                     const std::optional<std::string>& stack);

}  // namespace larkspurnote
