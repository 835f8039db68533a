/*
 * Compares the interface texts of a language with a list of expected keys and gathers every
 * finding as a line of text, so one run shows them together; an empty result means the texts
 * passed. Nested JSON is first flattened into dotted keys, and the key list is parsed into the
 * placeholders and the markup permission of each key. English is then held against that list, and
 * a translation against the English texts. Both checks share the same test of a single text.
 */
#include "support/locale_check.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

namespace larkspurnote::testing {
namespace {

using nlohmann::json;

// The top object is level 1, so a key has at most four parts: a text at "a.b.c.d" is read, an
// object there would be level 5 and is reported.
constexpr int kMaxDepth = 4;

// The whole markup vocabulary of the rich guide texts; the guide page styles exactly these.
constexpr std::array<std::string_view, 7> kAllowedTags{
    "<kbd>", "</kbd>", "<b>", "</b>", "<br>", R"(<span class="default-note">)", "</span>"};

void collect_texts(const json& node, const std::string& prefix, int depth, Texts& out,
                   std::vector<std::string>& problems) {
    if (depth > kMaxDepth) {
        problems.push_back(prefix + ": nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return;
    }
    for (const auto& [name, child] : node.items()) {
        const std::string key = prefix.empty() ? name : prefix + "." + name;
        if (child.is_string()) {
            out.emplace(key, child.get<std::string>());
        } else if (child.is_object()) {
            collect_texts(child, key, depth + 1, out, problems);
        } else {
            // Numbers, arrays, booleans and null end up here; the walk goes on with the siblings.
            problems.push_back(key + ": not a text");
        }
    }
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    // Names are stored bare, so the braces are put back: count and name become "{{count}},
    // {{name}}".
    for (const auto& name : names) out += (out.empty() ? "{{" : ", {{") + name + "}}";
    return out.empty() ? "none" : out;
}

// The opening elements of a text's markup in order, with the problems of the markup appended. A plain text may
// hold no tag at all; a rich one only balanced tags of the vocabulary.
std::multiset<std::string> markup_elements(std::string_view key, std::string_view text, bool rich,
                                           std::vector<std::string>& problems) {
    // A multiset compares how often each element occurs, not where: a translation may move its two
    // kbd elements about, but may not drop one.
    std::multiset<std::string> opened;
    std::vector<std::string_view> open_stack;
    const auto problem = [&](const std::string& what) { problems.push_back(std::string(key) + ": " + what); };
    // The search resumes one character after each bracket, so a bracket inside a refused tag is
    // still examined in its own right.
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        // A less-than sign before a space or digit, as in "3 < 5", passes in a plain text. The
        // cast is needed because isalpha() is undefined for negative values, which UTF-8 bytes can
        // be where char is signed.
        const bool looks_like_tag = std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!' ||
                                    next == '?';
        if (!rich) {
            if (looks_like_tag) {
                problem("markup in a plain text");
                return opened;
            }
            continue;
        }
        const size_t end = text.find('>', at);
        // With no closing bracket the tag runs to the end of the text, which matches nothing in
        // the vocabulary and is refused below.
        const std::string_view tag = text.substr(at, end == std::string_view::npos ? text.npos : end - at + 1);
        // The match is on the whole tag, attributes included, so a span with another class is
        // refused. What passes has at least three characters, so tag[1] exists.
        if (std::ranges::find(kAllowedTags, tag) == kAllowedTags.end()) {
            problem("markup not allowed: " + std::string(tag.substr(0, 40)));
            continue;
        }
        const bool closing = tag[1] == '/';
        std::string_view name = tag.substr(closing ? 2 : 1);
        // Cutting at the space reduces the span with its class to "span", the name its closing tag
        // carries.
        name = name.substr(0, name.find_first_of(" >"));
        if (closing) {
            if (open_stack.empty() || open_stack.back() != name) {
                // The stack stays as it is, so crossed tags give two problems: with b and kbd
                // open, closing b first is reported here, closing kbd then pops, and b is reported
                // as left open.
                problem("markup not balanced at " + std::string(tag));
            } else {
                open_stack.pop_back();
            }
        } else {
            opened.emplace(tag);
            // A br has no closing tag; pushed, it would count as left open. It is still among the
            // returned elements.
            if (name != "br") open_stack.push_back(name);
        }
    }
    if (!open_stack.empty()) problem("markup not balanced: <" + std::string(open_stack.back()) + "> left open");
    return opened;
}

void check_text(std::string_view key, std::string_view text, const std::set<std::string>& placeholders, bool rich,
                std::vector<std::string>& problems) {
    const std::string k(key);
    if (text.empty()) problems.push_back(k + ": empty text");
    // Sets are compared, so order and repetition are free, while a missing name and an extra one
    // both count as a difference.
    const auto found = placeholders_in(text);
    if (found != placeholders) {
        problems.push_back(k + ": placeholders " + joined(found) + " where " + joined(placeholders) + " belong");
    }
    markup_elements(key, text, rich, problems);
}

void report_unknown_keys(const Texts& texts, std::span<const TextKey> keys, std::vector<std::string>& problems) {
    std::set<std::string_view> listed;
    for (const TextKey& entry : keys) listed.insert(entry.key);
    for (const auto& [key, text] : texts) {
        if (!listed.contains(key)) problems.push_back(key + ": unknown key");
    }
}

}  // namespace

std::vector<TextKey> parse_key_list(std::string_view text) {
    std::vector<TextKey> keys;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        TextKey entry;
        // A blank line yields no word and is skipped like a comment. The line "app.count {{n}}
        // rich" gives that key, the placeholder n and permission for markup.
        if (!(words >> entry.key) || entry.key.starts_with('#')) continue;
        for (std::string word; words >> word;) {
            if (word == "rich") {
                entry.rich = true;
            } else if (word.size() > 4 && word.starts_with("{{") && word.ends_with("}}")) {
                // Drops two braces at each end: "{{count}}" has 9 characters, and the 5 from index
                // 2 are the name. Any other word on the line is ignored.
                entry.placeholders.insert(word.substr(2, word.size() - 4));
            }
        }
        keys.push_back(std::move(entry));
    }
    return keys;
}

Texts flatten_locale(std::string_view json_text, std::vector<std::string>& problems) {
    Texts texts;
    // The false turns exceptions off: broken JSON comes back as a discarded value and becomes a
    // problem in the list.
    const json tree = json::parse(json_text, nullptr, false);
    if (tree.is_discarded()) {
        problems.emplace_back("not valid JSON");
    } else if (!tree.is_object()) {
        problems.emplace_back("not a JSON object");
    } else {
        collect_texts(tree, "", 1, texts, problems);
    }
    return texts;
}

std::set<std::string> placeholders_in(std::string_view text) {
    // Static, so the pattern is compiled once. Spaces inside the braces do not match, so "{{ n }}"
    // counts as no placeholder and shows up as a difference in check_text().
    static const std::regex pattern(R"(\{\{([A-Za-z0-9_]+)\}\})");
    std::set<std::string> names;
    // The iterator and its matches point into this string, so it has to outlive the loop.
    const std::string copy(text);
    for (auto it = std::sregex_iterator(copy.begin(), copy.end(), pattern); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

std::vector<std::string> check_english(const Texts& english, std::span<const TextKey> keys) {
    std::vector<std::string> problems;
    for (const TextKey& entry : keys) {
        const auto text = english.find(entry.key);
        if (text == english.end()) {
            problems.push_back(entry.key + ": missing key");
        } else {
            check_text(entry.key, text->second, entry.placeholders, entry.rich, problems);
        }
    }
    report_unknown_keys(english, keys, problems);
    return problems;
}

bool has_words_to_translate(std::string_view text, std::span<const std::string_view> kept) {
    // The kbd alternative stands before the general tag so that the key name goes too: "Press"
    // followed by Ctrl in a kbd element leaves just "Press". Replacing with a space keeps the
    // neighbouring words apart.
    static const std::regex untranslatable(R"(Larkspurnote|\{\{[^}]*\}\}|<kbd>[^<]*</kbd>|<[^>]*>)");
    static const std::regex word("[A-Za-z0-9]+");
    const std::string prose = std::regex_replace(std::string(text), untranslatable, " ");
    const auto is_letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    for (auto found = std::sregex_iterator(prose.begin(), prose.end(), word); found != std::sregex_iterator();
         ++found) {
        const std::string candidate = found->str();
        // Two letters are the least that counts, so "24", "x" and "A4" need no translation, while
        // "OK" does unless it is in `kept`.
        if (std::ranges::count_if(candidate, is_letter) >= 2 && std::ranges::find(kept, candidate) == kept.end()) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> check_translation(const Texts& texts, const Texts& english, std::span<const TextKey> keys,
                                           const Texts& backend_texts, bool may_be_incomplete,
                                           const std::set<std::string, std::less<>>& same_as_english) {
    std::vector<std::string> problems;
    std::vector<std::string_view> missing;
    for (const TextKey& entry : keys) {
        const auto text = texts.find(entry.key);
        const auto original = english.find(entry.key);
        if (text == texts.end()) {
            missing.push_back(entry.key);
            continue;
        }
        if (original == english.end()) continue;  // en-US's own check names the key
        // The placeholders come from the English text itself, not from the key list.
        check_text(entry.key, text->second, placeholders_in(original->second), entry.rich, problems);
        // Equal texts are accepted when nothing in them is translatable or when the text is
        // listed; the list holds texts, not keys, so one entry covers each key that uses it.
        if (text->second == original->second && has_words_to_translate(text->second) &&
            !same_as_english.contains(text->second)) {
            problems.push_back(entry.key + ": untranslated, the same as en-US");
        }
        // Takes the markup problems found a second time: check_text() has just reported this
        // text's own, and those of the English text belong to check_english().
        std::vector<std::string> ignored;
        if (entry.rich && markup_elements(entry.key, text->second, true, ignored) !=
                              markup_elements(entry.key, original->second, true, ignored)) {
            problems.push_back(entry.key + ": markup elements differ from en-US");
        }
    }
    report_unknown_keys(texts, keys, problems);
    for (const auto& [key, expected] : backend_texts) {
        const auto text = texts.find(key);
        // A key absent from the translation is reported here even when the language may be
        // incomplete.
        if (text == texts.end() || text->second != expected) {
            problems.push_back(key + ": back-end text is not \"" + expected + "\"");
        }
    }
    if (!missing.empty() && !may_be_incomplete) {
        // One line for all missing keys, naming the first in list order, so a barely started
        // language does not flood the result.
        problems.push_back(std::to_string(missing.size()) + " keys missing, the first " + std::string(missing[0]));
    }
    // Makes a finished language fail until its incomplete mark is removed; from then on a missing
    // key is a problem again.
    if (missing.empty() && may_be_incomplete) problems.emplace_back("complete, but still listed as incomplete");
    return problems;
}

}  // namespace larkspurnote::testing
