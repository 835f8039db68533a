#pragma once
// Installs the page bridge on a window's content manager: the document-start scripts and the call handler.
#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace fw {

class AppImpl;

void install_page_bridge(AppImpl& app, WebKitUserContentManager* manager, const std::string& label);

}  // namespace fw
