/*
 * Turns a fault into one JSON file in the log folder's crashes directory and reads such a file
 * back into a record. Both kinds of fault share the last steps: make_crash_record stamps and trims
 * the data, and write_crash_report serialises it and creates the file. Page errors first pass
 * through persist_frontend_crash, which cleans the text and asks a process-wide gate whether to
 * write at all; write_crash_report itself applies no such limit. The state that outlives a call is
 * the file sequence counter and that gate.
 */
#include "crash/report.hpp"

#include "base/json_read.hpp"
#include "base/text.hpp"
#include "logging/logging.hpp"
#include "base/private_dir.hpp"
#include "base/text_sanitize.hpp"
#include "base/time_text.hpp"
#include "base/unique_fd.hpp"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace larkspurnote {

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Every process starts again at 0; together with the nanoseconds it keeps two reports from sharing a name.
std::atomic<std::uint64_t> g_crash_file_seq{0};

// One gate serves the whole process, so the report count and the duplicate window span every page
// and thread. The static is built on the first call, which the language makes thread-safe, and it
// takes the default Limits: 30 seconds and 25 reports.
FrontendCrashGate& process_frontend_gate() {
    static FrontendCrashGate gate;
    return gate;
}

// An absent value becomes an explicit null instead of a left-out key, because parse_crash_record
// in its default Required mode rejects a report that lacks the key.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

std::optional<std::string> read_optional_text(const nlohmann::json& object, const char* key,
                                              CrashOptionalMembers optional_members) {
    // Only MayBeAbsent forgives a missing key. In Required mode the at() below throws, as get()
    // does for a value that is not a string, and parse_crash_record turns both into nullopt. A
    // null reads as absent in either mode.
    if (optional_members == CrashOptionalMembers::MayBeAbsent && !object.contains(key)) return std::nullopt;
    const auto& value = object.at(key);
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

// Keep this list in step with the keys crash_record_to_json writes: a key left out here gets no
// identity from crash_key_identity, so a repeat of it is not recognised as one.
constexpr std::string_view kCrashKeys[] = {"kind",      "timestamp", "app_version", "os",
                                           "arch",      "panic_msg", "location",    "backtrace",
                                           "log_tail",  "exception_code_hex", "faulting_module", "os_build"};

// A report's own members may not repeat; what else an object holds is not the report's business.
std::optional<std::string> crash_key_identity(std::size_t depth, const std::string& key) {
    if (depth != 1) return std::nullopt;
    for (const auto known : kCrashKeys) {
        if (key == known) return key;
    }
    return std::nullopt;
}

}  // namespace

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the file.
nlohmann::ordered_json crash_record_to_json(const CrashRecord& record) {
    nlohmann::ordered_json json;
    json["kind"] = record.kind;
    json["timestamp"] = record.timestamp;
    json["app_version"] = record.app_version;
    json["os"] = record.os;
    json["arch"] = record.arch;
    json["panic_msg"] = record.panic_msg;
    json["location"] = optional_text(record.location);
    json["backtrace"] = optional_text(record.backtrace);
    json["log_tail"] = optional_text(record.log_tail);
    json["exception_code_hex"] = optional_text(record.exception_code_hex);
    json["faulting_module"] = optional_text(record.faulting_module);
    json["os_build"] = optional_text(record.os_build);
    return json;
}

// Reading fails in two separate ways, both answered with nullopt: the text is not acceptable JSON,
// or it is JSON without the members a record needs. Unknown extra members are ignored, since
// nothing below asks for them.
std::optional<CrashRecord> parse_crash_record(std::string_view text, CrashOptionalMembers optional_members) {
    nlohmann::json json;
    try {
        json = parse_strict_json(text, crash_key_identity);
    } catch (const JsonReadError&) {
        return std::nullopt;
    }
    if (!json.is_object()) return std::nullopt;
    try {
        // The initialisers are matched to CrashRecord's fields by position. Most neighbours have
        // the same type, so swapping two lines, or reordering the struct, would still compile and
        // silently mix up the values.
        return CrashRecord{
            json.at("kind").get<std::string>(),
            json.at("timestamp").get<std::string>(),
            json.at("app_version").get<std::string>(),
            json.at("os").get<std::string>(),
            json.at("arch").get<std::string>(),
            json.at("panic_msg").get<std::string>(),
            read_optional_text(json, "location", optional_members),
            read_optional_text(json, "backtrace", optional_members),
            read_optional_text(json, "log_tail", optional_members),
            read_optional_text(json, "exception_code_hex", optional_members),
            read_optional_text(json, "faulting_module", optional_members),
            read_optional_text(json, "os_build", optional_members),
        };
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Fixed-width, zero-padded parts make names sort by time as plain text: 5 ns past the second is
// written as .000000005. The sequence has at least six digits and simply grows wider past 999999.
std::string crash_file_name(LogTime time, std::uint64_t sequence) {
    const auto [date, clock] = split_utc<nanoseconds>(time);
    return fmt::format("crash-{:04}{:02}{:02}-{:02}{:02}{:02}.{:09}-{:06}.json", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count(), clock.subseconds().count(), sequence);
}

CrashRecord make_crash_record(std::string kind, std::string message, std::optional<std::string> location,
                              std::optional<std::string> backtrace) {
    // The backtrace and the message are cut here for every caller, but the location is taken as it
    // comes; persist_frontend_crash has already limited its own.
    if (backtrace) backtrace = truncate_utf8(std::move(*backtrace), kCrashBacktraceLimit);
    return CrashRecord{
        std::move(kind),
        rfc3339_utc(system_clock::now()),
        crash_app_version(),
        "linux",
        "x86_64",
        truncate_utf8(std::move(message), kCrashMessageLimit),
        std::move(location),
        std::move(backtrace),
        collect_log_tail(),
        std::nullopt,
        std::nullopt,
        os_build_text(),
    };
}

Status write_crash_report(const CrashRecord& record) {
    const auto log_dir = crash_log_dir();
    if (!log_dir) return Status::failure("logging not initialised");
    const auto dir = *log_dir / "crashes";
    if (const auto error = create_private_dir(dir)) {
        return Status::failure(fmt::format("cannot create {}: {}", dir.native(), error.message()));
    }

    // The number is drawn before the file is opened, so threads reporting at the same moment get
    // different names, and a failed attempt uses its number up.
    const auto sequence = g_crash_file_seq.fetch_add(1);
    const auto path = dir / crash_file_name(system_clock::now(), sequence);
    std::string text;
    try {
        // Text from a fault is not always UTF-8; a replacement character beats losing the whole report.
        text = crash_record_to_json(record).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        // With invalid UTF-8 replaced, what is left to catch is a failure such as running out of
        // memory. The file then still shows that a crash happened, though parse_crash_record
        // refuses "{}" for its missing keys.
        text = "{}";
    }
    // Exclusive and not through a link: a report never lands in, or replaces, a file someone else prepared.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
        return Status::failure(fmt::format("cannot create {}: {}", path.native(), std::strerror(errno)));
    }
    if (!write_all(file.get(), text.data(), text.size())) {
        return Status::failure(fmt::format("cannot write {}: {}", path.native(), std::strerror(errno)));
    }
    return Status::success();
}

const std::optional<std::string>& os_build_text() {
    // Other desktop systems report their build number here; Linux has no single equivalent.
    static const std::optional<std::string> text;
    return text;
}

FrontendCrashGate::Verdict FrontendCrashGate::admit(std::string_view kind, std::string_view message,
                                                    const std::optional<std::string>& location, LogTime now) {
    // The "+" or "-" keeps a missing location apart from an empty one, which would otherwise give
    // the same key.
    auto key = fmt::format("{}\n{}\n{}{}", kind, message, location ? "+" : "-", location.value_or(""));
    std::lock_guard lock(mutex_);
    // The window runs from the last report admitted, not the last one seen, so a steady error is
    // still written now and then. With 30 seconds, a report admitted at 0 s makes repeats at 10 s
    // and 29 s duplicates, while one at 30 s goes on to the limit check. Testing this before the
    // limit means a recent repeat never uses up the single LimitReached answer.
    if (const auto found = last_written_.find(key);
        found != last_written_.end() && now - found->second < limits_.duplicate_window) {
        return Verdict::Duplicate;
    }
    if (written_ >= limits_.max_reports) {
        return std::exchange(limit_reported_, true) ? Verdict::OverLimit : Verdict::LimitReached;
    }
    // The slot is taken on admission, so a report whose file later fails to be written still
    // counts. The map gains entries only here, which bounds it to max_reports keys.
    ++written_;
    last_written_.insert_or_assign(std::move(key), now);
    return Verdict::Write;
}

void persist_frontend_crash(std::string_view kind, std::string_view message, const std::optional<std::string>& location,
                            const std::optional<std::string>& stack) {
    // Cleaning comes before the gate so that the key is limited in size and compares the same text
    // that would be stored.
    auto clean_kind = sanitize_single_line(kind, 64);
    auto clean_message = sanitize_multi_line(message, kCrashMessageLimit);
    auto clean_location =
        location ? std::optional(sanitize_single_line(*location, kCrashLocationLimit)) : std::nullopt;
    auto clean_stack = stack ? std::optional(sanitize_multi_line(*stack, kCrashBacktraceLimit)) : std::nullopt;

    switch (process_frontend_gate().admit(clean_kind, clean_message, clean_location, system_clock::now())) {
        case FrontendCrashGate::Verdict::Write: break;
        case FrontendCrashGate::Verdict::Duplicate:
        case FrontendCrashGate::Verdict::OverLimit: return;
        case FrontendCrashGate::Verdict::LimitReached:
            log_warn("logging", "[App] page crash reports stop here: the limit for one run is reached");
            return;
    }

    // This line has to stay ahead of make_crash_record, because the cleaned strings are moved into
    // the record there.
    log_error("frontend", "uncaught {} at {}: {}", clean_kind, clean_location.value_or("<unknown>"), clean_message);
    auto record = make_crash_record(std::move(clean_kind), std::move(clean_message), std::move(clean_location),
                                    std::move(clean_stack));
    if (const Status written = write_crash_report(record); written.failed()) {
        log_warn("logging", "failed to persist frontend crash: {}", written.error());
    }
}

nlohmann::json record_frontend_crash(std::string_view kind, std::string_view message,
                                     const std::optional<std::string>& location,
                                     const std::optional<std::string>& stack) {
    persist_frontend_crash(kind, message, location, stack);
    return nullptr;
}

}  // namespace larkspurnote
