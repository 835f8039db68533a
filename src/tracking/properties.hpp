#pragma once
// The property map of a usage event, built from (name, value) pairs.
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace larkspurnote {

using TrackingProperties = std::unordered_map<std::string, nlohmann::json>;

// Copies the pairs in order; a name given twice keeps its last value.
TrackingProperties tracking_properties(std::initializer_list<std::pair<std::string_view, nlohmann::json>> pairs);

}  // namespace larkspurnote
