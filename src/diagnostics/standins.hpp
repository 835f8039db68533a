#pragma once
// Stand-in for the crash-report upload until the diagnostics module lands: it keeps the signature the upload will
// have and only says, once, that the upload is not available.
#include "tracking/standins.hpp"

namespace larkspurnote {

void upload_crash_reports(const placeholder::TrackerSlot& tracker);

}  // namespace larkspurnote
