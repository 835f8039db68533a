/*
 * Builds a usage event's property map; insert_or_assign, unlike insert, lets a later duplicate
 * name win.
 */
#include "tracking/properties.hpp"

namespace larkspurnote {

TrackingProperties tracking_properties(std::initializer_list<std::pair<std::string_view, nlohmann::json>> pairs) {
    TrackingProperties properties;
    properties.reserve(pairs.size());
    for (const auto& [name, value] : pairs) {
        properties.insert_or_assign(std::string(name), value);
    }
    return properties;
}

}  // namespace larkspurnote
