/*
 * Both recording hotkey entry points only write a log line on each call: no recording starts, no
 * state changes, and the caller gets no result back.
 */
#include "capture/standins.hpp"

#include "logging/logging.hpp"

#include <string_view>

namespace larkspurnote {

namespace {

void not_available(std::string_view target, std::string_view what) {
    log_info(target, "{} is not available in this build yet", what);
}

}  // namespace

void recording_hotkey_task(fw::AppHandle&) {
    not_available("larkspurnote_lib::screen_recording", "[Recording] Screen recording");
}

void toggle_recording(fw::AppHandle&) {
    not_available("larkspurnote_lib::screen_recording", "[Recording] Screen recording");
}

}  // namespace larkspurnote
