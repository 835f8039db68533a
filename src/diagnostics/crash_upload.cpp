/*
 * Turns the crash reports left in the log folder into usage events. One pass over the folder
 * reads, parses and moves the matching files, keeping the parsed records in memory; the tracking
 * callback gets its events after the pass. File-system errors are taken as error codes, so they
 * end the pass or leave a file in place instead of throwing.
 */
#include "diagnostics/crash_upload.hpp"

#include "base/text.hpp"
#include "crash/report.hpp"
#include "logging/logging.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace larkspurnote {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_text_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Text that is not UTF-8 counts as unreadable, like a file that cannot be opened, and the
    // caller then files it as .bad.
    if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
    return text;
}

TrackingProperties crash_event_properties(const CrashRecord& record) {
    return tracking_properties({
        {"crash_kind", record.kind},
        {"exception_code_hex", record.exception_code_hex.value_or("")},
        {"faulting_module", record.faulting_module.value_or("")},
        {"os_build", record.os_build.value_or("")},
        {"app_version", record.app_version},
    });
}

}  // namespace

bool is_crash_report_name(std::string_view name) { return name.starts_with("crash-") && name.ends_with(".json"); }

void report_crash_files(const fs::path& log_dir, const EnqueueTrackingEvent& track) {
    const fs::path crash_dir = log_dir / "crashes";
    const fs::path sent_dir = crash_dir / "sent";
    std::error_code ignored;
    // A failure here is not acted on: without the folder the moves below fail and the reports stay
    // put.
    fs::create_directories(sent_dir, ignored);

    std::error_code error;
    fs::directory_iterator listing(crash_dir, error);
    if (error) return;
    std::vector<CrashRecord> reported;
    for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
        if (error) break;
        const auto& entry = *listing;
        std::error_code status_error;
        // This also passes over the sent folder, which lies inside the listed one.
        if (!entry.is_regular_file(status_error)) continue;  // follows symbolic links
        const std::string name = entry.path().filename().string();
        if (!is_valid_utf8(name) || !is_crash_report_name(name)) continue;

        std::optional<CrashRecord> record;
        if (const auto text = read_text_file(entry.path())) {
            record = parse_crash_record(*text, CrashOptionalMembers::MayBeAbsent);
        }
        std::error_code move_error;  // a failed move leaves the file in place, to be looked at again next start
        // A parsed crash-7.json becomes sent/crash-7.json, any other sent/crash-7.json.bad, a name
        // is_crash_report_name rejects.
        fs::rename(entry.path(), sent_dir / (record ? name : name + ".bad"), move_error);
        if (record) reported.push_back(std::move(*record));
    }
    // Records gathered before a listing error broke the loop are still reported.
    for (const auto& record : reported) track("native_crash", crash_event_properties(record));
}

void upload_crash_reports(TrackerSlot& tracker) {
    const auto log_dir = crash_log_dir();
    if (!log_dir) return;
    report_crash_files(*log_dir, tracking_sink(tracker));
}

}  // namespace larkspurnote
