/*
 * Reads the reply to a posted batch into two counts, or into an error text. A callback notes
 * repeated members while the parser runs, because the finished object holds just one value per
 * key. After that the object shape, the repeats and each count are checked, in that order; unknown
 * members are ignored.
 */
#include "wyn_track/response.hpp"

#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <set>

namespace wyn_track {

namespace {

constexpr std::string_view kMembers[] = {"accepted", "dropped"};

bool is_member(std::string_view key) {
    for (const auto member : kMembers) {
        if (key == member) return true;
    }
    return false;
}

std::optional<std::uint32_t> as_u32(const nlohmann::json& value) {
    // Negative numbers, floats such as 1.0 and strings are not stored as unsigned, so they stop
    // here. The range is tested on 64 bits before narrowing, or 4294967296 would turn into 0.
    if (!value.is_number_unsigned()) return std::nullopt;
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

}  // namespace

std::variant<ClientTrackingResponse, ResponseParseError> parse_tracking_response(std::string_view text) {
    std::set<std::string, std::less<>> seen;
    std::optional<std::string> repeated;
    const auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        // Depth 1 means keys of the outermost object, so an "accepted" inside a nested object does
        // not count as a repeat.
        if (event == nlohmann::json::parse_event_t::key && depth == 1) {
            const auto key = parsed.get<std::string>();
            if (is_member(key) && !seen.insert(key).second && !repeated) repeated = key;
        }
        // Returning false would make the parser discard the value.
        return true;
    };
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text, watch_keys);
    } catch (const nlohmann::json::parse_error& error) {
        return ResponseParseError{error.what()};
    }
    if (!json.is_object()) return ResponseParseError{"the reply is not a JSON object"};
    if (repeated) return ResponseParseError{"member " + *repeated + " given twice"};
    ClientTrackingResponse response;
    for (const auto member : kMembers) {
        const auto found = json.find(std::string(member));
        if (found == json.end()) return ResponseParseError{"missing member " + std::string(member)};
        const auto number = as_u32(*found);
        if (!number) {
            return ResponseParseError{std::string(member) + " is not a whole number from 0 to 4294967295: " +
                                      found->dump()};
        }
        (member == "accepted" ? response.accepted : response.dropped) = *number;
    }
    return response;
}

}  // namespace wyn_track
