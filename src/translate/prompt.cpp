/*
 * Turns the translation settings into what a request needs. translation_request resolves the two
 * languages, fills their English names into the template with render_prompt and cuts the result
 * with split_prompt. The first language has to be resolved before the second, whose automatic
 * choice depends on it. The length check stands apart and is called by the flows that read a
 * selection.
 */
#include "translate/prompt.hpp"

#include "base/i18n.hpp"
#include "base/text.hpp"
#include "settings/settings.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace larkspurnote {
namespace {

// Changes A to Z alone, whatever the process locale; bytes of multi-byte UTF-8 characters pass
// through untouched.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// A choice that names a language rather than deferring to the next source.
bool is_explicit(std::string_view choice, std::string_view deferring_word) {
    return !choice.empty() && !equals_ignoring_ascii_case(choice, deferring_word);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty: it would match at every position and the loop
    // would not end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long,
// counts once.
std::size_t count_characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::string resolve_language(std::string_view first_setting, std::string_view interface_language,
                             const EnvironmentLookup& getenv) {
    if (const auto first = trim(first_setting); is_explicit(first, "auto")) return normalize_locale(first);
    if (const auto language = trim(interface_language); is_explicit(language, "system")) {
        return normalize_locale(language);
    }
    return normalize_locale(system_locale(getenv).value_or(""));
}

// An automatic second language differs from the first: "en-US" gives "es-ES", "de-DE" gives
// "en-US". An explicit one is not compared with the first, so the two can be equal.
std::string resolve_second_language(std::string_view second_setting, std::string_view first_language) {
    if (const auto second = trim(second_setting); is_explicit(second, "auto")) return normalize_locale(second);
    return equals_ignoring_ascii_case(first_language, "en-US") ? "es-ES" : "en-US";
}

TranslateLanguages resolve_languages(const Settings& settings) {
    auto first = resolve_language(settings.translate_first_language, settings.language);
    auto second = resolve_second_language(settings.translate_second_language, first);
    return {std::move(first), std::move(second)};
}

// A model or prompt that is present replaces the setting even when it is an empty string; the
// settings step in when the optional holds nothing.
TranslationRequest translation_request(const Settings& settings, const std::optional<std::string>& model,
                                       const std::optional<std::string>& prompt) {
    const auto languages = resolve_languages(settings);
    return {model.value_or(settings.translate_model),
            split_prompt(render_prompt(prompt.value_or(settings.translate_prompt), languages.first, languages.second))};
}

// The whole code must match apart from case: "DE-de" gives "German", while "de-AT" falls back to
// "English".
std::string_view language_display_name(std::string_view code) {
    const auto found = std::ranges::find_if(
        kLocaleNames, [&](const LocaleName& locale) { return equals_ignoring_ascii_case(locale.code, code); });
    return found != kLocaleNames.end() ? found->name : "English";
}

// Two pairs of placeholders share the same values: target_language is the first language and
// fallback_language the second. With "de-DE" first, "Into {{target_language}}" becomes "Into
// German". Other placeholders stay in the text as written.
std::string render_prompt(std::string_view prompt_template, std::string_view first_language,
                          std::string_view second_language) {
    const auto first = language_display_name(first_language);
    const auto second = language_display_name(second_language);
    std::string rendered(prompt_template);
    replace_all(rendered, "{{first_language}}", first);
    replace_all(rendered, "{{second_language}}", second);
    replace_all(rendered, "{{target_language}}", first);
    replace_all(rendered, "{{fallback_language}}", second);
    return rendered;
}

PromptParts split_prompt(std::string_view rendered) {
    std::string text(rendered);
    if (text.find('\r') != std::string::npos) {
        // Pairs go first: if each carriage return were replaced on its own, "\r\n" would become
        // "\n\n" and an ordinary line end would look like a blank line.
        replace_all(text, "\r\n", "\n");
        std::ranges::replace(text, '\r', '\n');
    }
    const auto blank_line = text.find("\n\n");
    // Without a blank line the whole text is the system part and the instructions are empty.
    // "A\n\nB\n\nC" is cut once, into "A" and "B\n\nC".
    if (blank_line == std::string::npos) return {std::move(text), {}};
    return {text.substr(0, blank_line), text.substr(blank_line + 2)};
}

// A text of exactly 32768 bytes still passes. The limit counts bytes, while the message adds the
// character count; its KiB figures are rounded down.
Status check_selection_length(std::string_view text) {
    if (text.size() <= kSelectionByteLimit) return Status::success();
    return Status::failure(fmt::format("Selection too long for translation: ~{} characters ({} KiB). Max is {} KiB.",
                                       count_characters(text), text.size() / 1024, kSelectionByteLimit / 1024));
}

}  // namespace larkspurnote
