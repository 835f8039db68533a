/*
 * Runs html_text_content over a table of snippets and expects the visible text: tags and scripts
 * gone, white space collapsed, block ends as newlines, entities decoded.
 */
#include "clipboard/html_text.hpp"

#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

// Unknown entities stay as written, and a "<" before a space or digit is plain text, but an
// unclosed tag or comment swallows the rest. Code point 0, the surrogate D800 and 1114112, one
// past the last code point, become U+FFFD. "&#66" counts even without its semicolon.
TEST(HtmlTextContent, ShowsTheTextAPageWouldShow) {
    const struct {
        std::string_view html;
        std::string text;
    } cases[] = {
        // What a browser puts on the clipboard for a selection that holds only a picture.
        {"<meta charset='utf-8'><img src=\"https://x.org/a.png\" alt=\"a > b\"/>", ""},
        {"<html><body><!--StartFragment--><b>bold</b> and <i>it</i><!--EndFragment--></body></html>",
         "bold and it"},
        {"<p>one</p>\n  <p>two<br>three</p>", "one\ntwo\nthree"},
        {"  a \t\r\n  b  ", "a b"},
        {"<head><title>Doc</title><style>p { color: red }</style><script>if (a < b) x();</script></head>x",
         "x"},
        {"<SCRIPT type=x>y</Script>z", "z"},
        {"&lt;tag&gt; &amp; &quot;q&quot; &apos;a&apos; caf&eacute; &Yuml;&yuml; &bogus;",
         "<tag> & \"q\" 'a' caf\xC3\xA9 &Yuml;\xC3\xBF &bogus;"},
        {"a&nbsp;b &mdash; &#8364; &#x1F600; &#X41;&#66", "a\xC2\xA0" "b \xE2\x80\x94 \xE2\x82\xAC \xF0\x9F\x98\x80 AB"},
        {"&#0; &#xD800; &#1114112; &#", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD &#"},
        {"a < b, c <3 and 1<2 & so on", "a < b, c <3 and 1<2 & so on"},
        {"<!-- never closed", ""},
        {"<b unterminated", ""},
        {"\xC3\xBCn\xC3\xAF" "code <span>\xE2\x9C\x93</span>", "\xC3\xBCn\xC3\xAF" "code \xE2\x9C\x93"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(html_text_content(c.html), c.text) << c.html;
}

}  // namespace
}  // namespace larkspurnote
