#pragma once
// A native context menu run to completion in a nested event loop.
#include "fw/window.hpp"

#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace fw {

// Main thread. Pops the items up over anchor at position (logical pixels from its top-left corner) and returns when
// the menu has closed: the chosen item's id, or none when it was dismissed. Throws std::runtime_error when the
// anchor is not on screen or the menu cannot be shown.
std::optional<std::string> run_context_menu(GtkWidget* anchor, const std::vector<MenuItem>& items,
                                            LogicalPosition position);

}  // namespace fw
