#pragma once
// Checks of the interface-text files: en-US must hold exactly the committed key list with the listed placeholders,
// and every other locale may hold only those keys, with en-US's placeholders and markup and the back end's texts.
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote::testing {

struct TextKey {
    std::string key;
    std::set<std::string> placeholders;  // names, without the braces
    bool rich = false;                   // the text may carry the guide's markup
};

// Dotted key -> text.
using Texts = std::map<std::string, std::string, std::less<>>;

// The committed key list: one key a line, followed by the placeholders of its text written as "{{name}}" and by
// "rich" when the text may carry markup; lines starting with "#" are comments.
std::vector<TextKey> parse_key_list(std::string_view text);

// The texts of a locale file by dotted key. What keeps the file from being a locale file (not JSON, not an object,
// a leaf that is not a text, groups nested deeper than four levels) is appended to `problems`.
Texts flatten_locale(std::string_view json_text, std::vector<std::string>& problems);

// The names of the "{{name}}" placeholders of a text.
std::set<std::string> placeholders_in(std::string_view text);

// The problems of en-US's texts against the key list; empty when they match exactly.
std::vector<std::string> check_english(const Texts& english, std::span<const TextKey> keys);

// Whether a text holds a word a translator would change: a run of letters and digits with two letters or more,
// left once the product name, placeholders, key names inside <kbd> and markup are taken out, that is not one of
// `kept` (words a locale may write as en-US does). "Larkspurnote v{{version}}" and "{{pct}}%" hold none, so a
// locale may keep them as en-US writes them.
bool has_words_to_translate(std::string_view text, std::span<const std::string_view> kept = {});

// The problems of another locale's texts. `backend_texts` are the texts the back end reads, binding word for word;
// a locale may leave keys out only while `may_be_incomplete` (and must say so no longer once it is complete). A text
// equal to en-US's is taken for untranslated unless it holds no word to translate or is one of `same_as_english`,
// the texts the locale rightly writes as English does.
std::vector<std::string> check_translation(const Texts& texts, const Texts& english, std::span<const TextKey> keys,
                                           const Texts& backend_texts, bool may_be_incomplete,
                                           const std::set<std::string, std::less<>>& same_as_english = {});

}  // namespace larkspurnote::testing
