/*
 * Tests how interface texts are chosen, from locale tags up to the shipped files. The first tests
 * cover the helpers that normalize a tag, read the system locale from environment variables and
 * fill placeholders. The InterfaceTexts tests use a small fixture table: apply_language picks a
 * locale, and text() looks a key up there, then in English, then returns the key itself. The last
 * tests read the JSON files from the source tree and compare them with English and with the
 * compiled-in copies.
 */
#include "base/i18n.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "support/temp_dir.hpp"

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The build supplies this path, so these tests need the source tree at run time.
const fs::path kSourceDir(LK_SOURCE_DIR);
const fs::path kLocaleDir = kSourceDir / "frontend" / "public" / "locales";

TEST(NormalizeLocale, AgreesWithTheSharedCaseTable) {
    const json cases = json::parse(testing::read_bytes(kSourceDir / "tests" / "fixtures" / "normalize_locale_cases.json"));
    // Without this stop an empty table would skip the loop and pass.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_locale(c[0].get<std::string>()), c[1].get<std::string>()) << "tag " << c[0];
    }
}

TEST(SystemLocale, TakesTheFirstSetVariableAndCutsEncodingAndModifier) {
    using Env = std::map<std::string, std::string>;
    // The variables count in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. A list such as
    // pt_BR:en yields its first entry, and sr_RS.UTF-8@latin is cut at the dot and becomes sr-RS.
    const std::pair<Env, std::optional<std::string>> cases[] = {
        {{{"LANGUAGE", "pt_BR:en"}, {"LANG", "de_DE.UTF-8"}}, "pt-BR"},
        {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", "fr_FR@euro"}, {"LANG", "de_DE"}}, "fr-FR"},
        {{{"LC_ALL", "sr_RS.UTF-8@latin"}, {"LANG", "de_DE"}}, "sr-RS"},
        {{{"LANG", "de_DE.UTF-8"}}, "de-DE"},
        {{{"LANG", "C"}}, "C"},
        {{}, std::nullopt},
    };
    for (const auto& [env, expected] : cases) {
        // Mimics std::getenv, with a null pointer for an unset variable. The returned pointer
        // stays valid because the map is not changed.
        const auto getenv = [&env](const char* name) -> const char* {
            const auto found = env.find(name);
            return found == env.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(system_locale(getenv), expected) << (expected ? *expected : "none");
    }
}

TEST(FillPlaceholders, ReplacesOnlyExactNamesWithClosingBraces) {
    // A shorter name, spaces inside the braces, a missing end or a third brace all leave the text
    // as written.
    const std::pair<const char*, const char*> cases[] = {
        {"Larkspurnote v{{version}}", "Larkspurnote v1.2.3"},
        {"{{version}}{{version}}", "1.2.31.2.3"},
        {"{{ver}}", "{{ver}}"},
        {"{{ version }}", "{{ version }}"},
        {"v{{version", "v{{version"},
        {"{v} {{{version}}}", "{v} {{{version}}}"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(fill_placeholders(text, {{"version", "1.2.3"}}), expected) << text;
    }
}

// A small table of locale files: German lacks a text that English has, French does not parse.
constexpr LocaleFile kFixtureFiles[] = {
    {"en-US", R"({"tray": {"quit": "Quit", "version": "App v{{version}}"}, "only": {"english": "English"}})"},
    {"de-DE", R"({"tray": {"quit": "Beenden"}})"},
    {"fr-FR", R"({"tray": {"quit": "Quitter")"},
};

// The tag is captured by copy, since the lambda is called after this function has returned.
InterfaceTexts fixture_texts(std::string system_tag = "de_DE.UTF-8") {
    return InterfaceTexts(kFixtureFiles, [system_tag] { return std::optional<std::string>(system_tag); });
}

TEST(InterfaceTexts, LooksUpTheLocaleThenEnglishThenTheKey) {
    InterfaceTexts texts = fixture_texts();
    texts.apply_language("de-DE");
    const std::pair<const char*, const char*> cases[] = {
        {"tray.quit", "Beenden"},
        {"only.english", "English"},
        {"tray", "tray"},  // a group, not a text
        {"tray.quit.more", "tray.quit.more"},
        {"missing.key", "missing.key"},
        {"", ""},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(texts.text(key), expected) << key;
    // Without values the placeholder stays in the text; a value under another name, as in the last
    // check, leaves it too.
    EXPECT_EQ(texts.text("tray.version"), "App v{{version}}");
    EXPECT_EQ(texts.text("tray.version", {{"version", "1.2.3"}}), "App v1.2.3");
    EXPECT_EQ(texts.text("tray.version", {{"ver", "1.2.3"}}), "App v{{version}}");
}

TEST(InterfaceTexts, ChoosesTheLocaleFromTheSetting) {
    InterfaceTexts texts = fixture_texts();
    // "auto" gives English although the fixture system reports German, while "system" follows it.
    // ja-JP is kept as the code even though the table has no such file.
    const std::pair<const char*, const char*> cases[] = {
        {"auto", "en-US"}, {"system", "de-DE"}, {"", "de-DE"}, {"fr", "fr-FR"}, {"ja-JP", "ja-JP"}, {"en-US", "en-US"}};
    for (const auto& [language, code] : cases) {
        texts.apply_language(language);
        EXPECT_EQ(texts.state()->code, code) << language;
    }
}

TEST(InterfaceTexts, FallsBackToEnglishForAnUnusableOrAbsentFile) {
    InterfaceTexts texts = fixture_texts();
    texts.apply_language("fr-FR");  // does not parse
    EXPECT_EQ(texts.text("tray.quit"), "Quit");
    texts.apply_language("ja-JP");  // not in the table
    EXPECT_EQ(texts.text("tray.quit"), "Quit");
    texts.apply_language("en-US");
    EXPECT_FALSE(texts.state()->fallback) << "English needs no fallback";

    InterfaceTexts nothing({}, [] { return std::optional<std::string>(); });
    EXPECT_EQ(nothing.text("tray.quit"), "tray.quit");
}

TEST(InterfaceTexts, KeepsTheStateWhenTheLocaleDoesNotChange) {
    InterfaceTexts texts = fixture_texts();
    texts.apply_language("de-DE");
    const auto before = texts.state();
    texts.apply_language("de_de");
    texts.apply_language("system");
    // Both de_de and the system tag resolve to de-DE, which is already in use.
    EXPECT_EQ(texts.state(), before);
}

TEST(InterfaceTexts, FollowsTheSystemLocaleOnFirstUse) {
    InterfaceTexts texts = fixture_texts("de_AT");
    // No state exists until the first text() call, which then picks the locale from the system
    // tag; de_AT ends up at de-DE.
    EXPECT_FALSE(texts.state());
    EXPECT_EQ(texts.text("tray.quit"), "Beenden");
    EXPECT_EQ(texts.state()->code, "de-DE");
}

// The locale files as shipped ----------------------------------------------------------------------------------

void collect_leaves(const json& node, const std::string& prefix, int depth, std::map<std::string, std::string>& out) {
    // The ASSERT macros need a function returning void, so the result goes through out. A failure
    // leaves only this call, and the caller carries on with its other children.
    ASSERT_TRUE(node.is_object()) << prefix;
    ASSERT_LE(depth, 4) << prefix;
    for (const auto& [name, child] : node.items()) {
        // Nested names are joined with dots, so quit inside tray is stored as tray.quit, the form
        // that text() takes.
        const std::string key = prefix.empty() ? name : prefix + "." + name;
        if (child.is_string()) {
            out[key] = child.get<std::string>();
        } else {
            collect_leaves(child, key, depth + 1, out);
        }
    }
}

// A multiset ignores the order, which translations may change, but counts repeats: a name used
// twice does not match one used once.
std::multiset<std::string> placeholders(const std::string& text) {
    static const std::regex pattern(R"(\{\{([A-Za-z0-9_]+)\}\})");
    std::multiset<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

std::map<std::string, std::string> leaves_of(const fs::path& file) {
    std::map<std::string, std::string> leaves;
    // With exceptions turned off, a broken file gives a discarded value and so one failure naming
    // the file, and the loop over the other files continues.
    const json tree = json::parse(testing::read_bytes(file), nullptr, false);
    EXPECT_FALSE(tree.is_discarded()) << file;
    if (!tree.is_discarded()) collect_leaves(tree, "", 1, leaves);
    return leaves;
}

TEST(LocaleFiles, UseOnlyEnglishKeysWithTheSamePlaceholders) {
    const auto english = leaves_of(kLocaleDir / "en-US.json");
    const char* backend_keys[] = {"settingsWindow.title", "windows.userGuide", "tray.showHide", "tray.userGuide",
                                  "tray.settings", "tray.quit", "tray.version", "tray.restartToUpdate",
                                  "tray.restartToUpdateNoVersion", "contextMenu.paste",
                                  "contextMenu.pasteAsPlainText", "contextMenu.copy", "contextMenu.previewEdit",
                                  "contextMenu.pin", "contextMenu.unpin", "contextMenu.delete"};
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(kLocaleDir)) {
        const std::string code = entry.path().stem().string();
        SCOPED_TRACE(code);
        ++files;
        EXPECT_NE(std::ranges::find(supported_locales, code), supported_locales.end()) << "unsupported locale file";
        const auto leaves = leaves_of(entry.path());
        for (const auto& [key, text] : leaves) {
            const auto known = english.find(key);
            // The comparison runs one way. A key unknown to English fails, but a key absent from a
            // translation passes, because the lookup falls back to English. Only the back-end keys
            // must be present in each file.
            if (known == english.end()) {
                ADD_FAILURE() << "key not in en-US: " << key;
                continue;
            }
            EXPECT_EQ(placeholders(text), placeholders(known->second)) << key;
        }
        for (const char* key : backend_keys) {
            EXPECT_TRUE(leaves.contains(key) && !leaves.at(key).empty()) << "back-end text missing: " << key;
        }
    }
    // Catches the opposite gap: a lower count means that a supported locale has no file.
    EXPECT_EQ(files, supported_locales.size());
}

TEST(LocaleFiles, AreCompiledInByteForByteInTheSupportedOrder) {
    const auto files = locale_files();
    // The loop indexes both lists with one counter, so unequal sizes must stop the test here.
    ASSERT_EQ(files.size(), supported_locales.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].code, supported_locales[i]);
        EXPECT_EQ(files[i].json, testing::read_bytes(kLocaleDir / (std::string(files[i].code) + ".json")))
            << files[i].code;
    }
}

TEST(LocaleFiles, GiveTheBackEndItsTexts) {
    InterfaceTexts texts;
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"en-US", "tray.version", "Larkspurnote v1.2.3"},
        {"de-DE", "contextMenu.delete", "L\u00f6schen"},
        {"ja-JP", "tray.restartToUpdate", "\u2b06\ufe0f \u518d\u8d77\u52d5\u3057\u3066v1.2.3\u306b\u66f4\u65b0"},
        {"fr-FR", "tray.settings", "R\u00e9glages\u2026"},
        {"he-IL", "windows.userGuide", "\u05de\u05d3\u05e8\u05d9\u05da \u05dc\u05de\u05e9\u05ea\u05de\u05e9 \u05e9\u05dc Larkspurnote"},
    };
    for (const auto& [code, key, expected] : cases) {
        texts.apply_language(code);
        // The version is passed for every key; texts without that placeholder, such as the French
        // settings label, come back unchanged.
        EXPECT_EQ(texts.text(key, {{"version", "1.2.3"}}), expected) << code << " " << key;
    }
}

}  // namespace
}  // namespace larkspurnote
