#pragma once
// The popup's two clipboard commands: copying a translation (onto the clipboard and into the clip history), and
// pasting it over the selection in the window the user came from.
#include "base/status.hpp"
#include "clipboard/access.hpp"
#include "store/clips.hpp"
#include "store/sqlite.hpp"

#include <fw/app.hpp>

#include <string>
#include <string_view>

namespace larkspurnote {

class OwnClipboardWrites;
class SettingsState;

inline constexpr std::string_view kTranslationSourceApp = "Translation";
inline constexpr std::string_view kTranslateBusyError = "Another translate operation is in progress.";
inline constexpr std::string_view kPasteKeysNotSentError = "Paste failed: the paste keystroke could not be sent.";

struct TranslateCopy {
    ClipboardAccess& clipboard;
    OwnClipboardWrites& own_writes;
    Database& db;
    EmitToAll emit;
};

// Succeeds once the text is on the clipboard; the history step after it is only logged when it fails. The same
// text copied again marks its clip used and announces nothing.
Status translate_copy(const TranslateCopy& copy, const std::string& text);
// On the desktop's clipboard, announcing to every window.
Status translate_copy(fw::AppHandle& app, Database& db, const std::string& text);

// Refused for an ignored focused window or while another translation flow runs; otherwise hides the popup (also a
// pinned one) and swaps the text in. Fails with the swap's error, or when the keystroke was not delivered, so the
// popup keeps the translation.
Status translate_replace(fw::AppHandle& app, const SettingsState& settings, const std::string& text);

}  // namespace larkspurnote
