#pragma once
// Hands an address to the desktop's default handler of its scheme, as the handler's one argument.
#include <optional>
#include <string>

namespace fw {

// None once the handler was started with the address; else why not ("no handler for https" when the desktop has
// no handler for the scheme).
std::optional<std::string> open_url(const std::string& url);

}  // namespace fw
