// The sync service's replies (the envelopes inside have a target of their own). Field 0 is a sync reply, field 1 a
// registration reply. A reply is read or refused with JsonReadError, and every change read is written and read back
// to the same record.
#include "account/sync_records.hpp"
#include "base/json_read.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace larkspurnote;

void sync_reply(std::string_view body) {
    SyncResponse response;
    try {
        response = read_sync_response(body);
    } catch (const JsonReadError&) {
        return;
    }
    for (const auto& change : response.server_changes) {
        const std::string written = to_json(change).dump();
        try {
            const auto again = read_sync_clip_item(nlohmann::json::parse(written));
            fuzz::require(to_json(again).dump() == written, "a change written reads back unchanged", written);
        } catch (const JsonReadError& error) {
            fuzz::property_failed("a written change reads back", error.what());
        }
    }
}

void registration_reply(std::string_view body) {
    try {
        (void)read_device_register_response(body);
    } catch (const JsonReadError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FuzzFields fields(data, size);
    sync_reply(fields[0]);
    registration_reply(fields[1]);
    return 0;
}
