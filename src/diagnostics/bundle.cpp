/*
 * Gathers system facts, the user's message, logs, crash reports and at most one crash dump into a
 * single zip archive. build_diagnostics_bundle passes one ZipWriter and one DiagnosticsBundle
 * through the helpers, which add entries to the first and counts to the second. Logs go in before
 * the dump, because their byte total decides how large a dump still fits. The helpers differ in
 * what they tolerate: some sources are skipped or left empty, while others throw BuildFailure,
 * which ends the build and becomes its error text.
 */
#include "diagnostics/bundle.hpp"

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "base/time_text.hpp"
#include "base/unique_fd.hpp"
#include "desktop/private_fs.hpp"
#include "diagnostics/crash_upload.hpp"
#include "diagnostics/zip_writer.hpp"
#include "logging/file_writer.hpp"
#include "logging/logging.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace larkspurnote {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDiagnosticsBundleLog = "larkspurnote_lib::diagnostics";
// Must stay lowercase, since is_dump_name compares it with a lowered name.
constexpr std::string_view kDumpPrefix = "larkspurnote.exe";

// Why the build stops; its text is the bundle's error.
struct BuildFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string errno_text() { return os_error_text(std::error_code(errno, std::generic_category())); }

// The folder's entries in listing order; none when it cannot be opened. An entry that cannot be read ends the
// listing there.
std::optional<std::vector<fs::path>> list_folder(const fs::path& dir) {
    std::error_code error;
    fs::directory_iterator listing(dir, error);
    if (error) return std::nullopt;
    std::vector<fs::path> entries;
    for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
        if (error) break;
        entries.push_back(listing->path());
    }
    return entries;
}

// Opens the folder once just for the error, which list_folder does not pass on. Only a failure to
// open stops the build; a listing that breaks off midway still yields the entries read so far.
std::vector<fs::path> list_or_fail(const fs::path& dir) {
    std::error_code error;
    fs::directory_iterator probe(dir, error);
    if (error) throw BuildFailure(fmt::format("cannot list {}: {}", dir.string(), os_error_text(error)));
    return list_folder(dir).value_or(std::vector<fs::path>{});
}

struct FileFacts {
    std::chrono::nanoseconds modified;
    std::uint64_t size;
};

// stat, or lstat when links are not to be followed.
std::optional<FileFacts> file_facts(const fs::path& file, bool follow_links) {
    struct stat facts {};
    if ((follow_links ? ::stat(file.c_str(), &facts) : ::lstat(file.c_str(), &facts)) != 0) return std::nullopt;
    // Seconds and nanoseconds are joined into one value, so files written within the same second
    // still sort in order.
    return FileFacts{std::chrono::seconds(facts.st_mtim.tv_sec) + std::chrono::nanoseconds(facts.st_mtim.tv_nsec),
                     static_cast<std::uint64_t>(facts.st_size)};
}

// An error counts as no, so a dangling link is not a regular file.
bool is_regular_target(const fs::path& file) {
    std::error_code ignored;
    return fs::is_regular_file(file, ignored);  // follows links
}

// The name is checked as UTF-8 before is_crash_report_name sees it, and callers can then use it as
// an entry name.
bool is_crash_report(const fs::path& file) {
    const std::string name = file.filename().string();
    return is_regular_target(file) && is_valid_utf8(name) && is_crash_report_name(name);
}

template <typename Item>
void sort_newest_first(std::vector<Item>& items) {
    // Stable, so files with equal times keep their listing order.
    std::ranges::stable_sort(items, std::ranges::greater{}, &Item::modified);
}

struct CopyFailure {
    bool at_open;
    std::string text;
};

// Streams the file's bytes into the open entry; a failure to open leaves the entry empty, one while reading keeps
// what was read.
std::optional<CopyFailure> copy_file_into(ZipWriter& zip, const fs::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return CopyFailure{true, fmt::format("open {}: {}", file.string(), errno_text())};
    // A fixed buffer keeps the memory for reading independent of the file's size.
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        // A signal interrupted the read before any data came; nothing is lost by trying again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return CopyFailure{false, fmt::format("read {}: {}", file.string(), errno_text())};
        if (got == 0) return std::nullopt;
        zip.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

// The entry must be started first, because copy_file_into writes into whichever entry is open. A
// throw here abandons the whole archive, including entries already complete.
void add_file_or_fail(ZipWriter& zip, const std::string& entry, const fs::path& file, ZipMethod method) {
    zip.start_entry(entry, method);
    if (const auto failure = copy_file_into(zip, file)) throw BuildFailure(failure->text);
}

struct LogFile {
    fs::path path;
    std::chrono::nanoseconds modified;
};

// The newest log file always; older ones while the running total stays within the budget. Answers the bytes added.
std::uint64_t add_log_files(ZipWriter& zip, const fs::path& log_dir, DiagnosticsBundle& bundle) {
    std::vector<LogFile> logs;
    for (const auto& path : list_folder(log_dir).value_or(std::vector<fs::path>{})) {
        const std::string name = path.filename().string();
        if (!is_log_file_candidate(name)) continue;
        // A link is ranked by its own time, while the size and the bytes taken below are those of
        // its target.
        if (const auto facts = file_facts(path, false)) logs.push_back({path, facts->modified});
    }
    sort_newest_first(logs);

    std::uint64_t total = 0;
    for (const auto& log : logs) {
        // A folder or a device named like a log cannot be copied; it is passed over rather than failing the archive.
        const auto facts = file_facts(log.path, true);
        if (!facts || !is_regular_target(log.path)) continue;
        // The count test lets the first log in whatever its size. With a budget of 10 and logs of
        // 12 and 3 bytes, the 12 goes in, then 12 + 3 exceeds 10 and the loop stops. It stops
        // rather than trying smaller, older files, so no log is left out for its size while an
        // older one is included.
        if (total + facts->size > kLogBudgetBytes && bundle.log_file_count > 0) break;
        add_file_or_fail(zip, "logs/" + log.path.filename().string(), log.path, ZipMethod::Deflate);
        // Adds the size taken before the copy, so a log that grows meanwhile counts at its earlier
        // size.
        total += facts->size;
        ++bundle.log_file_count;
    }
    return total;
}

// A missing folder simply means no reports. Once the folder exists, failing to list it or to read
// one of its reports fails the build, so crash_files names only reports whose contents were copied
// completely.
void add_pending_crash_reports(ZipWriter& zip, const fs::path& crash_dir, DiagnosticsBundle& bundle) {
    std::error_code ignored;
    if (!fs::is_directory(crash_dir, ignored)) return;
    for (const auto& path : list_or_fail(crash_dir)) {
        if (!is_crash_report(path)) continue;
        const std::string name = path.filename().string();
        add_file_or_fail(zip, "crashes/" + name, path, ZipMethod::Deflate);
        bundle.crash_files.push_back(name);
    }
    bundle.crash_count = bundle.crash_files.size();
}

// Reports already filed away travel again for context; one that cannot be read leaves its entry empty.
void add_reported_crash_reports(ZipWriter& zip, const fs::path& sent_dir) {
    std::error_code ignored;
    if (!fs::is_directory(sent_dir, ignored)) return;
    std::vector<LogFile> reports;
    // Tolerance covers single reports only: a folder that exists but cannot be listed still fails
    // the build.
    for (const auto& path : list_or_fail(sent_dir)) {
        if (!is_crash_report(path)) continue;
        if (const auto facts = file_facts(path, true)) reports.push_back({path, facts->modified});
    }
    sort_newest_first(reports);
    for (const auto& report : reports) {
        // The "sent-" prefix keeps a filed report apart from a pending one of the same name, as
        // both go under "crashes/".
        zip.start_entry("crashes/sent-" + report.path.filename().string(), ZipMethod::Deflate);
        (void)copy_file_into(zip, report.path);
    }
}

// The newest dump that fits both caps, stored as it is.
void add_crash_dump(ZipWriter& zip, const fs::path& dump_dir, std::uint64_t used, DiagnosticsBundle& bundle) {
    // Candidates come newest first, and each rejection moves on to the next, so an older, smaller
    // dump can take the place of one that is too large. The used argument is the size of the logs
    // before compression.
    for (const auto& dump : collect_minidumps(dump_dir)) {
        const std::string name = dump.path.filename().string();
        if (dump.size > kDumpCapBytes) {
            log_warn(kDiagnosticsBundleLog, "[Diagnostics] skipping minidump {} \xE2\x80\x94 size {} B exceeds per-dump cap {} B", name,
                     dump.size, kDumpCapBytes);
            continue;
        }
        // A plain sum could wrap and slip under the cap: with used at UINT64_MAX - 5 and a dump of
        // 10 bytes it would come out as 4. Saturating keeps such a sum above any smaller cap.
        const std::uint64_t with_dump =
            used > UINT64_MAX - dump.size ? UINT64_MAX : used + dump.size;  // saturating
        if (with_dump > kBundleCapBytes) {
            log_warn(kDiagnosticsBundleLog,
                     "[Diagnostics] skipping minidump {} \xE2\x80\x94 would exceed total bundle cap {} B (used {} + "
                     "size {})",
                     name, kBundleCapBytes, used, dump.size);
            continue;
        }
        // Opening the dump before its entry is started lets an unreadable one be skipped;
        // add_file_or_fail would fail the whole build instead. A read error during the copy still
        // does.
        const UniqueFd probe(::open(dump.path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!probe.valid()) {
            log_warn(kDiagnosticsBundleLog, "[Diagnostics] cannot open minidump {}: {}", dump.path.string(), errno_text());
            continue;
        }
        add_file_or_fail(zip, "dumps/" + name, dump.path, ZipMethod::Stored);
        log_info(kDiagnosticsBundleLog, "[Diagnostics] included minidump {} ({} B)", name, dump.size);
        bundle.dump_count = 1;
        return;
    }
}

// Takes a copy so it can lower it in place, which makes the match ignore ASCII case.
// "Larkspurnote.EXE.42.dmp" passes, while "larkspurnote.exe2.dmp" fails because a dot must follow
// the prefix. The size test comes first so that the index stays within the name.
bool is_dump_name(std::string name) {
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, which bytes above 127 can be as plain char.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.size() > kDumpPrefix.size() && name.starts_with(kDumpPrefix) && name[kDumpPrefix.size()] == '.' &&
           name.ends_with(".dmp");
}

}  // namespace

std::string system_info_text(std::string_view timestamp, std::string_view app_version,
                             const std::optional<std::string>& locale) {
    return fmt::format(
        "=== Larkspurnote system info ===\n"
        "timestamp: {}\n"
        "app_version: {}\n"
        "os: linux\n"
        "arch: x86_64\n"
        "family: unix\n"
        "locale: {}\n"
        "============================\n",
        timestamp, app_version, locale.value_or("unknown"));
}

// A folder that is missing or cannot be opened gives an empty list, the same as one without dumps.
// Links are followed, so time and size are the target's.
std::vector<MinidumpFile> collect_minidumps(const fs::path& dir) {
    std::vector<MinidumpFile> dumps;
    for (const auto& path : list_folder(dir).value_or(std::vector<fs::path>{})) {
        const std::string name = path.filename().string();
        if (!is_regular_target(path) || !is_valid_utf8(name) || !is_dump_name(name)) continue;
        if (const auto facts = file_facts(path, true)) dumps.push_back({path, facts->modified, facts->size});
    }
    sort_newest_first(dumps);
    return dumps;
}

Outcome<DiagnosticsBundle> build_diagnostics_bundle(const BundleInputs& inputs) {
    try {
        DiagnosticsBundle bundle;
        ZipWriter zip;
        zip.start_entry("system-info.txt", ZipMethod::Deflate);
        zip.write(system_info_text(now_rfc3339(), inputs.app_version, system_locale()));
        // Trimming only decides whether there is a message; the text is written with its
        // surrounding space intact.
        if (!trim_unicode_space(inputs.message).empty()) {
            zip.start_entry("user-report.txt", ZipMethod::Deflate);
            zip.write(inputs.message);
        }
        // The total is kept for add_crash_dump, which needs it for the bundle cap.
        const std::uint64_t log_bytes = add_log_files(zip, inputs.log_dir, bundle);
        add_pending_crash_reports(zip, inputs.crash_dir, bundle);
        add_reported_crash_reports(zip, inputs.crash_dir / "sent");
        if (inputs.dump_dir) add_crash_dump(zip, *inputs.dump_dir, log_bytes, bundle);
        // Finishes the archive only after the last entry is in; an exception before this point
        // leaves the caller with an error and no partial archive.
        bundle.archive = zip.finish();
        return Outcome<DiagnosticsBundle>::success(std::move(bundle));
    } catch (const std::runtime_error& error) {  // BuildFailure and ZipError alike
        return Outcome<DiagnosticsBundle>::failure(error.what());
    }
}

}  // namespace larkspurnote
