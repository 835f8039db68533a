/*
 * Checks that the clip menu offers the same six ids in the same order for pinned and unpinned
 * clips, and that just the "pin" entry's text follows the state.
 */
#include "history/context_menu.hpp"

#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

TEST(ClipContextMenu, SixItemsThePinItemReadsByStateButKeepsItsId) {
    // The identity translator leaves the lookup keys as item texts, so the expected values hold in
    // whatever language the real lookup answers.
    const auto key = [](std::string_view k) { return std::string(k); };
    for (const bool pinned : {false, true}) {
        const auto items = clip_context_menu_items(pinned, key);
        std::vector<std::string> ids, texts;
        for (const auto& item : items) {
            ids.push_back(item.id);
            texts.push_back(item.text);
        }
        EXPECT_EQ(ids, (std::vector<std::string>{"paste", "paste_plain", "copy", "preview", "pin", "delete"}));
        EXPECT_EQ(texts, (std::vector<std::string>{"contextMenu.paste", "contextMenu.pasteAsPlainText",
                                                   "contextMenu.copy", "contextMenu.previewEdit",
                                                   pinned ? "contextMenu.unpin" : "contextMenu.pin",
                                                   "contextMenu.delete"}));
    }
}

}  // namespace
}  // namespace larkspurnote
