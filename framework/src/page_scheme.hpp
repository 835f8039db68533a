#pragma once
// The app page scheme: every request is answered from the application's page source.
#include "fw/app.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace fw {

// Main thread, before the first view loads. The source and hook must outlive the context.
void register_page_scheme(WebKitWebContext* context, const PageSource* source, const ResponseHeaderHook* hook);

}  // namespace fw
