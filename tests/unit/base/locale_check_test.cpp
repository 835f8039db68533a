/*
 * Tests the locale checker on small made-up files, then runs it on the locale files in the source
 * tree. The checker works in steps: flatten_locale turns nested JSON into dotted keys with their
 * texts, and check_english or check_translation compares these with a key list and returns a list
 * of problems, empty when the file is accepted. The LocaleFiles tests add fixture lists of
 * back-end texts, incomplete locales and texts that may stay English, and also fail when some of
 * those lists hold stale entries.
 */
#include "support/locale_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/i18n.hpp"
#include "support/temp_dir.hpp"

namespace larkspurnote::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// These paths point into the source tree, so the tests need it at run time. The order matters: the
// two below are built from this one during static initialisation.
const fs::path kSourceDir(LK_SOURCE_DIR);
const fs::path kLocaleDir = kSourceDir / "frontend" / "public" / "locales";
const fs::path kListDir = kSourceDir / "tests" / "fixtures" / "locales";

// Starts each problem on a new line, so the result can follow straight after a failure message and
// adds nothing when the list is empty.
std::string listed(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& problem : problems) out += "\n  " + problem;
    return out;
}

// Matches part of a problem, so a case may give just the telling start of it. An empty expected
// text would match whatever problem is there, which is why the accepted cases are checked apart.
bool mentions(const std::vector<std::string>& problems, std::string_view expected) {
    return std::ranges::any_of(problems, [&](const std::string& p) { return p.find(expected) != p.npos; });
}

// For files that must flatten without problems. The check does not stop the test, so the texts
// that were read are still returned after a failure.
Texts flatten_or_fail(std::string_view json_text) {
    std::vector<std::string> problems;
    Texts texts = flatten_locale(json_text, problems);
    EXPECT_TRUE(problems.empty()) << listed(problems);
    return texts;
}

// A small key list with one text of each kind: a placeholder, rich markup, plain.
const std::vector<TextKey> kFixtureKeys = parse_key_list(R"(# fixture list
tray.version {{version}}
guide.tip rich
common.ok
)");

// Accepted as it stands and the base for the translation cases. It flattens to tray.version,
// guide.tip and common.ok; the tip uses the markup a rich text may hold.
constexpr std::string_view kFixtureEnglish =
    R"({"tray": {"version": "App v{{version}}"},
        "guide": {"tip": "<b>Tip:</b> press <kbd>Esc</kbd>.<br><span class=\"default-note\">Default.</span>"},
        "common": {"ok": "OK"}})";

TEST(LocaleCheck, ReadsTheKeyList) {
    // Four lines give three keys, because the line starting with # is a comment. The checks below
    // index the list, so a wrong count ends the test.
    ASSERT_EQ(kFixtureKeys.size(), 3u);
    EXPECT_EQ(kFixtureKeys[0].key, "tray.version");
    EXPECT_EQ(kFixtureKeys[0].placeholders, std::set<std::string>{"version"});
    EXPECT_FALSE(kFixtureKeys[0].rich);
    EXPECT_TRUE(kFixtureKeys[1].rich);
    EXPECT_TRUE(kFixtureKeys[2].placeholders.empty());
}

TEST(LocaleCheck, RejectsEachFaultOfTheEnglishFile) {
    // Each row pairs a file with part of the problem it must cause; the first row expects none. In
    // the nesting row a.b.c.d still holds an object, so `e` would be a fifth level.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {kFixtureEnglish, ""},
        {R"({"tray": {"version": "App v{{version}}"}, "guide": {"tip": "Tip"}})", "common.ok: missing key"},
        {R"({"tray": {"version": "App v{{version}}"}, "guide": {"tip": "Tip"}, "common": {"ok": "OK", "no": "No"}})",
         "common.no: unknown key"},
        {R"({"tray": {"version": "App v{{ver}}"}, "guide": {"tip": "Tip"}, "common": {"ok": "OK"}})",
         "tray.version: placeholders {{ver}} where {{version}} belong"},
        {R"({"tray": {"version": "App"}, "guide": {"tip": "Tip"}, "common": {"ok": "OK"}})",
         "tray.version: placeholders none"},
        {R"({"tray": {"version": "v{{version}}"}, "guide": {"tip": "Tip"}, "common": {"ok": "<b>OK</b>"}})",
         "common.ok: markup in a plain text"},
        {R"({"tray": {"version": "v{{version}}"}, "guide": {"tip": "<b style=\"color:red\">Tip</b>"}, "common": {"ok": "OK"}})",
         "guide.tip: markup not allowed: <b style="},
        {R"({"tray": {"version": "v{{version}}"}, "guide": {"tip": "Tip<script>alert(1)</script>"}, "common": {"ok": "OK"}})",
         "guide.tip: markup not allowed: <script>"},
        {R"({"tray": {"version": "v{{version}}"}, "guide": {"tip": "<span class=\"default-note\" onclick=\"x()\">Tip</span>"}, "common": {"ok": "OK"}})",
         "guide.tip: markup not allowed: <span class=\"default-note\" onclick"},
        {R"({"tray": {"version": "v{{version}}"}, "guide": {"tip": "<b>Tip"}, "common": {"ok": "OK"}})",
         "guide.tip: markup not balanced"},
        {R"({"tray": {"version": "v{{version}}"}, "guide": {"tip": "Tip"}, "common": {"ok": ""}})",
         "common.ok: empty text"},
        {R"({"tray": {"version": "v{{version}}"}, "guide": {"tip": "Tip"}, "common": {"ok": 1}})",
         "common.ok: not a text"},
        {R"({"a": {"b": {"c": {"d": {"e": "deep"}}}}})", "a.b.c.d: nested deeper than 4 levels"},
        {R"({"tray": )", "not valid JSON"},
    };
    for (const auto& [file, expected] : cases) {
        std::vector<std::string> problems;
        const Texts texts = flatten_locale(file, problems);
        // Problems from flattening and from the comparison share one list, so a row need not say
        // which step finds its fault. Side effects are tolerated: the deeply nested file also
        // lacks the listed keys, but just the expected problem is looked for.
        std::ranges::move(check_english(texts, kFixtureKeys), std::back_inserter(problems));
        if (expected.empty()) {
            EXPECT_TRUE(problems.empty()) << file << listed(problems);
        } else {
            EXPECT_TRUE(mentions(problems, expected)) << "expected \"" << expected << "\" for " << file << listed(problems);
        }
    }
}

TEST(LocaleCheck, RejectsEachFaultOfATranslation) {
    const Texts english = flatten_or_fail(kFixtureEnglish);
    // The back end has its own wording for this key, and the translation must match it exactly;
    // "Okay" in the last row does not.
    const Texts backend{{"common.ok", "Gut"}};
    // The backslashes stay in this raw string on purpose: the text is pasted into a JSON string,
    // where the inner quotes must be escaped.
    constexpr std::string_view tip = R"(<b>Tipp:</b> <kbd>Esc</kbd> drücken.<br><span class=\"default-note\">Vorgabe.</span>)";
    // Builds a translation file around the given texts. An empty guide_tip leaves out the whole
    // `guide` object, making the file incomplete. `extra` lands inside `common` after `ok`, so it
    // must begin with a comma.
    const auto file = [&](std::string_view version, std::string_view guide_tip, std::string_view ok,
                          std::string_view extra = "") {
        std::ostringstream out;
        out << R"({"tray": {"version": ")" << version << R"("}, )";
        if (!guide_tip.empty()) out << R"("guide": {"tip": ")" << guide_tip << R"("}, )";
        out << R"("common": {"ok": ")" << ok << R"(")" << extra << "}}";
        return out.str();
    };
    struct Case {
        std::string file;
        bool may_be_incomplete;
        std::string_view expected;  // empty: accepted
    };
    // The second and third rows hold the same file and differ in the flag alone: a missing key is
    // accepted when the locale is listed as incomplete and refused when it is not. The fourth
    // shows the reverse, that a complete file must leave that list.
    const Case cases[] = {
        {file("Ap v{{version}}", tip, "Gut"), false, ""},
        {file("Ap v{{version}}", "", "Gut"), true, ""},
        {file("Ap v{{version}}", "", "Gut"), false, "1 keys missing, the first guide.tip"},
        {file("Ap v{{version}}", tip, "Gut"), true, "complete, but still listed as incomplete"},
        {file("Ap v{{version}}", tip, "Gut", R"(, "extra": "X")"), false, "common.extra: unknown key"},
        {file("Ap v{{versie}}", tip, "Gut"), false, "tray.version: placeholders {{versie}}"},
        {file("<i>Ap</i> v{{version}}", tip, "Gut"), false, "tray.version: markup in a plain text"},
        {file("Ap v{{version}}", "<b>Tipp:</b> Esc drücken.<br><span class=\\\"default-note\\\">V.</span>", "Gut"),
         false, "guide.tip: markup elements differ from en-US"},
        {file("Ap v{{version}}", "<b>Tipp:</b> <kbd>Esc</kbd><br><span class=\\\"default-note\\\">V</span><script>x</script>",
              "Gut"),
         false, "guide.tip: markup not allowed: <script>"},
        {file("Ap v{{version}}", tip, "Okay"), false, "common.ok: back-end text is not \"Gut\""},
    };
    for (const auto& c : cases) {
        // Flattening must pass for these files, so the expected faults have to come from
        // check_translation.
        const auto problems = check_translation(flatten_or_fail(c.file), english, kFixtureKeys, backend,
                                                c.may_be_incomplete);
        if (c.expected.empty()) {
            EXPECT_TRUE(problems.empty()) << c.file << listed(problems);
        } else {
            EXPECT_TRUE(mentions(problems, c.expected)) << "expected \"" << c.expected << "\" for " << c.file
                                                        << listed(problems);
        }
    }
}

TEST(LocaleCheck, FindsWordsToTranslate) {
    // Placeholders, key names in kbd, signs, the program's name and a lone unit or version letter
    // are no words to translate. A real word beside them is enough: "Tip:" and "ready" turn two
    // rows to true.
    const std::pair<std::string_view, bool> cases[] = {
        {"Save", true},
        {"Larkspurnote v{{version}}", false},
        {"{{downloaded}} / {{total}}", false},
        {"{{pct}}%", false},
        {"{{width}} × {{height}}", false},
        {"<kbd>Shift</kbd> + <kbd>Ctrl</kbd> + <kbd>V</kbd>", false},
        {"<b>Tip:</b> <kbd>Esc</kbd>", true},
        {"Larkspurnote {{version}} ready", true},
        {"{{n}}s", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(has_words_to_translate(text), expected) << text;
}

TEST(LocaleCheck, RejectsUntranslatedTextsUnlessListed) {
    const Texts english = flatten_or_fail(kFixtureEnglish);
    const Texts backend{{"common.ok", "Gut"}};
    // dump() adds the quotes and escapes those inside the tip's span, which would otherwise end
    // the JSON string early.
    const std::string untranslated_tip =
        R"({"tray": {"version": "Ap v{{version}}"}, "common": {"ok": "Gut"}, "guide": {"tip": )" +
        json(english.at("guide.tip")).dump() + "}}";
    const Texts texts = flatten_or_fail(untranslated_tip);
    EXPECT_TRUE(mentions(check_translation(texts, english, kFixtureKeys, backend, false),
                         "guide.tip: untranslated, the same as en-US"));
    // The allow list holds English texts, not keys.
    EXPECT_TRUE(check_translation(texts, english, kFixtureKeys, backend, false, {english.at("guide.tip")}).empty());

    // A text with no word to translate may stay as en-US writes it.
    const Texts version_only = flatten_or_fail(R"({"v": "Larkspurnote v{{version}}"})");
    const std::vector<TextKey> version_key = parse_key_list("v {{version}}");
    // The same table serves as translation and as English, so the text is surely unchanged, yet it
    // passes without an allow list.
    EXPECT_TRUE(check_translation(version_only, version_only, version_key, {}, false).empty());
}

// The files as shipped --------------------------------------------------------------------------------------------

std::vector<TextKey> committed_keys() { return parse_key_list(read_bytes(kListDir / "keys.txt")); }

// The file name is the locale code plus .json, and a problem in flattening fails the calling test.
Texts locale_texts(std::string_view code) {
    return flatten_or_fail(read_bytes(kLocaleDir / (std::string(code) + ".json")));
}

// Expects a flat object of strings; another kind of value makes get throw.
Texts json_table(const json& object) {
    Texts table;
    for (const auto& [key, text] : object.items()) table.emplace(key, text.get<std::string>());
    return table;
}

// The texts a locale writes as English does, each listed with the reason it needs no translation: those of the
// locale itself, and under "*" those every locale may keep.
std::set<std::string, std::less<>> same_as_english(const json& allow_list, std::string_view group) {
    std::set<std::string, std::less<>> allowed;
    const auto entries = allow_list.find(std::string(group));
    // A locale without exceptions needs no entry in the list.
    if (entries == allow_list.end()) return allowed;
    for (const auto& [text, reason] : entries->items()) {
        EXPECT_FALSE(reason.get<std::string>().empty()) << group << ": no reason given for \"" << text << "\"";
        allowed.insert(text);
    }
    return allowed;
}

TEST(LocaleFiles, EnglishHoldsExactlyTheListedKeys) {
    const auto keys = committed_keys();
    // The counts are pinned, so adding or removing a key, or changing which are rich, means
    // updating these numbers along with keys.txt.
    ASSERT_EQ(keys.size(), 507u);
    EXPECT_EQ(std::ranges::count_if(keys, &TextKey::rich), 28);
    const auto problems = check_english(locale_texts(fallback_locale), keys);
    EXPECT_TRUE(problems.empty()) << listed(problems);
}

TEST(LocaleFiles, TranslationsFollowEnglishAndKeepTheBackEndTexts) {
    const auto keys = committed_keys();
    const Texts english = locale_texts(fallback_locale);
    const json backend = json::parse(read_bytes(kListDir / "backend_texts.json"));
    const json allow_list = json::parse(read_bytes(kListDir / "same_as_english.json"));
    std::set<std::string> incomplete;
    std::istringstream list(read_bytes(kListDir / "incomplete_locales.txt"));
    for (std::string line; std::getline(list, line);) {
        // Lines are taken whole. One with a stray trailing space matches no locale and turns up as
        // unsupported at the end of the test.
        if (!line.empty() && !line.starts_with('#')) incomplete.insert(line);
    }
    for (const std::string_view code : supported_locales) {
        SCOPED_TRACE(code);
        // at() below needs the entry. A failed ASSERT leaves the whole test, so later locales then
        // go unchecked.
        ASSERT_TRUE(backend.contains(code));
        const Texts backend_texts = json_table(backend.at(std::string(code)));
        ASSERT_EQ(backend_texts.size(), 16u);
        // English is the reference, so it is compared with the back-end texts directly and may not
        // be listed as incomplete.
        if (code == fallback_locale) {
            for (const auto& [key, text] : backend_texts) EXPECT_EQ(english.at(key), text) << key;
            EXPECT_FALSE(incomplete.contains(std::string(code)));
            continue;
        }
        const Texts texts = locale_texts(code);
        const auto allowed = same_as_english(allow_list, code);
        // The locale's own exceptions stay in a separate set, because the check for stale entries
        // below covers those alone; a shared text need not occur in every locale.
        auto allowed_with_shared = allowed;
        allowed_with_shared.merge(same_as_english(allow_list, "*"));
        // erase does two jobs: its count tells whether the locale is listed as incomplete, and
        // removing the entry leaves behind just the names that match no supported locale.
        const auto problems = check_translation(texts, english, keys, backend_texts,
                                                incomplete.erase(std::string(code)) > 0, allowed_with_shared);
        EXPECT_TRUE(problems.empty()) << listed(problems);
        for (const auto& text : allowed) {
            // An exception counts as used when some key has this text both here and in English.
            // Once the text is translated, its entry must go.
            EXPECT_TRUE(std::ranges::any_of(texts, [&](const auto& entry) {
                return entry.second == text && english.at(entry.first) == text;
            })) << "\"" << text << "\" is allowed to stay English but no text of the locale is";
        }
    }
    // The message is evaluated on failure alone, when the set has an element, so begin() is not
    // dereferenced on an empty set.
    EXPECT_TRUE(incomplete.empty()) << "unsupported locale on the incomplete list: " << *incomplete.begin();
}

TEST(LocaleFiles, EnglishKeepsEveryQuotedText) {
    const Texts english = locale_texts(fallback_locale);
    const Texts quoted = json_table(json::parse(read_bytes(kListDir / "quoted_english_texts.json")));
    // With an empty table the loop would check nothing and the test would still pass.
    ASSERT_FALSE(quoted.empty());
    for (const auto& [key, text] : quoted) {
        const auto found = english.find(key);
        EXPECT_TRUE(found != english.end() && found->second == text) << key << " should read \"" << text << "\"";
    }
}

}  // namespace
}  // namespace larkspurnote::testing
