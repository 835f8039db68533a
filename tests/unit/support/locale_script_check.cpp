/*
 * Finds translated texts that lack their locale's script and Chinese texts that hold characters of
 * the other Chinese form. The locale is looked up in a table of scripts, and one without an entry
 * gives no problems. A text whose en-US counterpart has a word to translate must then show at
 * least one character of the listed scripts. The two Chinese locales go through a second pass over
 * all their texts, so one text can be reported more than once.
 */
#include "support/locale_script_check.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

namespace larkspurnote::testing {
namespace {

// Neither member owns what it points to; the script lists live as long as the table because they
// are written in its own initializer.
struct LocaleScripts {
    std::string_view locale;
    // One of these is enough: a Japanese text in kana alone passes.
    std::initializer_list<GUnicodeScript> scripts;
};

const std::array<LocaleScripts, 9> kLocaleScripts{{
    {"zh-CN", {G_UNICODE_SCRIPT_HAN}},
    {"zh-TW", {G_UNICODE_SCRIPT_HAN}},
    {"ja-JP", {G_UNICODE_SCRIPT_HAN, G_UNICODE_SCRIPT_HIRAGANA, G_UNICODE_SCRIPT_KATAKANA}},
    {"ko-KR", {G_UNICODE_SCRIPT_HANGUL}},
    {"ru-RU", {G_UNICODE_SCRIPT_CYRILLIC}},
    {"ar-EG", {G_UNICODE_SCRIPT_ARABIC}},
    {"he-IL", {G_UNICODE_SCRIPT_HEBREW}},
    {"hi-IN", {G_UNICODE_SCRIPT_DEVANAGARI}},
    {"th-TH", {G_UNICODE_SCRIPT_THAI}},
}};

// Words every locale keeps as en-US writes them (besides the product's name): file formats, the system, key names
// and units.
constexpr std::array<std::string_view, 10> kKeptWords{"JSON", "PNG", "MP4", "Linux", "OK",
                                                      "Cmd",  "Enter", "Esc", "Tab", "px"};

// Characters whose Simplified and Traditional forms differ and where neither form belongs to the other set:
// {Simplified, Traditional}. Pairs where the Simplified form is also a Traditional character (台, 后, 里, 制...)
// are left out on purpose.
constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kChineseForms{{
    {"设", "設"}, {"说", "說"}, {"这", "這"}, {"为", "為"}, {"们", "們"}, {"会", "會"}, {"时", "時"}, {"过", "過"},
    {"对", "對"}, {"还", "還"}, {"开", "開"}, {"关", "關"}, {"让", "讓"}, {"应", "應"}, {"历", "歷"}, {"页", "頁"},
    {"错", "錯"}, {"图", "圖"}, {"显", "顯"}, {"选", "選"}, {"网", "網"}, {"录", "錄"}, {"启", "啟"}, {"动", "動"},
    {"载", "載"}, {"删", "刪"}, {"项", "項"}, {"键", "鍵"}, {"贴", "貼"}, {"预", "預"}, {"览", "覽"}, {"编", "編"},
    {"辑", "輯"}, {"确", "確"}, {"隐", "隱"}, {"检", "檢"}, {"译", "譯"}, {"语", "語"}, {"数", "數"}, {"储", "儲"},
}};

bool uses_script(std::string_view text, std::initializer_list<GUnicodeScript> scripts) {
    // The copy adds the closing zero byte that the loop stops at; a string_view need not have one.
    const std::string owned(text);
    // Stepping by character relies on valid UTF-8 and could run past the end without it. Broken
    // text counts as not using the script.
    if (!g_utf8_validate(owned.c_str(), static_cast<gssize>(owned.size()), nullptr)) return false;
    for (const char* at = owned.c_str(); *at != '\0'; at = g_utf8_next_char(at)) {
        if (std::ranges::find(scripts, g_unichar_get_script(g_utf8_get_char(at))) != scripts.end()) return true;
    }
    return false;
}

void check_chinese_forms(const Texts& texts, bool traditional, std::vector<std::string>& problems) {
    for (const auto& [key, text] : texts) {
        for (const auto& [simplified, traditional_form] : kChineseForms) {
            // For zh-TW the pair 设/設 makes 设 the foreign form, for zh-CN 設.
            const std::string_view foreign = traditional ? simplified : traditional_form;
            if (text.find(foreign) != std::string::npos) {
                problems.push_back(key + ": " + (traditional ? "Simplified" : "Traditional") + " character " +
                                   std::string(foreign));
            }
        }
    }
}

}  // namespace

std::vector<std::string> check_script(const Texts& texts, const Texts& english, std::string_view locale) {
    std::vector<std::string> problems;
    const auto entry = std::ranges::find(kLocaleScripts, locale, &LocaleScripts::locale);
    if (entry == kLocaleScripts.end()) return problems;
    for (const auto& [key, text] : texts) {
        const auto original = english.find(key);
        // A key en-US lacks is passed over here, and so is a text such as "PNG" that holds only
        // kept words.
        if (original == english.end() || !has_words_to_translate(original->second, kKeptWords)) continue;
        if (!uses_script(text, entry->scripts)) problems.push_back(key + ": not written in the locale's script");
    }
    if (locale == "zh-CN") check_chinese_forms(texts, false, problems);
    if (locale == "zh-TW") check_chinese_forms(texts, true, problems);
    return problems;
}

}  // namespace larkspurnote::testing
