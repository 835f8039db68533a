/*
 * Turns tracking events into the JSON text that is posted. batch_body wraps a list of events in
 * one object, event_to_json builds each entry, and the text functions supply the fixed spellings
 * of product and platform. The ordered JSON type keeps members in the order they are added.
 */
#include "wyn_track/event.hpp"

namespace wyn_track {

namespace {
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
}  // namespace

std::string_view product_text(Product product) {
    switch (product) {
        case Product::Larkspurnote:
            return "larkspurnote";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast; some text must
    // still be returned.
    return "larkspurnote";
}

std::string_view platform_text(TrackingPlatform platform) {
    switch (platform) {
        case TrackingPlatform::Web:
            return "web";
        case TrackingPlatform::Ios:
            return "ios";
        case TrackingPlatform::Android:
            return "android";
        case TrackingPlatform::Desktop:
            return "desktop";
        case TrackingPlatform::Extension:
            return "extension";
        case TrackingPlatform::Client:
            return "client";
    }
    return "client";
}

nlohmann::ordered_json event_to_json(const TrackingEvent& event) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["product"] = product_text(event.product);
    json["event_name"] = event.event_name;
    if (event.event_time) json["event_time"] = *event.event_time;
    if (event.platform) json["platform"] = platform_text(*event.platform);
    // A map that is present but empty still gives "properties":{}; only a missing map leaves the
    // member out.
    if (event.properties) {
        auto& properties = json["properties"] = nlohmann::ordered_json::object();
        for (const auto& [name, value] : *event.properties) {
            // The values come as the other JSON type: carried over through their text (invalid UTF-8 replaced).
            properties[name] = nlohmann::ordered_json::parse(value.dump(-1, ' ', false, kReplace));
        }
    }
    return json;
}

std::string batch_body(const std::vector<TrackingEvent>& events) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& event : events) list.push_back(event_to_json(event));
    // A default dump throws on invalid UTF-8. Replacing the bad bytes keeps one odd event name
    // from costing the whole batch.
    return nlohmann::ordered_json{{"events", std::move(list)}}.dump(-1, ' ', false,
                                                                    nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace wyn_track
