/*
 * Exposes the updater as four commands, each of which fetches the shared objects, runs one updater
 * function and turns its outcome into an answer. A failure goes back as an InvokeError with its
 * text, a success as JSON. The commands keep no state of their own: a check leaves its find in the
 * pending object, where the download and then the install pick it up.
 */
#include "updates/commands.hpp"

#include "updates/check.hpp"
#include "updates/download.hpp"
#include "updates/status.hpp"

#include <stdexcept>

namespace larkspurnote {

namespace {

// The updater's two shared objects; a command run before they are registered fails as a missing object does.
struct UpdaterObjects {
    std::shared_ptr<UpdateService> service;
    std::shared_ptr<PendingUpdate> pending;
};

UpdaterObjects updater_objects(fw::AppHandle& app) {
    UpdaterObjects objects{app.state().try_get<UpdateService>(), app.state().try_get<PendingUpdate>()};
    // Both objects must be there, even for get_update_status, which reads only the service; the
    // throw comes before either pointer is dereferenced.
    if (!objects.service || !objects.pending) throw std::runtime_error("state not managed: the updater is not set up");
    return objects;
}

}  // namespace

std::vector<CommandRow> updates_commands() {
    using namespace cmd;
    using enum CommandMode;
    return {
        command("check_update", Task, args(Application{}),
                [](fw::AppHandle& app) -> fw::InvokeAnswer {
                    // These local shared pointers keep both objects alive until the call returns,
                    // since the check works on plain references to them.
                    const auto [service, pending] = updater_objects(app);
                    const auto checked = check_for_updates(*service, *pending, app);
                    if (checked.failed()) return fw::InvokeError{checked.error()};
                    return to_json(checked.value());
                }),
        command("download_update", Task, args(Application{}),
                [](fw::AppHandle& app) -> fw::InvokeAnswer {
                    const auto [service, pending] = updater_objects(app);
                    const auto downloaded = download_pending_update(*service, *pending, app);
                    if (downloaded.failed()) return fw::InvokeError{downloaded.error()};
                    return nlohmann::ordered_json(downloaded.value());
                }),
        command("install_update", Task, args(Application{}),
                [](fw::AppHandle& app) -> fw::InvokeAnswer {
                    const auto [service, pending] = updater_objects(app);
                    const auto installed = install_downloaded_update(*service, *pending, app);
                    if (installed.failed()) return fw::InvokeError{installed.error()};
                    // An install that comes back without an error has no value to report, so the
                    // answer is null.
                    return nlohmann::ordered_json(nullptr);
                }),
        command("get_update_status", Task, args(Application{}),
                [](fw::AppHandle& app) -> fw::InvokeAnswer {
                    return to_json(update_status_snapshot(*updater_objects(app).service));
                }),
    };
}

}  // namespace larkspurnote
