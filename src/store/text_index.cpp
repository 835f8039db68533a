#include "store/text_index.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <set>
#include <vector>

namespace larkspurnote {
namespace {

// A long query is narrowed well enough by a dozen of its trigrams; more only cost lookups.
constexpr std::size_t kMaxTrigrams = 12;

// The query's characters as UTF-8 pieces; none when it is not valid UTF-8 or holds a NUL.
std::optional<std::vector<std::string_view>> split_characters(std::string_view text) {
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        return std::nullopt;
    }
    std::vector<std::string_view> characters;
    for (const char* at = text.data(); at < text.data() + text.size();) {
        const char* next = g_utf8_next_char(at);
        characters.emplace_back(at, static_cast<std::size_t>(next - at));
        at = next;
    }
    return characters;
}

bool is_ascii_letter(std::string_view character) {
    return character.size() == 1 && g_ascii_isalpha(character[0]);
}

// Every spelling of the characters that LIKE takes for the same: ASCII letters in either case.
std::vector<std::string> case_variants(const std::vector<std::string_view>& characters) {
    std::vector<std::string> variants{""};
    for (const auto character : characters) {
        if (!is_ascii_letter(character)) {
            for (auto& variant : variants) variant += character;
            continue;
        }
        std::vector<std::string> both;
        for (const auto& variant : variants) {
            both.push_back(variant + g_ascii_tolower(character[0]));
            both.push_back(variant + g_ascii_toupper(character[0]));
        }
        variants = std::move(both);
    }
    return variants;
}

// A string in the MATCH syntax: in double quotes, inner quotes doubled.
std::string match_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

std::string any_of(const std::vector<std::string>& terms) {
    std::string out;
    for (const auto& term : terms) {
        out += (out.empty() ? "" : " OR ") + match_string(term);
    }
    return out;
}

// Rows holding each of (up to kMaxTrigrams of) the query's trigrams, spread over the whole query.
std::string trigram_match(const std::vector<std::string_view>& characters) {
    const std::size_t count = characters.size() - 2;
    const std::size_t taken = std::min(count, kMaxTrigrams);
    std::string out;
    for (std::size_t i = 0; i < taken; ++i) {
        const std::size_t at = taken == 1 ? 0 : i * (count - 1) / (taken - 1);
        const std::vector<std::string_view> trigram(characters.begin() + static_cast<std::ptrdiff_t>(at),
                                                    characters.begin() + static_cast<std::ptrdiff_t>(at + 3));
        out += (out.empty() ? "(" : " AND (") + any_of(case_variants(trigram)) + ")";
    }
    return out;
}

// Rows holding a trigram that starts with the one or two characters: the two characters store/schema pads every
// indexed text with make that every row whose text contains them. The trigrams come from the index's own term list.
std::string prefix_match(Connection& connection, const std::vector<std::string_view>& characters) {
    connection.exec(fmt::format("CREATE VIRTUAL TABLE IF NOT EXISTS temp.{0}_terms USING fts5vocab(main, {0}, row)",
                                kClipTextIndexTable));
    auto terms_query =
        connection.prepare(fmt::format("SELECT term FROM temp.{}_terms WHERE term >= ? AND term < ?", kClipTextIndexTable));
    std::set<std::string> terms;
    for (const auto& prefix : case_variants(characters)) {
        // Terms compare as bytes: those starting with the prefix sort below the prefix with its last byte raised
        // (never 0xff in UTF-8, so it cannot overflow).
        std::string after = prefix;
        after.back() = static_cast<char>(static_cast<unsigned char>(after.back()) + 1);
        terms_query.reset().bind_all(prefix, after);
        while (terms_query.step()) {
            terms.insert(terms_query.column_text(0));
        }
    }
    return any_of(std::vector<std::string>(terms.begin(), terms.end()));
}

}  // namespace

bool has_clip_text_index(Connection& connection) {
    auto query = connection.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?");
    query.bind_all(kClipTextIndexTable);
    return query.step();
}

std::optional<std::string> clip_text_match(Connection& connection, std::string_view query) {
    const auto characters = split_characters(query);
    if (!characters || characters->empty() || !has_clip_text_index(connection)) {
        return std::nullopt;
    }
    return characters->size() >= 3 ? trigram_match(*characters) : prefix_match(connection, *characters);
}

}  // namespace larkspurnote
