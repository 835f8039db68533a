#pragma once
// The JSON texts of config/, compiled into the program.
#include <span>
#include <string_view>

namespace larkspurnote::embedded_config {

std::string_view app_json();         // identity, windows, security, plugins
std::string_view permissions_json(); // the framework's permission manifests
std::string_view capability_json();  // what the application's windows are granted
std::span<const unsigned char> default_icon_png();  // icons/32x32.png

}  // namespace larkspurnote::embedded_config
