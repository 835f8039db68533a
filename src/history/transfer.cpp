/*
 * Turns the stored clips into a JSON array and such an array back into clips. Export loads the
 * live rows, maps each to a ClipExportDto, dumps them as text and writes a dated file. Import runs
 * in stages: the text is parsed strictly, each element becomes a ClipExportDto, each of those a
 * NewClip or nothing, and the database is touched once the whole list has passed. From there clips
 * go in by batches, with a clip-by-clip pass for a batch that fails. Errors in the document name
 * the clip by its position, which is carried through the stages, and tracking events follow a
 * finished export or import.
 */
#include "history/transfer.hpp"

#include "store/clip_queries.hpp"
#include "base/base64.hpp"
#include "base/digest.hpp"
#include "base/image_codec.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "desktop/xdg_dirs.hpp"
#include "logging/logging.hpp"
#include "desktop/private_fs.hpp"
#include "desktop/process.hpp"
#include "tracking/properties.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

namespace larkspurnote {
namespace {

constexpr std::string_view kHistoryTransferLog = "larkspurnote_lib::commands";
constexpr std::size_t kExportFields = 9;

using Json = nlohmann::json;

// ---- reading a document ------------------------------------------------------------------------------------------

[[noreturn]] void refuse(std::size_t index, std::string_view why) {
    // The index counts from zero, so a fault in the third clip of the array reads "invalid clip 2:
    // ...".
    throw HistoryTransferError(fmt::format("invalid clip {}: {}", index, why));
}

std::string_view json_type(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer";
        case Json::value_t::number_float: return "floating point number";
        case Json::value_t::string: return "string";
        case Json::value_t::array: return "array";
        case Json::value_t::object: return "object";
        default: return "value";
    }
}

// Reads one field of one clip; `value` is null when the key is missing.
class FieldReader {
public:
    explicit FieldReader(std::size_t index) : index_(index) {}

    std::int64_t integer(const Json* value, std::string_view key) const {
        require(value, key);
        // is_number_integer() is also true for unsigned values, so those are kept for the next
        // test, where the range is checked. For example 9223372036854775808 fits an unsigned
        // 64-bit value but is one above the signed maximum; it falls through to wrong_type instead
        // of turning negative in the cast.
        if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
        if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
            return static_cast<std::int64_t>(value->get<std::uint64_t>());
        }
        wrong_type(*value, key, "a 64-bit integer");
    }
    std::string text(const Json* value, std::string_view key) const {
        require(value, key);
        if (!value->is_string()) wrong_type(*value, key, "a string");
        return value->get<std::string>();
    }
    bool boolean(const Json* value, std::string_view key) const {
        require(value, key);
        if (!value->is_boolean()) wrong_type(*value, key, "a boolean");
        return value->get<bool>();
    }
    std::optional<std::string> optional_text(const Json* value, std::string_view key) const {
        // A missing key and an explicit null mean the same here, unlike in the other readers,
        // which refuse both. The export writes null for an absent value, so its own output reads
        // back as absent.
        if (value == nullptr || value->is_null()) return std::nullopt;
        if (!value->is_string()) wrong_type(*value, key, "a string or null");
        return value->get<std::string>();
    }

private:
    // Only a missing key stops here. A JSON null has a non-null pointer, passes, and is then
    // refused by the caller's type test, so it is reported as "invalid type null" and not as a
    // missing field.
    void require(const Json* value, std::string_view key) const {
        if (value == nullptr) refuse(index_, fmt::format("missing field `{}`", key));
    }
    [[noreturn]] void wrong_type(const Json& value, std::string_view key, std::string_view expected) const {
        refuse(index_, fmt::format("invalid type {} for `{}`, expected {}", json_type(value), key, expected));
    }

    std::size_t index_;
};

// The position in this table is a contract: element_fields maps array elements by it, and
// read_element picks f[0] to f[8] by the same numbers. Moving an entry changes what a document of
// plain value arrays means, so the indexes in read_element must move with it.
constexpr std::array<std::string_view, kExportFields> kFieldOrder = {
    "id", "content_type", "text_content", "image_data_b64", "source_app", "created_at", "last_used_at", "use_count",
    "is_pinned"};

// The element's value for each field in kFieldOrder; null where a key is missing.
std::array<const Json*, kExportFields> element_fields(const Json& element, std::size_t index) {
    // The pointers lead into `element` and own nothing, so the parsed document has to outlive
    // them. They start out null, which is how a key that an object lacks is later recognised. Keys
    // of an object that are not in kFieldOrder are ignored.
    std::array<const Json*, kExportFields> fields{};
    if (element.is_array()) {
        if (element.size() != kExportFields) {
            refuse(index, fmt::format("invalid length {}, expected an array of {} values", element.size(),
                                      kExportFields));
        }
        for (std::size_t i = 0; i < kExportFields; ++i) fields[i] = &element[i];
    } else if (element.is_object()) {
        for (std::size_t i = 0; i < kExportFields; ++i) {
            const auto found = element.find(kFieldOrder[i]);
            if (found != element.end()) fields[i] = &*found;
        }
    } else {
        refuse(index, fmt::format("invalid type {}, expected a clip object", json_type(element)));
    }
    return fields;
}

// Base64 text of more than this many characters decodes to more than kMaxImportImageBytes.
constexpr std::size_t kMaxImportImageBase64 = (kMaxImportImageBytes + 2) / 3 * 4;

// Fields are read in document order and the first bad one throws, so a clip with several faults is
// reported for the earliest. The result holds copies and no longer depends on the parsed JSON.
ClipExportDto read_element(const Json& element, std::size_t index) {
    const auto f = element_fields(element, index);
    const FieldReader read(index);
    ClipExportDto clip;
    clip.id = read.integer(f[0], kFieldOrder[0]);
    clip.content_type = read.text(f[1], kFieldOrder[1]);
    clip.text_content = read.optional_text(f[2], kFieldOrder[2]);
    clip.image_data_b64 = read.optional_text(f[3], kFieldOrder[3]);
    clip.source_app = read.optional_text(f[4], kFieldOrder[4]);
    clip.created_at = read.text(f[5], kFieldOrder[5]);
    clip.last_used_at = read.text(f[6], kFieldOrder[6]);
    clip.use_count = read.integer(f[7], kFieldOrder[7]);
    clip.is_pinned = read.boolean(f[8], kFieldOrder[8]);
    // The length of the Base64 text is tested so that an oversized image is refused before
    // anything is decoded. With the limit of 52428800 bytes, (52428800 + 2) / 3 * 4 allows
    // 69905068 characters.
    if (clip.image_data_b64 && clip.image_data_b64->size() > kMaxImportImageBase64) {
        refuse(index, fmt::format("the image is larger than {} bytes", kMaxImportImageBytes));
    }
    return clip;
}

// Parses JSON refusing a key that occurs twice in one object (the reader would otherwise keep the last one); the
// error names the element of the top-level array it is in.
Json parse_without_duplicate_keys(std::string_view text) {
    try {
        return parse_strict_json(text);
    } catch (const JsonDuplicateKey& duplicate) {
        std::size_t element = 0;
        const std::string_view where = duplicate.where;
        // The element number is read from just after the first character of the location: "/12/id"
        // gives 12, as from_chars stops at the next slash. When no digits stand there, from_chars
        // leaves `element` at 0.
        if (where.size() > 1) std::from_chars(where.data() + 1, where.data() + where.size(), element);
        refuse(element, duplicate.what());
    } catch (const JsonReadError& error) {
        throw HistoryTransferError(error.what());
    }
}

std::string read_whole_file(const std::filesystem::path& path) {
    std::error_code error;
    // The size is asked for before the file is opened, so a path that cannot be examined or a file
    // above the limit fails without its content being loaded.
    const auto size = std::filesystem::file_size(path, error);
    if (error) throw HistoryTransferError(fmt::format("Read error: {}", os_error_text(error)));
    if (size > kMaxImportFileBytes) {
        throw HistoryTransferError(fmt::format("Read error: the file is larger than {} bytes", kMaxImportFileBytes));
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw HistoryTransferError(
            fmt::format("Read error: {}", os_error_text(std::error_code(errno, std::generic_category()))));
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw HistoryTransferError("Read error: the file could not be read to its end");
    return text;
}

void track_count(const EnqueueTrackingEvent& track, std::string_view event, std::uint64_t count) {
    track(event, tracking_properties({{"clip_count", count}}));
}

}  // namespace

// ---- export ------------------------------------------------------------------------------------------------------

void to_json(nlohmann::ordered_json& json, const ClipExportDto& clip) {
    const auto optional = [](const std::optional<std::string>& text) {
        return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
    };
    json = nlohmann::ordered_json::object();
    json["id"] = clip.id;
    json["content_type"] = clip.content_type;
    json["text_content"] = optional(clip.text_content);
    json["image_data_b64"] = optional(clip.image_data_b64);
    json["source_app"] = optional(clip.source_app);
    json["created_at"] = clip.created_at;
    json["last_used_at"] = clip.last_used_at;
    json["use_count"] = clip.use_count;
    json["is_pinned"] = clip.is_pinned;
}

ClipExportDto export_dto_from_row(const ClipRow& row) {
    ClipExportDto clip;
    clip.id = row.id;
    clip.content_type = std::string(content_type_name(row.content_type));
    clip.text_content = row.text_content;
    // The image column holds raw bytes, which JSON cannot carry, so they travel as Base64; a row
    // without an image leaves the field empty and it is written as null.
    if (row.image_data) clip.image_data_b64 = base64_encode(*row.image_data);
    clip.source_app = row.source_app;
    clip.created_at = row.created_at;
    clip.last_used_at = row.last_used_at;
    clip.use_count = row.use_count;
    clip.is_pinned = row.is_pinned;
    return clip;
}

HistoryDocument export_history_document(Database& db) {
    // Starting from array() matters for an empty history: a default-constructed value would be
    // dumped as "null", which read_import_document refuses because it is not an array.
    auto document = nlohmann::ordered_json::array();
    std::size_t count = 0;
    for (const auto& row : load_live_clips(db)) {
        document.push_back(export_dto_from_row(row));
        ++count;
    }
    // A text stored with broken UTF-8 keeps the rest of its characters rather than failing the whole export.
    return {document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace), count};
}

// strftime counts tm_year from 1900 and tm_mon from 0, so a year of 124, month 0 and day 5 give
// "larkspurnote-export-2024-01-05.json". Two exports on one date share the name.
std::string export_file_name(const std::tm& local_date) {
    std::array<char, 32> date{};
    std::strftime(date.data(), date.size(), "%Y-%m-%d", &local_date);
    return fmt::format("larkspurnote-export-{}.json", date.data());
}

std::string export_history_to_file(Database& db, const EnqueueTrackingEvent& track,
                                   const std::filesystem::path& folder, const std::tm& local_date) {
    // The whole text is built before the file is written, so a database error here leaves an
    // earlier export of the same day as it was.
    const auto document = export_history_document(db);
    // The page shows this path and reveals it later, whatever the working folder is by then.
    std::error_code no_working_folder;
    const auto path = std::filesystem::absolute(folder / export_file_name(local_date), no_working_folder);
    if (no_working_folder) {
        throw HistoryTransferError(fmt::format("Failed to write: {}", os_error_text(no_working_folder)));
    }
    if (auto error = write_private_file(path, document.text)) {
        throw HistoryTransferError(fmt::format("Failed to write: {}", os_error_text(error)));
    }
    // Reached only once the file is written; a failed export throws above and queues no event.
    track_count(track, "history_exported", document.clip_count);
    log_info(kHistoryTransferLog, "[Export] Saved to {}", path.string());
    return path.string();
}

// ---- import ------------------------------------------------------------------------------------------------------

std::vector<ClipExportDto> read_import_document(std::string_view text) {
    // The parsed document lives only within this call, which works because each ClipExportDto owns
    // its strings. One bad element throws, so the caller gets either the full list or nothing.
    const Json document = parse_without_duplicate_keys(text);
    if (!document.is_array()) {
        throw HistoryTransferError(fmt::format("invalid type {}, expected an array of clips", json_type(document)));
    }
    std::vector<ClipExportDto> clips;
    clips.reserve(document.size());
    for (std::size_t i = 0; i < document.size(); ++i) clips.push_back(read_element(document[i], i));
    return clips;
}

// Two outcomes must stay apart: an empty result drops this one clip and the import goes on, while
// a throw ends the whole import. Only the type, source app and payload are taken from the item,
// plus a hash made here; its id, times, use count and pin are not passed on.
std::optional<NewClip> new_clip_from_import(const ClipExportDto& item, std::size_t index) {
    NewClip clip;
    clip.content_type = parse_content_type(item.content_type);
    clip.source_app = item.source_app;
    if (clip.content_type == ContentType::Image) {
        if (!item.image_data_b64) return std::nullopt;
        Bytes image;
        try {
            image = base64_decode(*item.image_data_b64);
        } catch (const Base64Error&) {
            return std::nullopt;
        }
        ImageSize size;
        try {
            // The dimensions are read from the decoded bytes first, so the limits below can be
            // applied to them before the clip is accepted.
            size = read_image_size(image);
        } catch (const ImageError&) {
            return std::nullopt;  // not an image this program can show or paste
        }
        if (size.width == 0 || size.height == 0) return std::nullopt;
        const ImageLimits limits;
        // Each side is tested alone and then the area. The product is widened to 64 bits first; in
        // 32 bits 65536 x 65536 would wrap to 0 and pass the pixel limit.
        if (size.width > limits.max_width || size.height > limits.max_height ||
            std::uint64_t{size.width} * size.height > limits.max_pixels) {
            refuse(index, fmt::format("an image of {}x{} pixels is too large", size.width, size.height));
        }
        // The hash has to be taken before the bytes are moved away on the next line. It covers the
        // decoded image, not its Base64 text, so equal images get equal hashes and are recognised
        // as twins.
        clip.content_hash = "import_" + sha256_hex(image);
        clip.image_data = std::move(image);
    } else {
        // Every type other than an image needs text. Only an absent or null text is skipped; an
        // empty string is still a value and becomes a clip.
        if (!item.text_content) return std::nullopt;
        clip.content_hash = "import_" + sha256_hex(*item.text_content);
        clip.text_content = item.text_content;
    }
    return clip;
}

namespace {

// One clip at a time, each in its own transaction: a clip that fails is left out and the others are kept.
std::uint32_t import_clips_one_by_one(Database& db, std::span<std::optional<NewClip>> clips, std::size_t first_index) {
    std::uint32_t count = 0;
    for (std::size_t offset = 0; offset < clips.size(); ++offset) {
        const std::size_t index = first_index + offset;
        auto& clip = clips[offset];
        // Skipped clips stay in the list as empty slots, so first_index + offset is still the
        // position in the document: offset 3 of a batch starting at 5000 is clip 5003 in the log.
        if (!clip) continue;
        try {
            // The lookup runs right before each insert, so it also sees clips stored earlier in
            // this loop, and a repeat within the batch is left out like one stored long ago.
            if (find_clip_by_hash(db, clip->content_hash)) continue;
        } catch (const DbError& error) {
            // A failed lookup does not keep the clip out.
            log_warn(kHistoryTransferLog, "[Import] Looking for a twin of clip {} failed; it is imported: {}", index, error.what());
        }
        try {
            insert_clip(db, std::move(*clip));
            ++count;
        } catch (const DbError& error) {
            // Left out and not counted; the rest goes on.
            log_warn(kHistoryTransferLog, "[Import] Clip {} not imported: {}", index, error.what());
        }
    }
    return count;
}

}  // namespace

std::uint32_t import_clips(Database& db, std::vector<std::optional<NewClip>> clips, std::size_t batch_size) {
    // A transaction per clip made a large import take minutes; a batch shares one. A batch that fails is undone
    // whole and taken again clip by clip, so each clip ends as it would alone.
    batch_size = std::max<std::size_t>(batch_size, 1);
    // The batch size was raised to at least 1 above because a step of 0 would never end the loop.
    // With 12000 clips and batches of 5000, the batches start at 0, 5000 and 10000, and the last
    // is cut to 2000.
    std::uint32_t count = 0;
    for (std::size_t first = 0; first < clips.size(); first += batch_size) {
        const std::span batch(clips.data() + first, std::min(batch_size, clips.size() - first));
        try {
            // When this call throws, nothing is added to the count, so the clips stored by the
            // second pass are not counted twice.
            count += insert_clips_without_twins(db, batch);
        } catch (const DbError& error) {
            log_warn(kHistoryTransferLog, "[Import] Clips {} to {} taken one by one after: {}", first, first + batch.size() - 1,
                     error.what());
            count += import_clips_one_by_one(db, batch, first);
        }
    }
    return count;
}

std::uint32_t import_history(Database& db, const EnqueueTrackingEvent& track, std::string_view json) {
    const auto items = read_import_document(json);
    std::vector<std::optional<NewClip>> clips;
    clips.reserve(items.size());
    // All items are converted before import_clips runs, so an image refused at the end of the
    // document still leaves the database unchanged. Empty results are pushed too, to keep the
    // positions in step.
    for (std::size_t i = 0; i < items.size(); ++i) clips.push_back(new_clip_from_import(items[i], i));
    const std::uint32_t count = import_clips(db, std::move(clips));
    track_count(track, "history_imported", count);
    return count;
}

std::uint32_t import_history_from_file(Database& db, const EnqueueTrackingEvent& track,
                                       const std::filesystem::path& path) {
    const std::string text = read_whole_file(path);
    // Checked ahead of parsing so that a file in another encoding is reported as a read error and
    // not as a JSON error.
    if (!is_valid_utf8(text)) throw HistoryTransferError("Read error: stream did not contain valid UTF-8");
    const std::uint32_t count = import_history(db, track, text);
    log_info(kHistoryTransferLog, "[Import] Imported {} clips from {}", count, path.string());
    return count;
}

std::string export_history_to_downloads(Database& db, const EnqueueTrackingEvent& track) {
    const auto home = home_folder();
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    // localtime_r fills the caller's own struct, where localtime would use a buffer shared between
    // threads.
    localtime_r(&now, &today);
    return export_history_to_file(db, track, download_folder(config_home(home), home), today);
}

void reveal_in_finder(ProcessRunner& programs, std::string_view path) {
    const std::filesystem::path file(path);
    // An absolute path does not depend on the working folder, and its leading slash keeps xdg-open
    // from taking it for an option. A NUL would end the program argument early, so such a path is
    // refused as well.
    if (!file.is_absolute() || path.find('\0') != std::string_view::npos) {
        throw HistoryTransferError(fmt::format("Not an absolute path: {}", path));
    }
    // For "/home/u/a.json" the folder "/home/u" is opened; the root has no relative part and is
    // opened itself.
    const auto folder = file.has_relative_path() ? file.parent_path() : file;
    if (auto error = programs.spawn_detached({"xdg-open", folder.string()})) {
        throw HistoryTransferError(os_error_text(error));
    }
}

}  // namespace larkspurnote
