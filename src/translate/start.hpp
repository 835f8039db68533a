#pragma once
// The translation's start-up step: its shared services registered for the commands and the flows, and the
// heads-up display's window made to keep out of the user's way.
#include <fw/app.hpp>

namespace larkspurnote {

struct VendorService;

void start_translate(fw::AppHandle& app, const VendorService& service);

}  // namespace larkspurnote
