#include "app/startup.hpp"

#include "account/start.hpp"
#include "app/app_context.hpp"
#include "app/command_table.hpp"
#include "app/hotkey_actions.hpp"
#include "base/i18n.hpp"
#include "capture/recording_control.hpp"
#include "capture/start.hpp"
#include "clipboard/watch_services.hpp"
#include "crash/fault_hook.hpp"
#include "crash/report.hpp"
#include "desktop/private_fs.hpp"
#include "desktop/process.hpp"
#include "diagnostics/crash_upload.hpp"
#include "diagnostics/upload.hpp"
#include "history/context_menu.hpp"
#include "history/images.hpp"
#include "history/preview_window.hpp"
#include "logging/logging.hpp"
#include "net/url_parts.hpp"
#include "pages/assets.hpp"
#include "settings/settings.hpp"
#include "store/schema.hpp"
#include "tracking/start.hpp"
#include "translate/start.hpp"
#include "ui/panel_visibility.hpp"
#include "ui/tray.hpp"
#include "ui/windows.hpp"
#include "updates/start.hpp"
#include "updates/updater_plugin.hpp"

#include <fw/deep_link.hpp>
#include <fw/global_shortcut.hpp>
#include <fw/log.hpp>
#include <fw/memory.hpp>
#include <fw/runtime.hpp>
#include <fw/save_dialog.hpp>
#include <fw/single_instance.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace larkspurnote {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAppStartupLog = "larkspurnote_lib";
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// What survives from `run` into the callbacks the framework holds.
struct Process {
    fw::DeepLinkService* deep_links = nullptr;  // owned by the application, which outlives every caller
    std::unique_ptr<fw::SingleInstance> single_instance;
};

Process& process() {
    static Process instance;
    return instance;
}

std::vector<std::string> command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

std::string executable_path() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

// The framework routes its own lines into the application's log.
void route_framework_log() {
    fw::set_log_sink([](fw::LogLevel level, std::string_view target, std::string_view message) {
        static constexpr LogLevel kLevels[] = {LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug,
                                               LogLevel::Trace};
        const auto ours = kLevels[static_cast<int>(level)];
        if (log_enabled(ours, target)) log_write(ours, target, std::string(message));
    });
}

// Builds the context on a thread with a large stack: the compiled-in tables are expanded there, off the main stack.
std::shared_ptr<AppContext> build_context_on_large_stack() {
    std::shared_ptr<AppContext> context;
    bool failed = false;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStack);
    struct Job {
        std::shared_ptr<AppContext>* out;
        bool* failed;
    } job{&context, &failed};
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* raw) -> void* {
            auto* job = static_cast<Job*>(raw);
            try {
                *job->out = std::make_shared<AppContext>(build_app_context(embedded_assets()));
            } catch (...) {
                *job->failed = true;
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) throw std::runtime_error("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (failed) {
        std::fputs("the generated application context panicked during creation\n", stderr);
        std::exit(101);
    }
    return context;
}

fs::path data_directory(const AppConfig& config) { return app_data_dir(config); }

fs::path log_directory(const AppConfig& config) { return data_directory(config) / "logs"; }

void start_logging(fw::AppHandle& app, const AppConfig& config) {
    fs::path folder = log_directory(config);
    try {
        auto guard = std::make_shared<LoggingGuard>(init_logging(folder, config.package.version));
        app.state().manage<LoggingGuard>(std::move(guard));
    } catch (const std::exception& error) {
        std::cerr << "[App] failed to init file logger: " << error.what() << '\n';
        return;
    }
    install_crash_panic_hook();
    route_framework_log();
    log_info(kAppStartupLog, "[App] Started v{} on {} {}, logs at {}", config.package.version, "linux", "x86_64",
             folder.string());
}

// Lets the desktop open links of our scheme with this program. Failing that only costs the browser sign-in.
void register_desktop_scheme_handler(const AppConfig& config) {
    const std::string exe = executable_path();
    if (exe.empty() || config.deep_link_schemes.empty()) return;
    if (!fw::register_scheme_handler(config.package.product_name, config.package.identifier + ".desktop", exe,
                                     config.deep_link_schemes)) {
        log_warn(kAppStartupLog, "[DeepLink] Could not register as the handler of {}://", config.deep_link_schemes.front());
    }
}

// What has to leave the process before it ends, or before an installed update takes its place: a running recorder
// (left running it would keep filling the disk, and its file would lack its index), the queued usage events and the
// log lines.
void release_before_exit(fw::AppHandle& app) {
    stop_recording_at_exit(app);
    flush_tracking_on_exit(app);
    flush_logs();
}

}  // namespace

void on_run_event(fw::AppHandle& app, fw::RunEvent& event) {
    switch (event.kind()) {
        case fw::RunEventKind::ExitRequested: {
            const bool prevent = !event.exit_code().has_value();
            log_info(kAppStartupLog, "[App] Exit requested (code: {}), prevented: {}",
                     event.exit_code() ? std::to_string(*event.exit_code()) : std::string("none"), prevent);
            if (prevent) event.prevent_exit();
            break;
        }
        case fw::RunEventKind::Ready:
            // Hand-overs wait until start-up is done: the settings window they open needs the whole application.
            if (process().single_instance) process().single_instance->serve(app, on_second_instance);
            break;
        case fw::RunEventKind::Exit: {
            log_info(kAppStartupLog, "[App] Shutting down cleanly");
            release_before_exit(app);
            break;
        }
        default:
            break;
    }
}

void on_second_instance(fw::AppHandle& app, std::vector<std::string> args, std::string) {
    if (auto* links = process().deep_links) links->handle_arguments(app, args);
    // Opening the window waits for the old one to close; that wait must not hold up the main loop.
    fw::spawn_named_thread("second-instance", [&app] { open_settings(app); }).detach();
}

void on_deep_link_open_url(fw::AppHandle& app, const nlohmann::ordered_json& payload) {
    if (!payload.is_array()) return;
    std::vector<std::string> urls;
    for (const auto& item : payload) {
        if (!item.is_string()) return;
        urls.push_back(item.get<std::string>());
    }
    std::string listed;
    for (const auto& url : urls) listed += (listed.empty() ? "" : ", ") + url_for_log(url);
    log_info(kAppStartupLog, "[DeepLink] Received {} url(s): [{}]", urls.size(), listed);
    if (urls.empty()) return;
    complete_sign_in(app, urls.front());
}

// Each heading names the area whose start step follows; where two areas' steps interleave, an area has one step
// under each of its headings.
void setup_app(fw::AppHandle& app, const VendorService& service) {
    const AppConfig config = builtin_app_config();

    // Logging, first, so that every later step can report; a failure only disables the log file.
    start_logging(app, config);

    // The data folder and the clip database in it (opened off the main thread), then the folder kept to its owner
    // and rid of the temporary files of writes a kill interrupted.
    const fs::path data_dir = data_directory(config);
    if (auto error = create_private_dir(data_dir)) {
        throw std::runtime_error(fmt::format("create data dir {}: {}", data_dir.string(), os_error_text(error)));
    }
    std::shared_ptr<Database> db;
    try {
        db = fw::spawn_blocking([file = data_dir / "larkspurnote.db"] { return init_database(file); }).get();
    } catch (const std::exception& error) {
        throw std::runtime_error(fmt::format("Failed to init database: {}", error.what()));
    }
    app.state().manage<Database>(db);
    harden_data_dir(data_dir);
    sweep_private_write_leftovers(data_dir);

    // Settings.
    auto settings = std::make_shared<SettingsState>(load_settings(data_dir), data_dir);
    const Settings loaded = settings->snapshot();
    app.state().manage<SettingsState>(settings);

    // The vendor's service as every client reaches it; the account: the saved login and the sync service's address.
    app.state().manage<VendorService>(std::make_shared<VendorService>(service));
    const auto auth = start_account(app, data_dir, service);

    // Diagnostics: where the upload finds the logs it sends.
    app.state().manage<DiagnosticsSources>(
        std::make_shared<DiagnosticsSources>(system_diagnostics_sources(log_directory(config))));

    // Translation: the proxy's client, the focused-window queries and the request sequence.
    start_translate(app, service);

    // Usage tracking, reading the session's token from the account.
    const auto tracker = start_tracking(app, service, auth);

    // Deep links.
    app.listen(std::string(fw::kDeepLinkEvent),
               [&app](const fw::Event& event) { on_deep_link_open_url(app, event.payload); });
    register_desktop_scheme_handler(config);

    // Background tasks: the launch event (tracking), the crash reports of earlier runs (diagnostics), the saved
    // login's validation (account).
    fw::spawn([tracker] { track_app_launched(*tracker); });
    fw::spawn([tracker] { upload_crash_reports(*tracker); });
    check_saved_session(app, auth, tracker, service);

    // Capture: the screenshot state, and the screenshots an earlier run left behind.
    start_capture(app, data_dir);

    // History: the clip images an earlier run left behind.
    ClipImageFiles([data_dir] { return data_dir; }).cleanup_clip_image_files();

    // Capture: the overlay windows, then the recording, video-preview and scrolling-capture states.
    prepare_overlay_windows(app);
    register_capture_states(app);

    // History: the clip preview's state.
    app.state().manage<PreviewState>(std::make_shared<PreviewState>());

    // Updates: the updater's states and its schedule.
    start_updates(app, [&app] { release_before_exit(app); });

    // The tray, showing the updater's status and offering its restart.
    build_tray(app, data_dir / "tray-icons", tray_updater(app));

    // The panel window: hidden when it loses the focus (ui), its clip context menu's choices passed on (history).
    if (app.window(kPanelLabel)) {
        spawn_main_blur_watcher(app);
        on_panel_menu_event(app);
    }

    // Account: each panel show starts one sync pass.
    sync_on_each_panel_show(app);

    // The settings window shortly after start, unless the app lives in the tray only.
    if (!loaded.tray_only) {
        fw::spawn_named_thread("settings-open", [&app] { open_settings_after_start(app); }).detach();
    }

    // Clipboard history.
    start_clipboard_watcher(app, clipboard_watch_services(db, settings, tracker));

    // Global hotkeys, on Wayland through the portal as well.
    start_hotkeys(app, loaded);
}

int run(std::optional<std::string> service_origin) {
    fw::give_back_large_blocks();
    ignore_broken_pipe_signal();
    (void)os_build_text();

    const AppConfig config = builtin_app_config();
    const auto args = command_line();

    fw::SingleInstance::Outcome outcome{};
    auto single_instance = fw::SingleInstance::claim(config.package.identifier, args, outcome);
    if (outcome == fw::SingleInstance::Outcome::HandedOver) return 0;
    if (outcome == fw::SingleInstance::Outcome::Unanswered) {
        std::fputs("[App] Larkspurnote is already running but did not answer; this start ends\n", stderr);
        return 1;
    }
    process().single_instance = std::move(single_instance);

    auto context = build_context_on_large_stack();

    fw::AppBuilder builder;
    configure_app_builder(builder, *context);
    // Services in their fixed order; the ones this build does not have yet are left out rather than faked.
    builder.service(std::make_unique<fw::GlobalShortcutService>());
    builder.service(make_autostart_service(config));
    auto deep_links = std::make_unique<fw::DeepLinkService>(config.deep_link_schemes);
    process().deep_links = deep_links.get();
    builder.service(std::move(deep_links));
    builder.service(make_updater_service(config, args, executable_path()));
    builder.service(std::make_unique<fw::SaveDialogService>());
    VendorService service = vendor_service(config, std::getenv(kApiBaseVariable.data()));
    if (service_origin) {
        // As in the shipped program, the sync base follows LARKSPURNOTE_API_BASE when that is set.
        if (service.api_base == service.origin) service.api_base = *service_origin;
        service.origin = *service_origin;
    }
    builder.setup([service](fw::AppHandle& app) { setup_app(app, service); });

    // The dispatcher reads the shared objects of the built application, so it is bound once that exists.
    auto dispatcher = make_command_dispatcher();
    builder.invoke_handler(as_invoke_handler(dispatcher));

    std::unique_ptr<fw::App> app;
    try {
        app = builder.build(std::move(context->framework));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error while building Larkspurnote: %s\n", error.what());
        return 101;
    }
    fw::AppHandle& handle = app->handle();
    dispatcher->bind(handle);

    // A link the program was started with is handled once the start-up has registered its listener.
    fw::post_main([&handle, args] {
        if (auto* links = process().deep_links) links->handle_arguments(handle, args);
    });
    app->run(on_run_event);  // the process ends inside the event loop
    __builtin_unreachable();
}

}  // namespace larkspurnote
