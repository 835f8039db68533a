#pragma once
// At start-up each crash report an earlier run left is filed away and reported as one usage event with a few
// summary fields; the report itself stays on disk for the diagnostics bundle.
#include "tracking/sink.hpp"
#include "tracking/tracker_slot.hpp"

#include <filesystem>
#include <string_view>

namespace larkspurnote {

// A crash report's file name: "crash-" and ".json" around anything, also nothing.
bool is_crash_report_name(std::string_view name);

// Reports under <log_dir>/crashes named crash-*.json: a readable one moves into crashes/sent under its name, an
// unreadable one as <name>.bad. Only once every file is moved are the "native_crash" events queued, in the order
// their files were listed. A move that fails leaves the file where it was (reported again next start).
void report_crash_files(const std::filesystem::path& log_dir, const EnqueueTrackingEvent& track);

// The same for this run's log folder; nothing when logging did not start.
void upload_crash_reports(TrackerSlot& tracker);

}  // namespace larkspurnote
