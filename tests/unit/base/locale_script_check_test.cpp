/*
 * Checks that translations are written in the script their locale calls for. check_script takes a
 * locale's flattened texts, the English ones and the locale code, and returns problems, none when
 * the texts are accepted. The first test feeds it small tables with known faults, the second runs
 * it on the locale file of each supported locale.
 */
#include "support/locale_script_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/i18n.hpp"
#include "support/temp_dir.hpp"

namespace larkspurnote::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kScriptLocaleDir = fs::path(LK_SOURCE_DIR) / "frontend" / "public" / "locales";

std::string listed_scripts(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& problem : problems) out += "\n  " + problem;
    return out;
}

// The case tables below hold a few of these keys each; an accepted row may lack the others, since
// missing keys are not this check's concern.
const Texts kEnglish{
    {"panel.search.placeholder", "Search..."},
    {"tray.version", "Larkspurnote v{{version}}"},
    {"guide.tip", "<b>Tip:</b> press <kbd>Esc</kbd>."},
    {"common.ok", "OK"},
    {"settings.title", "Settings"},
};

TEST(LocaleScriptCheck, RejectsTextsOutsideTheLocalesScript) {
    struct Case {
        std::string_view locale;
        Texts texts;
        std::string_view expected;  // empty: accepted
    };
    // Latin text can pass in a Japanese file: the version line and "OK" equal the English and are
    // accepted, while "Search..." is refused. Chinese is checked by character: 設 belongs to zh-TW
    // and 设 to zh-CN, and either one is reported in the other locale.
    const Case cases[] = {
        {"ja-JP",
         {{"panel.search.placeholder", "検索..."},
          {"tray.version", "Larkspurnote v{{version}}"},
          {"guide.tip", "<b>ヒント:</b> <kbd>Esc</kbd> を押します。"},
          {"common.ok", "OK"}},
         ""},
        {"ja-JP", {{"panel.search.placeholder", "Search..."}}, "panel.search.placeholder: not written in the locale's script"},
        {"ja-JP", {{"guide.tip", "<b>Tip:</b> press <kbd>Esc</kbd>."}}, "guide.tip: not written in the locale's script"},
        {"ru-RU", {{"panel.search.placeholder", "검색..."}}, "panel.search.placeholder: not written in the locale's script"},
        {"zh-TW", {{"settings.title", "設定"}}, ""},
        {"zh-TW", {{"settings.title", "设定"}}, "settings.title: Simplified character 设"},
        {"zh-CN", {{"settings.title", "設置"}}, "settings.title: Traditional character 設"},
        {"de-DE", {{"panel.search.placeholder", "Suchen..."}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const auto problems = check_script(c.texts, kEnglish, c.locale);
        if (c.expected.empty()) {
            EXPECT_TRUE(problems.empty()) << listed_scripts(problems);
        } else {
            // Compares whole problems, not parts, so the expected text must be the complete
            // message.
            EXPECT_TRUE(std::ranges::find(problems, c.expected) != problems.end())
                << "expected \"" << c.expected << "\"" << listed_scripts(problems);
        }
    }
}

TEST(LocaleFiles, EachTranslationIsWrittenInItsScript) {
    // Gathers parse problems from the files read here and is checked once at the end, so a broken
    // file does not keep the other locales from being checked.
    std::vector<std::string> parse_problems;
    const Texts english = flatten_locale(read_bytes(kScriptLocaleDir / "en-US.json"), parse_problems);
    for (const std::string_view code : supported_locales) {
        SCOPED_TRACE(code);
        const Texts texts = flatten_locale(read_bytes(kScriptLocaleDir / (std::string(code) + ".json")), parse_problems);
        const auto problems = check_script(texts, english, code);
        EXPECT_TRUE(problems.empty()) << listed_scripts(problems);
    }
    EXPECT_TRUE(parse_problems.empty()) << listed_scripts(parse_problems);
}

}  // namespace
}  // namespace larkspurnote::testing
