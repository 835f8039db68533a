#pragma once
// The text a piece of copied markup shows, for a copy whose owner offers nothing but markup.
#include <string>
#include <string_view>

namespace larkspurnote {

// Tags and comments dropped, what script, style and title hold left out, character references decoded; runs of
// white space read as one blank, as a page shows them; a line break for <br> and at the end of each paragraph,
// division, list item, table row and heading; blank ends trimmed. Empty when the markup shows no text.
std::string html_text_content(std::string_view html);

}  // namespace larkspurnote
