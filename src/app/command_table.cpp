/*
 * Joins the command rows of all areas into one table and builds dispatchers over it. Both
 * factories call application_commands() afresh, so dispatchers share no rows, and both pass their
 * spawn function through or_task_pool.
 */
#include "app/command_table.hpp"

#include "account/commands.hpp"
#include "app/settings_effects.hpp"
#include "capture/commands.hpp"
#include "clipboard/commands.hpp"
#include "diagnostics/commands.hpp"
#include "history/commands.hpp"
#include "settings/commands.hpp"
#include "tracking/commands.hpp"
#include "translate/commands.hpp"
#include "ui/commands.hpp"
#include "updates/commands.hpp"

#include <fw/runtime.hpp>

namespace larkspurnote {

std::vector<CommandRow> application_commands() {
    std::vector<CommandRow> rows;
    // Takes each area's rows by value, so they can be moved out and not copied.
    const auto add = [&rows](std::vector<CommandRow> area_rows) {
        std::move(area_rows.begin(), area_rows.end(), std::back_inserter(rows));
    };
    // The function itself is passed, not its result: no application handle exists yet while the
    // table is built.
    add(settings_commands(app_settings_side_effects));
    add(ui_commands());
    add(history_commands());
    add(clipboard_commands());
    add(capture_commands());
    add(translate_commands());
    add(account_commands());
    add(updates_commands());
    add(diagnostics_commands());
    add(tracking_commands());
    return rows;
}

namespace {

CommandDispatcher::Spawn or_task_pool(CommandDispatcher::Spawn spawn) {
    // An empty function, the default argument of both factories, selects the task pool; a caller's
    // own function is kept as it is.
    if (spawn) return spawn;
    return [](std::function<void()> job) { fw::task_pool().post(std::move(job)); };
}

}  // namespace

// Made without a state registry: the caller has to bind it to the built application before
// commands can reach its shared objects.
std::shared_ptr<CommandDispatcher> make_command_dispatcher(CommandDispatcher::Spawn spawn) {
    return std::make_shared<CommandDispatcher>(application_commands(), or_task_pool(std::move(spawn)));
}

fw::InvokeHandler make_invoke_handler(std::shared_ptr<const fw::StateRegistry> registry,
                                      CommandDispatcher::Spawn spawn) {
    // Here the registry is given at construction, so the dispatcher can be const and needs no
    // later binding.
    return as_invoke_handler(std::make_shared<const CommandDispatcher>(application_commands(), std::move(registry),
                                                                       or_task_pool(std::move(spawn))));
}

}  // namespace larkspurnote
