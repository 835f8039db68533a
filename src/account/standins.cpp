#include "account/standins.hpp"

namespace larkspurnote {

std::shared_ptr<placeholder::SyncManager> make_sync_manager(std::string) {
    return std::make_shared<placeholder::SyncManager>();
}

void sync_on_panel_show(fw::AppHandle&) {}

}  // namespace larkspurnote
