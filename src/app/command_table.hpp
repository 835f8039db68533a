#pragma once
// The application's commands: every name a page may invoke, with its parameters, mode and body. Each area owns its
// rows; the table only puts them together.
#include "commands/dispatch.hpp"

#include <fw/invoke.hpp>
#include <fw/state.hpp>

#include <memory>
#include <vector>

namespace larkspurnote {

// One row per command, each area's rows in turn; see commands/dispatch.hpp for how a row reads.
std::vector<CommandRow> application_commands();

// The dispatcher over application_commands(). Task commands run on the framework's task pool unless `spawn` says
// otherwise. The application installs as_invoke_handler(dispatcher) on its builder and binds the dispatcher to
// the built application.
std::shared_ptr<CommandDispatcher> make_command_dispatcher(CommandDispatcher::Spawn spawn = {});

// The handler over application_commands() bound to a bare registry, for code that runs no application.
fw::InvokeHandler make_invoke_handler(std::shared_ptr<const fw::StateRegistry> registry,
                                      CommandDispatcher::Spawn spawn = {});

}  // namespace larkspurnote
