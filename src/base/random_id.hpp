#pragma once
// Random identifiers for clips and devices.
#include <string>

namespace larkspurnote {

// A random version-4 UUID, 36 lower-case characters in groups of 8-4-4-4-12 joined by hyphens.
std::string new_uuid_v4();

}  // namespace larkspurnote
