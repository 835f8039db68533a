/*
 * Answers a press of the silent translation hotkey with a single log line and leaves the
 * application handle untouched.
 */
#include "translate/standins.hpp"

#include "logging/logging.hpp"

namespace larkspurnote {
namespace {

constexpr std::string_view kTarget = "larkspurnote_lib::translate::handler";

}  // namespace

void on_silent_translate_hotkey(fw::AppHandle&) {
    log_info(kTarget, "[Translate] Silent translation is not available in this build yet");
}

}  // namespace larkspurnote
