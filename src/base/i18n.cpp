/*
 * Picks the interface locale from a language setting or the environment and looks up texts by
 * dotted key. A tag passes through locale_for_language and normalize_locale to a locale code, for
 * which load_locale_state parses the trees. The result is an immutable LocaleState, replaced as a
 * whole under the exclusive lock and read under the shared one. The free functions at the end work
 * on one process-wide InterfaceTexts, whose text() loads the system's language if no state exists
 * yet.
 */
#include "base/i18n.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace larkspurnote {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals_ascii(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Two-letter language to locale; Chinese is decided by script and region separately.
constexpr std::pair<std::string_view, std::string_view> kLanguageLocales[] = {
    {"en", "en-US"}, {"ja", "ja-JP"}, {"ko", "ko-KR"}, {"es", "es-ES"}, {"pt", "pt-BR"}, {"fr", "fr-FR"},
    {"de", "de-DE"}, {"it", "it-IT"}, {"ru", "ru-RU"}, {"ar", "ar-EG"}, {"he", "he-IL"}, {"iw", "he-IL"},
    {"hi", "hi-IN"}, {"id", "id-ID"}, {"ms", "ms-MY"}, {"nl", "nl-NL"}, {"pl", "pl-PL"}, {"th", "th-TH"}};

// The string leaf under a dotted key, or null when a member is missing or the key names a group.
const std::string* find_text(const nlohmann::json& tree, std::string_view key) {
    // The result points into the tree and is valid only as long as the tree is. For menu.open the
    // first pass takes menu and moves start to 5; the second takes open and leaves the loop.
    const nlohmann::json* node = &tree;
    size_t start = 0;
    while (true) {
        const size_t dot = key.find('.', start);
        const std::string member(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (!node->is_object()) return nullptr;
        const auto found = node->find(member);
        if (found == node->end()) return nullptr;
        node = &*found;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return node->is_string() ? node->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::string normalize_locale(std::string_view tag) {
    std::string text(tag);
    std::ranges::replace(text, '_', '-');
    // A supported tag wins before the language table, whatever its case or separator, and comes
    // back in the list's spelling.
    for (std::string_view code : supported_locales) {
        if (iequals_ascii(text, code)) return std::string(code);
    }
    std::ranges::transform(text, text.begin(), ascii_lower);
    const std::string_view language = std::string_view(text).substr(0, text.find('-'));
    // Three-letter languages, the empty tag and the C locale end here.
    if (language.size() != 2) return std::string(fallback_locale);
    if (language == "zh") {
        // Matched anywhere in the tag, so zh-hant-cn counts as traditional despite its region,
        // while zh-sg matches nothing and becomes zh-CN.
        for (std::string_view traditional : {"tw", "hk", "mo", "hant"}) {
            if (text.find(traditional) != std::string::npos) return "zh-TW";
        }
        return "zh-CN";
    }
    for (const auto& [name, code] : kLanguageLocales) {
        if (language == name) return std::string(code);
    }
    return std::string(fallback_locale);
}

std::optional<std::string> system_locale(const std::function<const char*(const char*)>& getenv) {
    const auto lookup = [&](const char* name) -> std::string_view {
        const char* value = getenv ? getenv(name) : std::getenv(name);
        return value ? std::string_view(value) : std::string_view();
    };
    std::string_view tag;
    if (const std::string_view language = lookup("LANGUAGE"); !language.empty()) {
        // LANGUAGE is a priority list such as de:fr; just its first entry is used.
        tag = language.substr(0, language.find(':'));
    } else {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (tag = lookup(name); !tag.empty()) break;
        }
        if (tag.empty()) return std::nullopt;
    }
    // Cuts off encoding and modifier, so de_DE.UTF-8 ends up as de-DE. The copy is needed because
    // the views point into memory the environment owns.
    std::string locale(tag.substr(0, tag.find_first_of(".@")));
    std::ranges::replace(locale, '_', '-');
    return locale;
}

std::string locale_for_language(std::string_view language, const std::optional<std::string>& system_tag) {
    // A missing system tag becomes an empty one, which normalize_locale maps to the fallback
    // locale.
    if (language.empty() || language == "system") return normalize_locale(system_tag.value_or(""));
    return normalize_locale(language);
}

std::string fill_placeholders(std::string_view text, std::initializer_list<TextArg> args) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text.substr(i, 2) != "{{") {
            out += text[i++];
            continue;
        }
        // For {{n}} at 0, close is 3, the name is one character long and scanning resumes at 5.
        const size_t close = text.find("}}", i + 2);
        if (close == std::string_view::npos) {
            out += text[i++];
            continue;
        }
        const std::string_view name = text.substr(i + 2, close - i - 2);
        const auto arg = std::ranges::find(args, name, &TextArg::first);
        if (arg != args.end()) {
            // Inserted values are not scanned again, so braces inside a value stay as text.
            out += arg->second;
        } else {
            out.append(text.substr(i, close + 2 - i));
        }
        i = close + 2;
    }
    return out;
}

InterfaceTexts::InterfaceTexts(std::span<const LocaleFile> files, SystemTag system_tag)
    : files_(files), system_tag_(std::move(system_tag)) {}

std::optional<nlohmann::json> InterfaceTexts::parse_locale_file(std::string_view code) const {
    const auto file = std::ranges::find(files_, code, &LocaleFile::code);
    if (file == files_.end()) return std::nullopt;
    nlohmann::json tree = nlohmann::json::parse(file->json, nullptr, /*allow_exceptions=*/false);
    // Broken JSON is treated like an absent file, so callers have one failure case.
    if (tree.is_discarded()) return std::nullopt;
    return tree;
}

LocaleState InterfaceTexts::load_locale_state(std::string_view code) const {
    // The state keeps the requested code even when the fallback's tree stands in, so applying the
    // same language again does not parse again. With neither file usable, current stays an empty
    // object and lookups answer the key.
    LocaleState state{std::string(code), nlohmann::json::object(), std::nullopt};
    if (auto current = parse_locale_file(code)) {
        state.current = std::move(*current);
    } else if (auto english = parse_locale_file(fallback_locale)) {
        state.current = std::move(*english);
    }
    if (code != fallback_locale) state.fallback = parse_locale_file(fallback_locale);
    return state;
}

void InterfaceTexts::apply_language(std::string_view language) {
    const bool follows_system = language.empty() || language == "system";
    const std::string code = locale_for_language(language, follows_system ? system_tag_() : std::nullopt);
    std::unique_lock lock(mutex_);
    if (state_ && state_->code == code) return;
    // Swaps the pointer and leaves the old state untouched, so whoever got it from state() can go
    // on reading it.
    state_ = std::make_shared<const LocaleState>(load_locale_state(code));
}

std::string InterfaceTexts::text(std::string_view key, std::initializer_list<TextArg> args) {
    bool has_state;
    {
        std::shared_lock lock(mutex_);
        has_state = state_ != nullptr;
    }
    if (!has_state) {
        const std::string code = locale_for_language("system", system_tag_());
        std::unique_lock lock(mutex_);
        // A shared lock cannot be upgraded, so it was released; a state another thread set in
        // between must not be overwritten.
        if (!state_) state_ = std::make_shared<const LocaleState>(load_locale_state(code));
    }

    // Held until the text is copied out, because found points into state_, which apply_language
    // may replace.
    std::shared_lock lock(mutex_);
    const std::string* found = find_text(state_->current, key);
    if (!found && state_->fallback) found = find_text(*state_->fallback, key);
    if (!found) return std::string(key);
    return args.size() == 0 ? *found : fill_placeholders(*found, args);
}

std::shared_ptr<const LocaleState> InterfaceTexts::state() const {
    std::shared_lock lock(mutex_);
    // Null until a language was applied or a text asked for.
    return state_;
}

InterfaceTexts& interface_texts() {
    // Built on the first call; the language makes that initialisation thread-safe.
    static InterfaceTexts texts;
    return texts;
}

void apply_language(std::string_view language) { interface_texts().apply_language(language); }

std::string i18n_t(std::string_view key, std::initializer_list<TextArg> args) {
    return interface_texts().text(key, args);
}

}  // namespace larkspurnote
