// The feedback service's replies to the diagnostics upload: field 0 answers the request for an upload address,
// field 1 the feedback record. Beyond not crashing: a reply is accepted only when the ordinary JSON reader finds in
// it a status of 0 and the same data; a refusal by the service carries the status that reader finds; every other
// refusal says the body could not be decoded; accepted data put into a fresh envelope reads back unchanged.
#include "diagnostics/feedback_reply.hpp"
#include "fuzz_input.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <utility>
#include <vector>

namespace {

using namespace larkspurnote;
using Json = nlohmann::json;
using Members = std::vector<std::pair<const char*, std::optional<std::string>>>;

Members members_of(const FeedbackUploadAddress& data) {
    return {{"upload_url", data.upload_url}, {"private_storage_url", data.private_storage_url}};
}
Members members_of(const FeedbackReceipt& data) { return {{"feedback_id", data.feedback_id}}; }

// The members as the ordinary reader sees them in the body's "data" (none for absent or null).
Members members_in(const Json& data, const Members& names) {
    Members found;
    for (const auto& [key, ignored] : names) {
        const auto member = data.find(key);
        if (member == data.end() || member->is_null()) {
            found.emplace_back(key, std::nullopt);
        } else {
            fuzz::require(member->is_string(), "an accepted member is a string", key);
            found.emplace_back(key, member->get<std::string>());
        }
    }
    return found;
}

Json envelope_with(const Members& members) {
    Json data = Json::object();
    for (const auto& [key, value] : members) data[key] = value ? Json(*value) : Json(nullptr);
    return Json{{"status", 0}, {"data", data}};
}

template <typename Data>
void check_reply(std::string_view body, Outcome<std::optional<Data>> (*read_reply)(std::string_view)) {
    const auto read = read_reply(body);
    const Json plain = Json::parse(body.begin(), body.end(), nullptr, false);
    if (read.failed()) {
        const std::string& error = read.error();
        constexpr std::string_view refused = "server status=";
        if (!error.starts_with(refused)) {
            fuzz::require(error.starts_with("error decoding response body: "), "a refusal says why", error);
            return;
        }
        fuzz::require(plain.is_object() && plain.contains("status"), "a refused reply is an object with a status", body);
        const auto digits = std::string_view(error).substr(refused.size());
        long long status = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), status);
        fuzz::require(plain["status"].is_number_integer() && plain["status"].get<long long>() == status && status != 0,
                      "a refusal carries the service's status", error);
        return;
    }
    fuzz::require(plain.is_object(), "an accepted reply is an object", body);
    fuzz::require(plain.contains("status") && plain["status"].is_number_integer() && plain["status"].get<long long>() == 0,
                  "an accepted reply has the status 0", body);
    const auto data = plain.find("data");
    const bool has_data = data != plain.end() && !data->is_null();
    fuzz::require(has_data == read.value().has_value(), "data is read when the reply has it", body);
    if (!has_data) return;
    const Members members = members_of(*read.value());
    fuzz::require(members_in(*data, members) == members, "the data read is the data sent", body);

    const std::string written = envelope_with(members).dump();
    const auto again = read_reply(written);
    fuzz::require(again.succeeded() && again.value() && members_of(*again.value()) == members,
                  "accepted data written again reads back unchanged", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FuzzFields fields(data, size);
    check_reply(fields[0], read_upload_address_reply);
    check_reply(fields[1], read_feedback_receipt_reply);
    return 0;
}
