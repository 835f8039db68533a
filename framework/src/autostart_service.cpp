/*
 * Runs autostart commands named by the text after the bar. Exceptions become rejections; an
 * unknown command returns false with the responder untouched.
 */
#include "fw/autostart_service.hpp"

namespace fw {

bool AutostartService::handle_command(AppHandle&, const InvokeCall& call, const Responder& responder) {
    // Without a bar, npos plus one wraps to 0 and the whole name is compared.
    const auto command = std::string_view(call.command).substr(call.command.find('|') + 1);
    try {
        if (command == "enable") {
            autostart_.enable();
            responder.resolve(nullptr);
        } else if (command == "disable") {
            autostart_.disable();
            responder.resolve(nullptr);
        } else if (command == "is_enabled") {
            responder.resolve(autostart_.is_enabled());
        } else {
            return false;
        }
    } catch (const std::exception& error) {
        responder.reject(error.what());
    }
    return true;
}

}  // namespace fw
