/*
 * Pins the JSON form of the sync and device registration records in both directions. Written
 * records are compared as complete text, so key order and explicit nulls count. For reading, small
 * helpers splice together replies with a key dropped, doubled or of the wrong type, and the tests
 * compare the error text, where an empty text means the reply was accepted.
 */
#include "account/sync_records.hpp"

#include "base/json_read.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace larkspurnote {
namespace {

TEST(SyncRecordsWritten, EveryKeyInOrderWithNullForAbsentValues) {
    SyncClipItem item;
    item.uuid = "u-1";
    item.content_type = "text";
    item.content_hash = "h";
    item.created_at = "c";
    item.updated_at = "u";
    item.last_used_at = "l";
    // Negative on purpose: the count is signed and is written as it is, without being raised to 0.
    item.use_count = -2;
    item.device_id = "d";
    // The largest unsigned value does not fit a signed 64-bit integer and is written as the
    // largest that does, 9223372036854775807.
    SyncRequest request{"dev", std::nullopt, {item}, std::numeric_limits<std::uint64_t>::max()};
    EXPECT_EQ(to_json(request).dump(),
              R"({"device_id":"dev","last_sync_cursor":null,"changes":[{"uuid":"u-1","content_type":"text",)"
              R"("text_content":null,"content_hash":"h","source_app":null,"image_ref":null,"created_at":"c",)"
              R"("updated_at":"u","last_used_at":"l","use_count":-2,"is_pinned":false,"is_deleted":false,)"
              R"("device_id":"d","encrypted":false}],"max_clips":9223372036854775807})");

    // An empty cursor is not an absent one: it is written as "", while std::nullopt above gave
    // null.
    request.last_sync_cursor = "";
    request.changes.clear();
    request.max_clips = 500;
    EXPECT_EQ(to_json(request).dump(), R"({"device_id":"dev","last_sync_cursor":"","changes":[],"max_clips":500})");
    EXPECT_EQ(to_json(DeviceRegisterRequest{"dev", "host", "linux", "0.19.74"}).dump(),
              R"({"device_id":"dev","device_name":"host","platform":"linux","app_version":"0.19.74"})");
    EXPECT_EQ(to_json(SyncResult{1, 2, 3}).dump(), R"({"pushed":1,"pulled":2,"merged":3})");
}

TEST(SyncRecordsRead, AChangeWithEveryMemberSetReadsBackAsWritten) {
    // Filled by position, in the order of the fields. is_pinned and is_deleted differ, so swapping
    // the two would show in the text.
    const SyncClipItem item{"u-1", "text", "t", "h", "app", "r", "c", "u", "l", 7, true, false, "d", true};
    const std::string written = to_json(item).dump();
    EXPECT_EQ(written,
              R"({"uuid":"u-1","content_type":"text","text_content":"t","content_hash":"h","source_app":"app",)"
              R"("image_ref":"r","created_at":"c","updated_at":"u","last_used_at":"l","use_count":7,)"
              R"("is_pinned":true,"is_deleted":false,"device_id":"d","encrypted":true})");
    // nlohmann::json sorts its keys, so the order of the second text comes from to_json and not
    // from the parsed input.
    EXPECT_EQ(to_json(read_sync_clip_item(nlohmann::json::parse(written))).dump(), written);
}

// An element with the required keys only; `extra` is spliced in before them, `drop` taken out.
std::string element(const std::string& extra = "", const std::string& drop = "") {
    std::string keys;
    for (const auto* pair : {R"("uuid":"u")", R"("content_type":"text")", R"("content_hash":"h")",
                             R"("created_at":"c")", R"("updated_at":"u")", R"("last_used_at":"l")",
                             R"("use_count":3)", R"("is_pinned":true)", R"("is_deleted":false)",
                             R"("device_id":"d")"}) {
        // The closing quote is part of the comparison, so a name that merely begins like another
        // key does not match.
        if (!drop.empty() && std::string(pair).starts_with("\"" + drop + "\"")) continue;
        // The comma depends on what has been collected so far, not on the position in the list, so
        // dropping the first key leaves no leading comma.
        keys += std::string(keys.empty() ? "" : ",") + pair;
    }
    // extra has to end with its own comma. Naming a required key in it gives a duplicate:
    // "uuid":"v", puts two uuid keys in the element.
    return "{" + extra + keys + "}";
}

// changes is what goes between the brackets, whereas cursor and merged are complete JSON values;
// that is why a string cursor brings its own quotes and null can be passed.
std::string reply(const std::string& changes, const std::string& cursor = R"("c-2")",
                  const std::string& merged = "[]") {
    return R"({"status":0,"new_sync_cursor":)" + cursor + R"(,"server_changes":[)" + changes +
           R"(],"merged_clips":)" + merged + "}";
}

// Empty when the reply was read. An exception of another type is not caught and fails the test.
std::string read_error(const std::string& body) {
    try {
        (void)read_sync_response(body);
        return "";
    } catch (const JsonReadError& error) {
        return error.what();
    }
}

TEST(SyncResponseRead, ABadElementInvalidatesTheWholeReply) {
    // Positions count from 0, so server_changes/1 is the second element, and its error refuses the
    // reply although the first is good. Unknown keys are passed over even when doubled; a doubled
    // known key is an error. text_content may be null, but encrypted may only be left out. The
    // large numbers are one past the limit: 9223372036854775808 for 64 bits, 2147483648 for 32.
    const struct {
        std::string body;
        std::string error;  // empty: the reply is valid
    } cases[] = {
        {reply(element()), ""},
        {reply(element(R"("future":{"a":1,"a":2},"future":[],)")), ""},
        {reply(element(R"("encrypted":true,"text_content":null,"image_ref":"r",)")), ""},
        {reply(element(), R"("c-2")", R"([{"uuid":"u","is_pinned":false,"use_count":0,"last_used_at":"l",)"
                                      R"("is_deleted":true,"updated_at":"u"}])"),
         ""},
        {reply(element("", "device_id")), "server_changes/0: missing field `device_id`"},
        {reply(element() + "," + element("", "use_count")), "server_changes/1: missing field `use_count`"},
        {reply(element(R"("uuid":"v",)")), "duplicate field `uuid`"},
        {reply(element(R"("encrypted":null,)")), "server_changes/0: invalid type for `encrypted`, expected a boolean"},
        {reply(element(R"("text_content":7,)")), "server_changes/0: invalid type for `text_content`, expected a string"},
        {reply(element("", "is_pinned").insert(1, R"("is_pinned":1,)")),
         "server_changes/0: invalid type for `is_pinned`, expected a boolean"},
        {reply(element("", "use_count").insert(1, R"("use_count":1.5,)")),
         "server_changes/0: invalid type for `use_count`, expected a signed 64-bit integer"},
        {reply(element("", "use_count").insert(1, R"("use_count":9223372036854775808,)")),
         "server_changes/0: invalid value for `use_count`: 9223372036854775808 does not fit a signed 64-bit integer"},
        {reply(element("", "uuid").insert(1, R"("uuid":null,)")),
         "server_changes/0: invalid type for `uuid`, expected a string"},
        {reply("", "null"), "invalid type for `new_sync_cursor`, expected a string"},
        {R"({"status":0,"server_changes":[],"merged_clips":[]})", "missing field `new_sync_cursor`"},
        {R"({"status":2147483648,"new_sync_cursor":"c","server_changes":[],"merged_clips":[]})",
         "invalid value for `status`: 2147483648 does not fit a signed 32-bit integer"},
        {R"({"status":0,"status":0,"new_sync_cursor":"c","server_changes":[],"merged_clips":[]})",
         "duplicate field `status`"},
        {R"({"status":0,"new_sync_cursor":"c","server_changes":[]})", "missing field `merged_clips`"},
        {reply("", R"("c")", R"([{"uuid":"u"}])"), "merged_clips/0: missing field `is_pinned`"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.body), c.error) << c.body;
}

TEST(SyncResponseRead, OptionalKeysDefault) {
    // source_app is null and the other optional keys are left out; both have to read as no value.
    const auto response = read_sync_response(reply(element(R"("source_app":null,)")));
    ASSERT_EQ(response.server_changes.size(), 1u);
    const auto& item = response.server_changes[0];
    EXPECT_EQ(response.new_sync_cursor, "c-2");
    // For the optionals this asks whether they hold a value, so an empty string would fail too;
    // encrypted is the flag itself and defaults to false.
    EXPECT_FALSE(item.text_content || item.source_app || item.image_ref || item.encrypted);
    EXPECT_EQ(item.use_count, 3);
    EXPECT_TRUE(item.is_pinned);
    EXPECT_EQ(item.device_id, "d");
}

TEST(DeviceRegisterRead, StatusAndDeviceIdAreRequired) {
    // The keys stand in another order than in the other replies, and the unknown note is passed
    // over.
    const auto answer = read_device_register_response(R"({"device_id":"d","status":4,"note":[1]})");
    EXPECT_EQ(answer.status, 4);
    EXPECT_EQ(answer.device_id, "d");
    EXPECT_THROW((void)read_device_register_response(R"({"status":0})"), JsonReadError);
    // Both required keys are there; the second status alone makes the reply invalid.
    EXPECT_THROW((void)read_device_register_response(R"({"status":0,"device_id":"d","status":1})"), JsonReadError);
}

}  // namespace
}  // namespace larkspurnote
