#pragma once
// Interface texts in 19 locales: mapping language tags onto a supported locale, the back end's current locale,
// and text lookup by dotted key with en-US and then the key itself as fallbacks.
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace larkspurnote {

inline constexpr std::string_view fallback_locale = "en-US";

// The supported locale codes, in the order of the embedded table.
inline constexpr std::array<std::string_view, 19> supported_locales{
    "en-US", "zh-CN", "zh-TW", "ja-JP", "ko-KR", "es-ES", "pt-BR", "fr-FR", "de-DE", "it-IT",
    "ru-RU", "ar-EG", "he-IL", "hi-IN", "id-ID", "ms-MY", "nl-NL", "pl-PL", "th-TH"};

// One locale's text file as compiled in from the files the pages load.
struct LocaleFile {
    std::string_view code;
    std::string_view json;
};

// The embedded texts of every supported locale (generated at build time).
std::span<const LocaleFile> locale_files();

// Maps any language tag ("de_DE", "zh-Hant-HK", "iw", "") onto a supported code; en-US when nothing matches.
std::string normalize_locale(std::string_view tag);

// The user's locale tag from LANGUAGE (first entry), LC_ALL, LC_MESSAGES or LANG, cut at "." or "@" with "_" made
// "-"; nothing when none is set. `getenv` is injectable for tests.
std::optional<std::string> system_locale(const std::function<const char*(const char*)>& getenv = {});

// The locale code a `language` setting selects: the system locale for "system" or "", otherwise the normalised value.
std::string locale_for_language(std::string_view language, const std::optional<std::string>& system_tag);

struct LocaleState {
    std::string code;
    nlohmann::json current;                  // the locale's texts (en-US's, or empty, when its file is unusable)
    std::optional<nlohmann::json> fallback;  // en-US's texts; none when the code is en-US
};

// A placeholder name and the value that replaces "{{name}}".
using TextArg = std::pair<std::string_view, std::string_view>;

// The current interface locale and its texts. A lookup holds the read side for the whole walk and substitution;
// switching the language builds the new state under the write side, so a lookup never sees half of it.
class InterfaceTexts {
public:
    using SystemTag = std::function<std::optional<std::string>()>;

    explicit InterfaceTexts(std::span<const LocaleFile> files = locale_files(),
                            SystemTag system_tag = [] { return system_locale(); });

    // Switches to the locale the `language` setting selects; a no-op when that locale is already in use.
    void apply_language(std::string_view language);

    // The text under a dotted key in the current locale, else en-US, else the key itself; "{{name}}" placeholders
    // with a matching argument are replaced. Before any apply_language the system locale is used.
    std::string text(std::string_view key, std::initializer_list<TextArg> args = {});

    // The state in use, for inspection; null before the first use.
    std::shared_ptr<const LocaleState> state() const;

    // The parsed texts of a code in the table (exact match), or nothing when absent or not valid JSON.
    std::optional<nlohmann::json> parse_locale_file(std::string_view code) const;
    LocaleState load_locale_state(std::string_view code) const;

private:
    std::span<const LocaleFile> files_;
    SystemTag system_tag_;
    mutable std::shared_mutex mutex_;
    std::shared_ptr<const LocaleState> state_;
};

// The process-wide interface texts.
InterfaceTexts& interface_texts();

// Shorthands for the process-wide instance.
void apply_language(std::string_view language);
std::string i18n_t(std::string_view key, std::initializer_list<TextArg> args = {});

// Replaces each "{{name}}" whose name matches an argument exactly; everything else is copied as written.
std::string fill_placeholders(std::string_view text, std::initializer_list<TextArg> args);

}  // namespace larkspurnote
