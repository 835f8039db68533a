/*
 * Gives the panel-show sync hook a body that does nothing.
 */
#include "account/standins.hpp"

namespace larkspurnote {

void sync_on_panel_show(fw::AppHandle&) {}

}  // namespace larkspurnote
