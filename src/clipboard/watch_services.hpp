#pragma once
// What the clipboard watcher takes from the running application: the shared settings, the database, the usage
// tracker, the PNG codec and the panel.
#include "clipboard/watcher.hpp"
#include "store/sqlite.hpp"
#include "settings/settings.hpp"
#include "tracking/tracker_slot.hpp"

#include <fw/app.hpp>

#include <memory>

namespace larkspurnote {

ClipboardWatchServices clipboard_watch_services(std::shared_ptr<Database> db,
                                                std::shared_ptr<const SettingsState> settings,
                                                std::shared_ptr<TrackerSlot> tracker);

}  // namespace larkspurnote
