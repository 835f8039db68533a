#pragma once
// The user's two translation languages as locale codes and English names, the prompt template filled with them and
// cut into its system and instruction texts, and the bound on a text taken from the screen selection.
#include "base/status.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace larkspurnote {

struct LocaleName {
    std::string_view code;
    std::string_view name;
};

// In the order of the interface locales.
inline constexpr std::array<LocaleName, 19> kLocaleNames{{
    {"en-US", "English"},   {"zh-CN", "Simplified Chinese"},   {"zh-TW", "Traditional Chinese"},
    {"ja-JP", "Japanese"},  {"ko-KR", "Korean"},               {"es-ES", "Spanish"},
    {"pt-BR", "Brazilian Portuguese"}, {"fr-FR", "French"},    {"de-DE", "German"},
    {"it-IT", "Italian"},   {"ru-RU", "Russian"},              {"ar-EG", "Arabic"},
    {"he-IL", "Hebrew"},    {"hi-IN", "Hindi"},                {"id-ID", "Indonesian"},
    {"ms-MY", "Malay"},     {"nl-NL", "Dutch"},                {"pl-PL", "Polish"},
    {"th-TH", "Thai"},
}};

inline constexpr std::size_t kSelectionByteLimit = 32'768;

// How the system's locale variables are read; the process environment when empty.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The first language: the setting unless it is "auto" or blank, else the interface language unless it is
// "system" or blank, else the system's locale.
std::string resolve_language(std::string_view first_setting, std::string_view interface_language,
                             const EnvironmentLookup& getenv = {});

// The second language: the setting unless it is "auto" or blank, else Spanish for English and English for the rest.
std::string resolve_second_language(std::string_view second_setting, std::string_view first_language);

struct Settings;

struct TranslateLanguages {
    std::string first;
    std::string second;
};
// The two languages the settings' translation choices and interface language resolve to.
TranslateLanguages resolve_languages(const Settings& settings);

// "English" for a code that is not one of kLocaleNames.
std::string_view language_display_name(std::string_view code);

std::string render_prompt(std::string_view prompt_template, std::string_view first_language,
                          std::string_view second_language);

struct PromptParts {
    std::string system;
    std::string instructions;
};
// Cut at the first blank line, after line ends are made line feeds.
PromptParts split_prompt(std::string_view rendered);

// What a translation request is sent with: the given model and prompt template, else the settings'.
struct TranslationRequest {
    std::string model;
    PromptParts prompt;
};
TranslationRequest translation_request(const Settings& settings, const std::optional<std::string>& model = {},
                                       const std::optional<std::string>& prompt = {});

// Fails with the text the selection flows show when the text is over kSelectionByteLimit bytes.
Status check_selection_length(std::string_view text);

}  // namespace larkspurnote
