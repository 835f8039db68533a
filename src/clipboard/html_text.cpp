/*
 * Turns markup into plain text in one forward pass, without building a tree. html_text_content
 * looks at the byte at its position, decides whether a reference, blank, text, comment or tag
 * starts there, and moves the position past what it consumed; the helpers get the whole input with
 * an offset and answer where to go on. All output passes through one TextBuilder, which holds
 * blanks back until text follows. A comment, tag or hidden element that is never closed runs to
 * the end of the input.
 */
#include "clipboard/html_text.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <cstdint>
#include <optional>
#include <utility>

namespace larkspurnote {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct NamedReference {
    std::string_view name;
    char32_t code;
};

// The Latin-1 references, U+00A0 to U+00FF in order.
constexpr std::string_view kLatin1References[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
// The position in the table is the code: "pound" at index 3 gives 0xA3. A dropped or doubled name
// would shift all that follow it, which this count of 96 catches; two swapped names would go
// unnoticed.
static_assert(std::size(kLatin1References) == 0x100 - 0xA0);

// The other references copied markup commonly uses; any name known to neither table is left as written, as a
// browser leaves a name it does not know.
constexpr NamedReference kNamedReferences[] = {
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"euro", 0x20AC},   {"trade", 0x2122},  {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},
    {"hellip", 0x2026}, {"bull", 0x2022},   {"prime", 0x2032},  {"larr", 0x2190},   {"rarr", 0x2192},
    {"thinsp", 0x2009}, {"ensp", 0x2002},   {"emsp", 0x2003},   {"zwnj", 0x200C},   {"zwj", 0x200D},
};

// Elements whose content is no text of the page.
constexpr std::array<std::string_view, 3> kHiddenContent = {"script", "style", "title"};
// Elements that end a line where they close.
constexpr std::array<std::string_view, 11> kBlocks = {"p",  "div", "li", "tr", "h1", "h2",
                                                      "h3", "h4",  "h5", "h6", "blockquote"};

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) { return g_ascii_tolower(c); });
    return lower;
}

// Only the text is lowered for the comparison, so the needle must be lower case already. `from`
// may be at most the size of the text.
std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
    const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), needle.begin(),
                                   needle.end(), [](char a, char b) { return g_ascii_tolower(a) == b; });
    return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
}

// Six bytes is the most g_unichar_to_utf8 writes. It adds no terminator, so the length it answers
// decides what is appended.
void append_utf8(std::string& out, char32_t code) {
    char buffer[6];
    const auto length = g_unichar_to_utf8(static_cast<gunichar>(code), buffer);
    out.append(buffer, static_cast<std::size_t>(length));
}

// The text being built: source white space collapses to one blank, line breaks swallow the blanks around them.
class TextBuilder {
public:
    // Only notes the blank. Whether it is written depends on what comes next, so a run of any
    // length counts once.
    void space() { pending_space_ = true; }
    void text(std::string_view piece) {
        // The blank is written only between two pieces on one line; at the start of the output or
        // after a line break it is dropped.
        if (pending_space_ && !out_.empty() && out_.back() != '\n') out_ += ' ';
        pending_space_ = false;
        out_ += piece;
    }
    // A decoded character counts as text even when it is a blank, so blanks written as references
    // do not collapse.
    void character(char32_t code) {
        std::string piece;
        append_utf8(piece, code);
        text(piece);
    }
    // Dropping the pending blank keeps blanks off the end of the line. Breaks themselves do not
    // collapse: two blocks closing together give two.
    void line_break() {
        pending_space_ = false;
        out_ += '\n';
    }
    std::string finish() {
        // Only ordinary blanks and line breaks are trimmed; a no-break space at either end stays.
        const auto first = out_.find_first_not_of(" \n");
        if (first == std::string::npos) return {};
        const auto last = out_.find_last_not_of(" \n");
        return out_.substr(first, last - first + 1);
    }

private:
    std::string out_;
    bool pending_space_ = false;
};

// A character reference at `at` (which holds "&"): the character and the length read, or nothing when the text
// there is no reference and stays as written.
std::optional<std::pair<char32_t, std::size_t>> read_reference(std::string_view html, std::size_t at) {
    if (at + 1 < html.size() && html[at + 1] == '#') {
        const bool hex = at + 2 < html.size() && (html[at + 2] == 'x' || html[at + 2] == 'X');
        // For "&#x41;" at 0 the digits start at 3 and end at 5, the value is 0x41 and the length
        // 6; without the semicolon, which is optional here, the length is 5.
        const std::size_t digits = at + (hex ? 3 : 2);
        std::size_t end = digits;
        while (end < html.size() && (hex ? g_ascii_isxdigit(html[end]) : g_ascii_isdigit(html[end]))) ++end;
        if (end == digits) return std::nullopt;
        std::uint64_t value = 0;
        const auto [stop, error] = std::from_chars(html.data() + digits, html.data() + end, value, hex ? 16 : 10);
        // Zero, surrogates, values above 0x10FFFF and numbers too large for 64 bits become U+FFFD.
        // Their digits are still consumed, so they do not show up as text.
        const bool valid = error == std::errc() && value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
        const std::size_t length = end - at + (end < html.size() && html[end] == ';' ? 1 : 0);
        return std::pair{valid ? static_cast<char32_t>(value) : kReplacement, length};
    }
    const auto semicolon = html.find(';', at + 1);
    // A named reference needs its semicolon, at most ten bytes after the "&", which allows names
    // of up to nine letters. Without the limit, a lone "&" would take everything up to some
    // distant semicolon as a name.
    if (semicolon == std::string_view::npos || semicolon - at > 10) return std::nullopt;
    const auto name = html.substr(at + 1, semicolon - at - 1);
    const std::size_t length = semicolon - at + 1;
    // Names are compared with their case, since "Agrave" and "agrave" are different characters.
    for (const auto& reference : kNamedReferences) {
        if (reference.name == name) return std::pair{reference.code, length};
    }
    const auto latin1 = std::ranges::find(kLatin1References, name);
    if (latin1 != std::end(kLatin1References)) {
        return std::pair{static_cast<char32_t>(0xA0 + (latin1 - std::begin(kLatin1References))), length};
    }
    return std::nullopt;
}

// The end of a tag that starts at `at` ("<"): after its ">", quoted attribute values skipped whole.
std::size_t tag_end(std::string_view html, std::size_t at) {
    char quote = 0;
    for (std::size_t i = at + 1; i < html.size(); ++i) {
        if (quote) {
            if (html[i] == quote) quote = 0;
        } else if (html[i] == '"' || html[i] == '\'') {
            quote = html[i];
        } else if (html[i] == '>') {
            return i + 1;
        }
    }
    return html.size();
}

}  // namespace

std::string html_text_content(std::string_view html) {
    TextBuilder text;
    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '&') {
            if (const auto reference = read_reference(html, i)) {
                text.character(reference->first);
                i += reference->second;
            } else {
                // Only the "&" itself is consumed; what follows is read again as ordinary input.
                text.text("&");
                ++i;
            }
            continue;
        }
        if (c != '<') {
            if (is_html_space(c)) {
                text.space();
                ++i;
            } else {
                // The stop set must hold "&", "<" and every character of is_html_space: one left
                // out would be copied along in the middle of a run. The current byte is none of
                // them, so the piece is never empty and the loop moves on.
                const auto next = html.find_first_of("&< \t\n\r\f", i);
                text.text(html.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
                i = next == std::string_view::npos ? html.size() : next;
            }
            continue;
        }
        // Tested before the tags, because "<!" passes for markup too and would then end at the
        // first ">" inside the comment.
        if (html.substr(i).starts_with("<!--")) {
            const auto end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const bool closing = i + 1 < html.size() && html[i + 1] == '/';
        const std::size_t name_start = i + (closing ? 2 : 1);
        // In "a < b" a blank follows the sign, so it stays text. "!" and "?" let declarations and
        // processing instructions through as markup; their name comes out empty and they are
        // dropped.
        const bool markup = name_start < html.size() &&
                            (g_ascii_isalpha(html[name_start]) || (!closing && (html[name_start] == '!' || html[name_start] == '?')));
        if (!markup) {  // a "<" that opens no tag is text
            text.text("<");
            ++i;
            continue;
        }
        // Digits belong to the name, or "h1" would be read as "h" and end no line.
        std::size_t name_end = name_start;
        while (name_end < html.size() && g_ascii_isalnum(html[name_end])) ++name_end;
        const std::string name = lower_ascii(html.substr(name_start, name_end - name_start));
        i = tag_end(html, i);
        if (name == "br") {
            text.line_break();
        } else if (closing && std::ranges::find(kBlocks, name) != kBlocks.end()) {
            text.line_break();
        } else if (!closing && std::ranges::find(kHiddenContent, name) != kHiddenContent.end()) {
            // The content is skipped unparsed, so a "<" or "&" in a script is not taken for
            // markup. The search matches the start of the closing tag, and tag_end then passes the
            // rest of it.
            const auto end = find_ignoring_case(html, "</" + name, i);
            i = end == std::string_view::npos ? html.size() : tag_end(html, end);
        }
    }
    return text.finish();
}

}  // namespace larkspurnote
