#include "updates/commands.hpp"

namespace larkspurnote {

std::vector<CommandRow> updates_commands() {
    using namespace cmd;
    using enum CommandMode;
    return {
        command("check_update", Task, args(), not_built),
        command("download_update", Task, args(), not_built),
        command("install_update", Task, args(), not_built),
        command("get_update_status", Task, args(), not_built),
    };
}

}  // namespace larkspurnote
