#pragma once
// The translation's start-up step: its shared services registered for the commands.
#include <fw/app.hpp>

namespace larkspurnote {

struct VendorService;

void start_translate(fw::AppHandle& app, const VendorService& service);

}  // namespace larkspurnote
