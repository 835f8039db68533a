#pragma once
// Sending the diagnostics archive to support: an upload address from the feedback service, the archive put into
// the blob store at that address, then a feedback record pointing at it; the stages broadcast as they pass. The
// crash reports that went along are filed into crashes/sent only once the record was accepted.
#include "base/status.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

inline constexpr std::string_view kDiagnosticsProgressEvent = "diagnostics-upload-progress";
inline constexpr std::string_view kUploadUrlPath = "/api/chorale/feedback/get-upload-url";
inline constexpr std::string_view kFeedbackSubmitPath = "/api/chorale/feedback/submit";

// Where the upload finds the logs and this machine's name; registered at start-up.
struct DiagnosticsSources {
    std::function<Outcome<std::filesystem::path>()> log_folder;
    std::function<std::optional<std::string>()> host_name;  // none when it cannot be read
};

// The given log folder and the operating system's host name.
DiagnosticsSources system_diagnostics_sources(std::filesystem::path log_folder);

// What one run needs; everything is read before it starts.
struct DiagnosticsUploadContext {
    std::string feedback_origin;  // the service's built-in origin, whatever the sync base says
    std::string app_version;
    DiagnosticsSources sources;
    std::optional<std::string> session_token;  // none when signed out
    std::function<void(const nlohmann::ordered_json&)> emit_progress;
    // Runs a job to its end off the task's thread: the blocking pool unless set (a forked test child has no pool
    // threads).
    std::function<void(const std::function<void()>&)> run_blocking;
};

struct DiagnosticsUploadResult {
    std::optional<std::string> feedback_id;
    std::uint64_t bytes_uploaded = 0;
    std::uint64_t crash_count = 0;
    std::uint64_t log_file_count = 0;
    std::uint64_t dump_count = 0;
};
nlohmann::ordered_json to_json(const DiagnosticsUploadResult& result);

// One run, start to end; the error is the text the page receives.
Outcome<DiagnosticsUploadResult> upload_diagnostics(const DiagnosticsUploadContext& context,
                                                    const std::optional<std::string>& message);

// "inst-" and 16 hex digits of a salted hash of the host name, stable per machine; "anon-" and a fresh random id
// when the name is missing, empty or not UTF-8.
std::string diagnostics_instance_id(const std::optional<std::string>& host_name);

}  // namespace larkspurnote
