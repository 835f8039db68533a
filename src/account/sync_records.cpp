/*
 * Turns sync and device-registration records into ordered JSON and reads the service's replies
 * back into structs. A clip change travels both ways through visit_item_fields: writing picks an
 * as_json overload for each member, reading a read_field overload. A reply body is first parsed
 * with a callback naming the keys whose repetition counts, then read key by key, its arrays
 * through read_elements, which adds the position of a failing element to the error. Nothing is
 * kept between calls.
 */
#include "account/sync_records.hpp"

#include "base/json_read.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace larkspurnote {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A member as written: an absent optional value as null.
template <typename Field>
OrderedJson as_json(const Field& value) {
    return value;
}
// Being no template, this overload wins over the one above for an optional string. A default-built
// OrderedJson is null, so the key is still written.
OrderedJson as_json(const std::optional<std::string>& value) { return value ? OrderedJson(*value) : OrderedJson(); }

// The member's declared type selects the overload and with it the check: making a string of
// SyncClipItem optional also changes what its reader accepts.
void read_field(const JsonRecordReader& record, const char* key, std::string& field) { field = record.text(key); }
void read_field(const JsonRecordReader& record, const char* key, std::optional<std::string>& field) {
    field = record.optional_text(key);
}
void read_field(const JsonRecordReader& record, const char* key, std::int64_t& field) {
    field = record.integer<std::int64_t>(key);
}
void read_field(const JsonRecordReader& record, const char* key, bool& field) { field = record.boolean(key); }

// The keys of a clip change in their declared order, each with its member: writing and reading walk this one list.
// `encrypted` comes last and apart, as a reader may find it left out.
template <typename Item, typename Visit>
void visit_item_fields(Item& item, Visit visit) {
    // Item is deduced const for writing and mutable for reading, so one body serves both. The
    // order here becomes the key order of the written object and decides which of several bad keys
    // is reported first.
    visit("uuid", item.uuid);
    visit("content_type", item.content_type);
    visit("text_content", item.text_content);
    visit("content_hash", item.content_hash);
    visit("source_app", item.source_app);
    visit("image_ref", item.image_ref);
    visit("created_at", item.created_at);
    visit("updated_at", item.updated_at);
    visit("last_used_at", item.last_used_at);
    visit("use_count", item.use_count);
    visit("is_pinned", item.is_pinned);
    visit("is_deleted", item.is_deleted);
    visit("device_id", item.device_id);
}

// The thirteen keys visited above plus `encrypted`. A key added to the visitor belongs here too,
// or a reply that repeats it would no longer be rejected.
constexpr std::array<std::string_view, 14> kItemKeys = {
    "uuid",       "content_type", "text_content", "content_hash", "source_app", "image_ref", "created_at",
    "updated_at", "last_used_at", "use_count",    "is_pinned",    "is_deleted", "device_id", "encrypted"};
constexpr std::array<std::string_view, 6> kMergedKeys = {"uuid",         "is_pinned",  "use_count",
                                                         "last_used_at", "is_deleted", "updated_at"};
constexpr std::array<std::string_view, 4> kResponseKeys = {"status", "new_sync_cursor", "server_changes",
                                                           "merged_clips"};

template <std::size_t N>
bool declared(const std::array<std::string_view, N>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Only the declared keys of the reply and of its elements may not repeat; undeclared ones are skipped unread.
std::optional<std::string> response_key_identity(std::size_t depth, const std::string& key) {
    if (depth == 1 && declared(kResponseKeys, key)) return key;
    // The reply object is depth 1, an array in it depth 2 and an element's own keys depth 3. The
    // parent's name is not passed in, so both key lists apply to the elements of either array.
    if (depth == 3 && (declared(kItemKeys, key) || declared(kMergedKeys, key))) return key;
    return std::nullopt;
}

// `encrypted` may be left out but, when given, must be a boolean (null included).
bool encrypted_flag(const Json& value) {
    const auto found = value.find("encrypted");
    if (found == value.end()) return false;
    if (!found->is_boolean()) throw JsonReadError("invalid type for `encrypted`, expected a boolean");
    return found->get<bool>();
}

MergedMeta read_merged_meta(const Json& value) {
    const JsonRecordReader record(value);
    // The braces fill MergedMeta by position, so this order must follow its member order; swapping
    // the two timestamps would still compile. Braced values are evaluated left to right, so the
    // first bad key in this order is the one reported.
    return {record.text("uuid"),          record.boolean("is_pinned"),  record.integer<std::int64_t>("use_count"),
            record.text("last_used_at"), record.boolean("is_deleted"), record.text("updated_at")};
}

// The returned reference points into `object`, which must outlive its use. An empty array is
// accepted; a null is present but no array, so it fails as a wrong type, not as a missing field.
const Json& array_member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) throw JsonReadError(fmt::format("missing field `{}`", key));
    if (!found->is_array()) throw JsonReadError(fmt::format("invalid type for `{}`, expected an array", key));
    return *found;
}

template <typename Read>
auto read_elements(const Json& object, std::string_view key, Read read) {
    // The element type is whatever `read` returns; the call inside decltype is never executed.
    std::vector<decltype(read(Json()))> elements;
    const auto& array = array_member(object, key);
    elements.reserve(array.size());
    for (std::size_t index = 0; index < array.size(); ++index) {
        try {
            elements.push_back(read(array[index]));
        } catch (const JsonReadError& error) {
            // One bad element fails the whole array. An error in the first merged record starts
            // with "merged_clips/0: "; exceptions of other types pass through unchanged.
            throw JsonReadError(fmt::format("{}/{}: {}", key, index, error.what()));
        }
    }
    return elements;
}

}  // namespace

OrderedJson to_json(const SyncClipItem& item) {
    OrderedJson json = OrderedJson::object();
    visit_item_fields(item, [&json](const char* key, const auto& field) { json[key] = as_json(field); });
    // Assigned after the visited members, so it comes out as the last key.
    json["encrypted"] = item.encrypted;
    return json;
}

OrderedJson to_json(const SyncRequest& request) {
    // Built as an array from the start, so a request without changes sends [] and not null.
    OrderedJson changes = OrderedJson::array();
    for (const auto& item : request.changes) changes.push_back(to_json(item));
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    OrderedJson json = OrderedJson::object();
    json["device_id"] = request.device_id;
    json["last_sync_cursor"] = as_json(request.last_sync_cursor);
    json["changes"] = std::move(changes);
    // The minimum is taken unsigned, before the cast: 18446744073709551615 becomes
    // 9223372036854775807, where a bare cast would give -1. A value in range, such as 500, passes
    // unchanged.
    json["max_clips"] = static_cast<std::int64_t>(std::min(request.max_clips, kLargest));
    return json;
}

OrderedJson to_json(const DeviceRegisterRequest& request) {
    OrderedJson json = OrderedJson::object();
    json["device_id"] = request.device_id;
    json["device_name"] = request.device_name;
    json["platform"] = request.platform;
    json["app_version"] = request.app_version;
    return json;
}

OrderedJson to_json(const SyncResult& result) {
    OrderedJson json = OrderedJson::object();
    json["pushed"] = result.pushed;
    json["pulled"] = result.pulled;
    json["merged"] = result.merged;
    return json;
}

SyncClipItem read_sync_clip_item(const Json& value) {
    const JsonRecordReader record(value);
    SyncClipItem item;
    // The field reference is mutable here, so each overload of read_field writes straight into
    // `item`.
    visit_item_fields(item, [&record](const char* key, auto& field) { read_field(record, key, field); });
    // Read from the raw value because the visited keys are all looked up by the record reader,
    // while this one may be absent and then counts as false.
    item.encrypted = encrypted_flag(value);
    return item;
}

SyncResponse read_sync_response(std::string_view body) {
    // Repeats have to be caught during parsing, since the finished JSON object holds each key once
    // and no longer shows them.
    const Json value = parse_strict_json(body, response_key_identity);
    const JsonRecordReader record(value);
    SyncResponse response;
    response.status = record.integer<std::int32_t>("status");
    response.new_sync_cursor = record.text("new_sync_cursor");
    response.server_changes = read_elements(value, "server_changes", read_sync_clip_item);
    response.merged_clips = read_elements(value, "merged_clips", read_merged_meta);
    return response;
}

DeviceRegisterResponse read_device_register_response(std::string_view body) {
    // This reply has no nested records to read, so only its two top-level keys are watched for
    // repeats.
    const Json value = parse_strict_json(body, [](std::size_t depth, const std::string& key) {
        return depth == 1 && (key == "status" || key == "device_id") ? std::optional<std::string>(key) : std::nullopt;
    });
    const JsonRecordReader record(value);
    return {record.integer<std::int32_t>("status"), record.text("device_id")};
}

}  // namespace larkspurnote
