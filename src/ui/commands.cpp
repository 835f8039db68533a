/*
 * Lists the panel and window commands as rows that pair a name and its argument sources with the
 * function to call. The sources in args stand in the order of the function's parameters. The two
 * opening commands turn a failed Status into an exception, so they return normally only after a
 * successful opening.
 */
#include "ui/commands.hpp"

#include "tracking/tracker_slot.hpp"
#include "ui/panel_visibility.hpp"
#include "ui/windows.hpp"

#include <fw/app.hpp>

namespace larkspurnote {

std::vector<CommandRow> ui_commands() {
    using namespace cmd;
    using enum CommandMode;
    return {
        command("set_blur_paused", Task, args(Bool("paused")), set_blur_paused),
        command("do_hide_window", Task, args(Application{}), do_hide_window),
        command("open_settings_window", Task, args(Application{}, shared<TrackerSlot>("tracker")),
                [](fw::AppHandle& app, TrackerSlot& tracker) {
                    const Status built = build_settings_window(app);
                    if (built.failed()) throw std::runtime_error(built.error());
                    // Reached only once the window was built, so a failed opening is not tracked.
                    enqueue_tracking_event(tracker, "settings_opened");
                }),
        command("close_settings_window", Task, args(Application{}),
                [](fw::AppHandle& app) {
                    // With no settings window open the command simply ends, without an error.
                    if (auto window = app.window("settings")) window->close();
                }),
        command("open_user_guide_window", Task, args(Application{}),
                [](fw::AppHandle& app) {
                    const Status opened = open_user_guide(app);
                    if (opened.failed()) throw std::runtime_error(opened.error());
                }),
    };
}

}  // namespace larkspurnote
