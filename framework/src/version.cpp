#include "fw/version.hpp"

namespace fw {

const char* version() { return "0.1.0"; }

}  // namespace fw
