/*
 * Filters the events a page asks to queue against a fixed list: the name must match a row, and
 * then only that row's keys with short text values are copied.
 */
#include "tracking/page_events.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace larkspurnote {

namespace {

constexpr std::size_t kPropertyTextLimit = 64;

struct AllowedEvent {
    std::string_view name;
    std::vector<std::string_view> keys;
};

const std::vector<AllowedEvent>& allowed_events() {
    static const std::vector<AllowedEvent> allowed{
        {"panel_shown", {}},
        {"panel_hidden", {}},
        {"filter_changed", {"filter"}},
        {"screenshot_saved", {}},
    };
    return allowed;
}

}  // namespace

std::optional<PageEvent> allowed_page_event(std::string_view name,
                                            const std::optional<nlohmann::ordered_json>& properties) {
    const auto& allowed = allowed_events();
    const auto row = std::find_if(allowed.begin(), allowed.end(), [&](const auto& event) { return event.name == name; });
    if (row == allowed.end()) return std::nullopt;
    // Takes the name from the row, not from the argument: the row's view points at a string
    // literal and stays valid after the caller's text is gone.
    PageEvent event{row->name, std::nullopt};
    if (!properties || !properties->is_object()) return event;
    // From here the event has a map, even if nothing passes the filter.
    event.properties.emplace();
    for (const auto& [key, value] : properties->items()) {
        const bool listed = std::find(row->keys.begin(), row->keys.end(), key) != row->keys.end();
        // A longer text is dropped whole, not cut: 64 bytes pass, 65 do not.
        if (listed && value.is_string() && value.get_ref<const std::string&>().size() <= kPropertyTextLimit) {
            event.properties->insert_or_assign(key, value.get<std::string>());
        }
    }
    return event;
}

}  // namespace larkspurnote
