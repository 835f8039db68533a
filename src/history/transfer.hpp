#pragma once
// The clip history written out as one JSON document and read back in, and the export file in the user's download
// folder. Failures are thrown (HistoryTransferError, DbError); their text is the command's answer.
#include "store/clips.hpp"
#include "store/sqlite.hpp"
#include "tracking/sink.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

class ProcessRunner;

class HistoryTransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One clip of an export document.
struct ClipExportDto {
    std::int64_t id = 0;
    std::string content_type;
    std::optional<std::string> text_content;
    std::optional<std::string> image_data_b64;
    std::optional<std::string> source_app;
    std::string created_at;
    std::string last_used_at;
    std::int64_t use_count = 0;
    bool is_pinned = false;
};

// Keys in document order.
void to_json(nlohmann::ordered_json& json, const ClipExportDto& clip);
ClipExportDto export_dto_from_row(const ClipRow& row);

struct HistoryDocument {
    std::string text;  // pretty-printed, two-space indentation; "[]" for an empty history
    std::size_t clip_count = 0;
};
HistoryDocument export_history_document(Database& db);

// Decoded images beyond this are refused, as they would be when copied.
inline constexpr std::size_t kMaxImportImageBytes = 52428800;
// A file to import is read whole; a larger one is refused before it is read.
inline constexpr std::uintmax_t kMaxImportFileBytes = 1024ull * 1024 * 1024;

// Reads an import document: an array whose elements are clip objects or arrays of the nine values in key order.
// Strict: a duplicate key, a missing required key, a value of the wrong type, an element array of another length or
// an image too large to be stored refuses the whole document with a HistoryTransferError naming the clip.
std::vector<ClipExportDto> read_import_document(std::string_view text);

// What one element becomes: a clip to insert, or nothing when it is skipped (no payload, an image that is not valid
// Base64 or not an image). Throws HistoryTransferError naming the element `index` for an image whose stated size
// exceeds the decoder's limits.
std::optional<NewClip> new_clip_from_import(const ClipExportDto& item, std::size_t index);

// Clips an import stores per transaction: few commits, yet the history is not held for long.
inline constexpr std::size_t kImportBatchSize = 5000;

// Inserts the clips in order, leaving out any whose content hash a live clip already has (one stored before, or
// earlier in the list); a failed insert is skipped and the others are kept. Answers how many were inserted.
std::uint32_t import_clips(Database& db, std::vector<std::optional<NewClip>> clips,
                           std::size_t batch_size = kImportBatchSize);

// Parses and checks the whole document before anything is stored, then imports it and queues history_imported.
std::uint32_t import_history(Database& db, const EnqueueTrackingEvent& track, std::string_view json);
// The same with a file's text; "Read error: {}" when it cannot be read.
std::uint32_t import_history_from_file(Database& db, const EnqueueTrackingEvent& track,
                                       const std::filesystem::path& path);

// "larkspurnote-export-YYYY-MM-DD.json" for that local date.
std::string export_file_name(const std::tm& local_date);

// Writes the document to `folder`/export_file_name(today) with owner-only permissions, replacing that day's
// earlier export; queues history_exported and answers the file's absolute path. "Failed to write: {}" on failure.
std::string export_history_to_file(Database& db, const EnqueueTrackingEvent& track,
                                   const std::filesystem::path& folder, const std::tm& local_date);

// export_history_to_file into the user's download folder, dated today.
std::string export_history_to_downloads(Database& db, const EnqueueTrackingEvent& track);

// Opens the folder that holds the file at an absolute path with the desktop's handler.
void reveal_in_finder(ProcessRunner& programs, std::string_view path);

}  // namespace larkspurnote
