/*
 * Builds the table of commands the pages can call for logging, crash recording and the diagnostics
 * upload. The two recording commands pass their arguments straight on. The upload command first
 * gathers its context from the application's registered state, then runs the upload to its end and
 * turns the outcome into JSON or an exception.
 */
#include "diagnostics/commands.hpp"

#include "crash/report.hpp"
#include "diagnostics/upload.hpp"
#include "logging/logging.hpp"
#include "net/service.hpp"
#include "net/session_token.hpp"

#include <stdexcept>

namespace larkspurnote {

namespace {

// The account is looked up, not required: without one the upload goes as signed out.
nlohmann::ordered_json upload_diagnostics_command(fw::AppHandle& app, const std::optional<std::string>& message) {
    const auto service = app.state().try_get<VendorService>();
    // Only the service is required. Without registered sources an empty DiagnosticsSources goes
    // in, and the upload then fails because it has no log folder.
    if (!service) throw std::logic_error("the vendor service is not registered");
    const auto sources = app.state().try_get<DiagnosticsSources>();
    const auto session = app.state().try_get<SessionTokenReader>();
    const DiagnosticsUploadContext context{
        service->origin, service->app_version, sources ? *sources : DiagnosticsSources{},
        session ? session->session_token() : std::nullopt, [&app](const nlohmann::ordered_json& payload) {
            app.emit(std::string(kDiagnosticsProgressEvent), payload);
        },
        {}};
    const auto result = upload_diagnostics(context, message);
    // A failed outcome leaves as an exception carrying its text, so the JSON below is built for a
    // success only.
    if (result.failed()) throw std::runtime_error(result.error());
    return to_json(result.value());
}

}  // namespace

std::vector<CommandRow> diagnostics_commands() {
    using namespace cmd;
    using enum CommandMode;
    // The names in args match the handler's parameters by position, so the two must change
    // together.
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
        command("upload_diagnostics", Task, args(Application{}, OptText("message")), upload_diagnostics_command),
    };
}

}  // namespace larkspurnote
