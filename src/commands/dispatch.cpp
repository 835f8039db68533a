/*
 * Looks a page call up by command name and runs the matching row, either on the thread that
 * delivered it or in a job handed to spawn_. Both ways end in run_and_answer, which turns a
 * returned value into an answer and an exception into a rejection. The name index points into the
 * shared table, which does not change after construction. Calls read registry_ and app_ without a
 * lock, so bind has to come before them.
 */
#include "commands/dispatch.hpp"

#include "logging/logging.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace larkspurnote {
namespace {

constexpr std::string_view kCommandsDispatchLog = "larkspurnote_lib::commands";

// Decodes and runs one call and answers it, whatever the body does. Arguments are never logged: passwords travel
// as arguments.
void run_and_answer(const CommandRow& row, const fw::InvokeCall& call, const fw::StateRegistry& registry,
                    fw::AppHandle* app, const fw::Responder& responder) {
    const CommandInput input{row.name, call, registry, app};
    try {
        responder.answer(row.run(input));
    } catch (const std::exception& error) {
        responder.reject(error.what());
    } catch (...) {
        log_error(kCommandsDispatchLog, "[Commands] {} failed with an unknown exception", row.name);
        responder.reject(fmt::format("command {} failed", row.name));
    }
}

}  // namespace

// The empty registry keeps registry_ non-null, since invoke_handler dereferences it for event-loop
// commands even before bind.
CommandDispatcher::CommandDispatcher(std::vector<CommandRow> table, Spawn spawn)
    : CommandDispatcher(std::move(table), std::make_shared<const fw::StateRegistry>(), std::move(spawn)) {}

CommandDispatcher::CommandDispatcher(std::vector<CommandRow> table, std::shared_ptr<const fw::StateRegistry> registry,
                                     Spawn spawn)
    : table_(std::make_shared<const std::vector<CommandRow>>(std::move(table))),
      registry_(std::move(registry)),
      spawn_(std::move(spawn)) {
    for (const auto& row : *table_) {
        // The keys are views of the names inside *table_; the vector is const and shared, so they
        // and the row pointers stay valid.
        if (!by_name_.emplace(row.name, &row).second) {
            throw std::logic_error(fmt::format("command {} is declared twice", row.name));
        }
    }
}

void CommandDispatcher::bind(fw::AppHandle& app) {
    // The application owns its registry and outlives every call, so the pointer needs no owner of its own.
    registry_ = std::shared_ptr<const fw::StateRegistry>(std::shared_ptr<const fw::StateRegistry>(), &app.state());
    app_ = &app;
}

bool CommandDispatcher::invoke_handler(fw::InvokeCall call, const fw::Responder& responder) const {
    const auto found = by_name_.find(call.command);
    if (found == by_name_.end()) return false;
    const CommandRow& row = *found->second;

    if (row.mode == CommandMode::EventLoop) {
        run_and_answer(row, call, *registry_, app_, responder);
        return true;
    }
    // The task keeps the table and the registry alive, so it may outlive this dispatcher.
    try {
        spawn_([table = table_, registry = registry_, app = app_, &row, call = std::move(call), responder] {
            run_and_answer(row, call, *registry, app, responder);
        });
    } catch (const std::exception& error) {
        // The call may already be moved into the job, so the name comes from the row.
        responder.reject(fmt::format("command {} could not be started: {}", row.name, error.what()));
    }
    // True even when the start failed: the call was rejected above, and false would make
    // operator() reject it again.
    return true;
}

void CommandDispatcher::operator()(fw::InvokeCall call, const fw::Responder& responder) const {
    // Copied first because the call is moved from before the message needs its name.
    std::string name = call.command;
    if (!invoke_handler(std::move(call), responder)) {
        responder.reject(fmt::format("Command {} not found", name));
    }
}

fw::InvokeHandler as_invoke_handler(std::shared_ptr<const CommandDispatcher> dispatcher) {
    return [dispatcher = std::move(dispatcher)](fw::InvokeCall call, fw::Responder responder) {
        (*dispatcher)(std::move(call), responder);
    };
}

}  // namespace larkspurnote
