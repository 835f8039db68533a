#include "diagnostics/commands.hpp"

#include "crash/report.hpp"
#include "logging/logging.hpp"

namespace larkspurnote {

std::vector<CommandRow> diagnostics_commands() {
    using namespace cmd;
    using enum CommandMode;
    return {
        command("record_frontend_log", EventLoop, args(Text("level"), Text("target"), Text("message")),
                [](const std::string& level, const std::string& target, const std::string& message) {
                    return record_frontend_log(level, target, message);
                }),
        command("record_frontend_crash", EventLoop,
                args(Text("kind"), Text("message"), OptText("location"), OptText("stack")),
                [](const std::string& kind, const std::string& message, const std::optional<std::string>& location,
                   const std::optional<std::string>& stack) {
                    return record_frontend_crash(kind, message, location, stack);
                }),
        command("upload_diagnostics", Task, args(OptText("message")), not_built),
    };
}

}  // namespace larkspurnote
