#pragma once
// One usage event and the body of a batch of them, as the tracking endpoint reads them.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wyn_track {

enum class Product : std::uint8_t { Larkspurnote };

enum class TrackingPlatform : std::uint8_t { Web, Ios, Android, Desktop, Extension, Client };

using Properties = std::map<std::string, nlohmann::json>;

struct TrackingEvent {
    Product product = Product::Larkspurnote;
    std::string event_name;
    std::optional<std::string> event_time;  // RFC 3339
    std::optional<TrackingPlatform> platform;
    std::optional<Properties> properties;
};

std::string_view product_text(Product product);
std::string_view platform_text(TrackingPlatform platform);

// The event's object, members in declaration order; absent members are left out, an empty map is written {}.
nlohmann::ordered_json event_to_json(const TrackingEvent& event);

// {"events":[...]} as compact JSON.
std::string batch_body(const std::vector<TrackingEvent>& events);

}  // namespace wyn_track
