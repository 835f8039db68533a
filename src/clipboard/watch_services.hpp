#pragma once
// What the clipboard watcher takes from the running application: the shared settings, the database, the PNG codec
// and the panel.
#include "clipboard/watcher.hpp"
#include "store/sqlite.hpp"
#include "settings/settings.hpp"

#include <fw/app.hpp>

#include <memory>

namespace larkspurnote {

ClipboardWatchServices clipboard_watch_services(std::shared_ptr<Database> db,
                                                std::shared_ptr<const SettingsState> settings);

}  // namespace larkspurnote
