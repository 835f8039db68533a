#pragma once
// The few usage events the pages may queue themselves, and what of their properties is kept.
#include "tracking/properties.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace larkspurnote {

struct PageEvent {
    std::string_view name;
    std::optional<TrackingProperties> properties;
};

// None for a name off the list (compared exactly, letter case included). Of the properties only the row's keys with
// a text value of at most 64 bytes are kept; without properties in the call the event has none, not an empty map.
std::optional<PageEvent> allowed_page_event(std::string_view name, const std::optional<nlohmann::ordered_json>& properties);

}  // namespace larkspurnote
