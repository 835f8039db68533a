#pragma once
// The application's commands: every name a page may invoke, with its parameters, mode and body.
#include "command_dispatch.hpp"

#include "fw/invoke.hpp"
#include "fw/state.hpp"

#include <memory>
#include <vector>

namespace larkspurnote {

// One row per command; see command_dispatch.hpp for how a row reads.
std::vector<CommandRow> application_commands();

// The dispatcher over application_commands(): the handler the application installs for the pages' calls.
// Task commands run on the framework's task pool unless `spawn` says otherwise.
fw::InvokeHandler make_invoke_handler(std::shared_ptr<const fw::StateRegistry> registry,
                                      CommandDispatcher::Spawn spawn = {});

}  // namespace larkspurnote
