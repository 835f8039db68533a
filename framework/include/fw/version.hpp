#pragma once

namespace fw {

// The framework's own version, reported to pages that ask for it.
const char* version();

}  // namespace fw
