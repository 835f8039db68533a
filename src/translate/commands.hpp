#pragma once
// The translation's command rows, and the bodies that are more than a call into their module.
#include "base/status.hpp"
#include "commands/dispatch.hpp"
#include "translate/prompt.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

class SettingsState;

std::vector<CommandRow> translate_commands();

// Which languages the settings page's two choices resolve to, with their English names.
nlohmann::ordered_json resolve_translate_languages(const SettingsState& settings, std::string_view first,
                                                   std::string_view second, const EnvironmentLookup& getenv = {});

// The translation settings the popup reads, keys sorted.
nlohmann::ordered_json translate_get_settings(const SettingsState& settings);
// The model is kept in memory even when the settings file cannot be written; that write's error is the answer.
Status translate_save_model(SettingsState& settings, const std::string& model);

}  // namespace larkspurnote
