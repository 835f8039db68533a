/*
 * Checks what goes into a translation request before it is sent. Language settings resolve to
 * locale codes, the codes become English names, the names fill the prompt template, and the filled
 * prompt is split into a system part and instructions. The second language is resolved after the
 * first because its automatic choice depends on it. A separate check refuses selections over the
 * byte limit.
 */
#include "translate/commands.hpp"
#include "translate/prompt.hpp"

#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace larkspurnote {
namespace {

// Stands in for getenv: an unset name gives null, a name set to nothing gives an empty string. The
// returned pointers lead into the map held by the closure, so they must not outlive the lookup.
EnvironmentLookup environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> const char* {
        const auto found = values.find(name);
        return found == values.end() ? nullptr : found->second.c_str();
    };
}

// An explicit first language wins, then the app's language, then the system's, then en-US. Codes
// are trimmed, and case and underscore are evened out: " ja_JP " becomes ja-JP. An automatic
// second language is en-US, or es-ES when the first is already English.
TEST(TranslateLanguagesTest, SettingsResolveToLocaleCodes) {
    const struct {
        std::string first, language, system, second;
        std::string first_locale, second_locale;
    } cases[] = {
        {"AUTO", "System", "de_DE.UTF-8", "auto", "de-DE", "en-US"},
        {"auto", "ja", "de_DE.UTF-8", "", "ja-JP", "en-US"},
        {"auto", "en", "de_DE.UTF-8", "Auto", "en-US", "es-ES"},
        {"  fr-FR \t", "ja", "", "auto", "fr-FR", "en-US"},
        {"", "", "", "", "en-US", "es-ES"},
        {"auto", "system", "zh_TW.UTF-8", " ja_JP ", "zh-TW", "ja-JP"},
        {"de-DE", "", "", "de-de", "de-DE", "de-DE"},  // an explicit second language is kept even when the same
        {"xx", "", "", "auto", "en-US", "es-ES"},
    };
    for (const auto& c : cases) {
        const auto first = resolve_language(c.first, c.language, environment({{"LANG", c.system}}));
        EXPECT_EQ(first, c.first_locale) << c.first << "/" << c.language << "/" << c.system;
        EXPECT_EQ(resolve_second_language(c.second, first), c.second_locale) << c.second;
    }
}

TEST(TranslateLanguagesTest, DisplayNamesIgnoreAsciiCaseAndFallBackToEnglish) {
    EXPECT_EQ(language_display_name("ZH-tw"), "Traditional Chinese");
    EXPECT_EQ(language_display_name("pt-br"), "Brazilian Portuguese");
    EXPECT_EQ(language_display_name("th-TH"), "Thai");
    EXPECT_EQ(language_display_name("en"), "English");
    EXPECT_EQ(language_display_name(""), "English");
}

TEST(TranslateLanguagesTest, CommandAnswersCodesAndNamesInOrder) {
    testing::TempDir dir;
    Settings settings = default_settings();
    settings.language = "System";
    const SettingsState state(settings, dir.path());
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(resolve_translate_languages(state, "AUTO", "auto", environment({{"LC_ALL", "de_DE.UTF-8"}})).dump(),
              R"({"first_locale":"de-DE","first_name":"German","second_locale":"en-US","second_name":"English"})");
}

TEST(TranslatePromptTest, PlaceholdersAreFilledWithEnglishNames) {
    // The target name gives the first language and the fallback name the second. Unknown names,
    // and names with spaces inside the braces, stay as written.
    EXPECT_EQ(render_prompt("{{first_language}}/{{second_language}}/{{target_language}}/{{fallback_language}}/"
                            "{{first_language}}/{{other}}/{{ first_language }}",
                            "ja-JP", "fr-FR"),
              "Japanese/French/Japanese/French/Japanese/{{other}}/{{ first_language }}");
    // The prompt is filled before it is split, so both parts may use placeholders.
    const auto parts = split_prompt(render_prompt(default_translate_prompt, "de-DE", "en-US"));
    EXPECT_TRUE(parts.system.starts_with("You are a translate engine.")) << parts.system;
    EXPECT_TRUE(parts.instructions.starts_with("Detect the input language.\nIf it is German, translate to English.\n"))
        << parts.instructions;
}

// Later blank lines stay in the instructions, and so do spaces at either end. CRLF and lone CR
// become LF, so "S\r\rI" splits just like "S\n\nI".
TEST(TranslatePromptTest, SplitsAtTheFirstBlankLine) {
    const struct {
        std::string text, system, instructions;
    } cases[] = {
        {"System only", "System only", ""},
        {"S\n\nI1\n\nI2\n", "S", "I1\n\nI2\n"},
        {"S\r\n\r\nI1\r\nI2", "S", "I1\nI2"},
        {"S\r\rI", "S", "I"},
        {"\n\nall instructions", "", "all instructions"},
        {"S\n\n", "S", ""},
        {" S \n\n I ", " S ", " I "},
    };
    for (const auto& c : cases) {
        const auto parts = split_prompt(c.text);
        EXPECT_EQ(parts.system, c.system) << c.text;
        EXPECT_EQ(parts.instructions, c.instructions) << c.text;
    }
}

// Counts as Python gives them: len(t), len(t.encode()) // 1024.
TEST(TranslatePromptTest, SelectionOver32KiBIsRefusedWithItsSize) {
    const std::string e_acute = "\xC3\xA9";
    const std::string emoji = "\xF0\x9F\x98\x80";
    std::string accents;
    for (int i = 0; i < 16385; ++i) accents += e_acute;  // 16385 characters, 32770 bytes
    std::string emojis;
    for (int i = 0; i < 9000; ++i) emojis += emoji;  // 9000 characters, 36000 bytes
    const struct {
        std::string text;
        std::string error;  // empty: passes
    } cases[] = {
        {std::string(32768, 'a'), ""},
        {std::string(32769, 'a'), "Selection too long for translation: ~32769 characters (32 KiB). Max is 32 KiB."},
        {accents, "Selection too long for translation: ~16385 characters (32 KiB). Max is 32 KiB."},
        {emojis, "Selection too long for translation: ~9000 characters (35 KiB). Max is 32 KiB."},
    };
    for (const auto& c : cases) {
        const auto status = check_selection_length(c.text);
        EXPECT_EQ(status.failed() ? status.error() : "", c.error) << c.text.size();
    }
}

}  // namespace
}  // namespace larkspurnote
