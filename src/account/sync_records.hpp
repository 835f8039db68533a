#pragma once
// The records the sync engine exchanges with the service. Written records carry every key in their declared order,
// an absent optional value as null; read records are strict: a repeated or missing key, a value of the wrong type
// or an integer outside its width makes the whole reply invalid (JsonReadError).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// One clip change, pushed or received. With `encrypted`, the text and the source app are envelopes and the content
// hash is keyed.
struct SyncClipItem {
    std::string uuid;
    std::string content_type;
    std::optional<std::string> text_content;
    std::string content_hash;
    std::optional<std::string> source_app;
    std::optional<std::string> image_ref;
    std::string created_at;
    std::string updated_at;
    std::string last_used_at;
    std::int64_t use_count = 0;
    bool is_pinned = false;
    bool is_deleted = false;
    std::string device_id;
    bool encrypted = false;
};

struct SyncRequest {
    std::string device_id;
    std::optional<std::string> last_sync_cursor;  // null when none is stored
    std::vector<SyncClipItem> changes;
    std::uint64_t max_clips = 0;  // sent clamped to the signed 64-bit range
};

// Metadata the service merged for a clip of this device.
struct MergedMeta {
    std::string uuid;
    bool is_pinned = false;
    std::int64_t use_count = 0;
    std::string last_used_at;
    bool is_deleted = false;
    std::string updated_at;
};

struct SyncResponse {
    std::int32_t status = 0;
    std::string new_sync_cursor;
    std::vector<SyncClipItem> server_changes;
    std::vector<MergedMeta> merged_clips;
};

struct DeviceRegisterRequest {
    std::string device_id;
    std::string device_name;
    std::string platform;
    std::string app_version;
};

struct DeviceRegisterResponse {
    std::int32_t status = 0;
    std::string device_id;
};

// What one pass did: changes sent, server changes applied or passed over, merged records applied.
struct SyncResult {
    std::uint32_t pushed = 0;
    std::uint32_t pulled = 0;
    std::uint32_t merged = 0;
};

nlohmann::ordered_json to_json(const SyncClipItem& item);
nlohmann::ordered_json to_json(const SyncRequest& request);
nlohmann::ordered_json to_json(const DeviceRegisterRequest& request);
nlohmann::ordered_json to_json(const SyncResult& result);

SyncClipItem read_sync_clip_item(const nlohmann::json& value);
// The reader's message names the element at fault ("server_changes/2: missing field `device_id`").
SyncResponse read_sync_response(std::string_view body);
DeviceRegisterResponse read_device_register_response(std::string_view body);

}  // namespace larkspurnote
