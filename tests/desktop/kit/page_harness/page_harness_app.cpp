// The application's pages in the real engine without the application's back end: windows with their real labels,
// permission grants, content security policy, embedded pages and asset protocol, while every application command is
// answered from a scenario file and recorded. Started by WebKitWebDriver (see tests/desktop/kit/bridge_webdriver.py).
//
//   page_harness --scenario FILE [--size WxH] [--open LABEL]... [--show-panel]
//
// `--open` opens a window built on demand (`user-guide`, `settings`, `preview`, `screenshot-editor`,
// `video-preview`) the way the application builds it, or shows a declared capture window at the screen's corner:
// the full-screen ones (`screenshot-overlay`, whose page waits for the session start a check sends,
// `recording-overlay`, `scroll-capture-overlay`, `capture-frame-overlay`) at 800 x 600, the bars
// (`recording-controls`, `scroll-capture-controls`) at the size the application gives them, or all of them at
// `--size` (their windows cannot be resized from outside); `--show-panel` then shows the panel the way its hotkey
// does. Two commands exist only here: `harness_calls` answers every recorded call, and
// `harness_emit` ({"event", "payload", "target"?}) sends an event to one window or, without a target, to all. A document-start script keeps each page's
// policy violations and console warnings and errors in `window.__pageWatch`.
#include "app/app_context.hpp"
#include "capture/area_selection.hpp"
#include "capture/recording_control.hpp"
#include "capture/screen_recording.hpp"
#include "capture/scroll_capture.hpp"
#include "ui/windows.hpp"
#include "pages/assets.hpp"
#include "ui/panel_visibility.hpp"
#include "history/preview_window.hpp"
#include "capture/editor_window.hpp"
#include "scenario.hpp"

#include <fw/app.hpp>
#include <fw/runtime.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nlohmann::json;
using larkspurnote::harness::CallLog;
using larkspurnote::harness::Scenario;

constexpr std::string_view kWatchScript = R"JS((function () {
  'use strict';
  const watch = { violations: [], warnings: [] };
  Object.defineProperty(window, '__pageWatch', { value: watch });
  document.addEventListener('securitypolicyviolation', function (event) {
    watch.violations.push({
      directive: event.effectiveDirective || event.violatedDirective,
      blocked: event.blockedURI,
      sample: event.sample,
      source: event.sourceFile,
      line: event.lineNumber,
    });
  }, true);
  for (const level of ['warn', 'error']) {
    const original = console[level].bind(console);
    console[level] = function () {
      const text = Array.prototype.map.call(arguments, function (part) {
        return part instanceof Error ? part.name + ': ' + part.message : String(part);
      }).join(' ');
      watch.warnings.push({ level: level, text: text });
      return original.apply(null, arguments);
    };
  }
})();
)JS";

class PageWatch final : public fw::Service {
public:
    std::string name() const override { return "harness"; }
    std::string page_script() const override { return std::string(kWatchScript); }
};

struct Options {
    std::string scenario;
    std::vector<std::string> open;
    std::optional<fw::LogicalSize> size;
    bool show_panel = false;
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--scenario" && i + 1 < argc) {
            options.scenario = argv[++i];
        } else if (arg == "--open" && i + 1 < argc) {
            options.open.emplace_back(argv[++i]);
        } else if (arg == "--size" && i + 1 < argc) {
            double width = 0, height = 0;
            if (std::sscanf(argv[++i], "%lfx%lf", &width, &height) != 2 || width < 1 || height < 1) {
                throw std::runtime_error("--size needs WIDTHxHEIGHT");
            }
            options.size = fw::LogicalSize{width, height};
        } else if (arg == "--show-panel") {
            options.show_panel = true;
        } else if (arg != fw::kAutomationSwitch) {
            throw std::runtime_error("unknown argument " + std::string(arg));
        }
    }
    if (options.scenario.empty()) throw std::runtime_error("--scenario FILE is required");
    return options;
}

// The declared windows the harness shows. The full-screen ones are not full screen here: a check sees the image
// pixels per window pixel it chooses through the picture's size.
std::optional<fw::LogicalSize> declared_size(std::string_view label) {
    using namespace larkspurnote;
    static constexpr std::string_view kFullScreen[] = {kScreenshotOverlayLabel, kRecordingOverlayLabel,
                                                       kScrollOverlayLabel, kCaptureFrameLabel};
    if (std::ranges::find(kFullScreen, label) != std::end(kFullScreen)) return fw::LogicalSize{800, 600};
    if (label == kRecordingControlsLabel) return fw::LogicalSize{320, 100};
    if (label == kScrollControlsLabel) return fw::LogicalSize{300, 140};
    return std::nullopt;
}

void open_window(fw::AppHandle& app, const std::string& label, const std::optional<fw::LogicalSize>& size_asked) {
    auto opened = larkspurnote::Status::success();
    if (label == "user-guide") {
        opened = larkspurnote::open_user_guide(app);
    } else if (label == "settings") {
        opened = larkspurnote::build_settings_window(app);
    } else if (label == "preview") {
        // Where it opens without a panel on screen; the page reads its clip through `get_preview_clip`.
        app.create_window(larkspurnote::preview_window_config(larkspurnote::preview_position(std::nullopt)));
    } else if (label == larkspurnote::kVideoPreviewLabel) {
        // The page reads its recording through `get_video_path` and `read_recording_bytes`.
        app.create_window(larkspurnote::video_preview_config(larkspurnote::primary_monitor_logical_size(app)));
    } else if (const auto size = declared_size(label)) {
        const auto window = app.window(label);
        if (!window) throw std::runtime_error("the declared window " + label + " is missing");
        window->set_size(size_asked.value_or(*size));
        window->set_position({0, 0});
        window->show();
        window->set_focus();
    } else if (label == larkspurnote::kEditorLabel) {
        // The editor of a confirmed capture; the page reads its picture through `get_screenshot_path`.
        app.create_window(larkspurnote::editor_window_config("Screenshot Editor", larkspurnote::kCaptureEditorSize,
                                                             larkspurnote::primary_monitor_logical_size(app)));
    } else {
        opened = larkspurnote::Status::failure("the harness cannot open " + label);
    }
    if (opened.failed()) throw std::runtime_error("opening " + label + ": " + opened.error());
}

void answer_test_command(fw::AppHandle& app, const CallLog& log, const fw::InvokeCall& call,
                         const fw::Responder& responder) {
    if (call.command == "harness_calls") {
        responder.resolve(log.calls());
        return;
    }
    const auto* args = std::get_if<nlohmann::ordered_json>(&call.payload);
    if (args == nullptr || !args->is_object() || !args->contains("event") || !args->at("event").is_string()) {
        responder.reject("harness_emit needs {\"event\": name, \"payload\": value, \"target\": label?}");
        return;
    }
    const std::string event = args->at("event").get<std::string>();
    const auto payload = args->value("payload", nlohmann::ordered_json());
    if (args->contains("target")) {
        app.emit_to(args->at("target").get<std::string>(), event, payload);
    } else {
        app.emit(event, payload);
    }
    responder.resolve(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::optional<Scenario> scenario;
    try {
        options = parse_options(argc, argv);
        scenario = Scenario::load(options.scenario);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "page_harness: %s\n", error.what());
        return 2;
    }

    const larkspurnote::AppContext context = larkspurnote::build_app_context(larkspurnote::embedded_assets());
    CallLog log;
    fw::AppHandle* handle = nullptr;  // set before the loop runs, so before any call arrives
    fw::AppBuilder builder;
    larkspurnote::configure_app_builder(builder, context);
    builder.service(std::make_unique<PageWatch>())
        .setup([&options](fw::AppHandle& app) {
            for (const auto& label : options.open) open_window(app, label, options.size);
            if (options.show_panel) larkspurnote::show_main_window(app);
        })
        .invoke_handler([&](fw::InvokeCall call, fw::Responder responder) {
            if (call.command == "harness_calls" || call.command == "harness_emit") {
                answer_test_command(*handle, log, call, responder);
                return;
            }
            log.record(call);
            auto scripted = scenario->next(call.command);
            if (!scripted) {
                responder.reject("Command " + call.command + " not found");
            } else if (scripted->delay.count() == 0) {
                responder.answer(std::move(scripted->answer));
            } else {
                fw::task_pool().post([responder, scripted = std::move(*scripted)] {
                    fw::sleep_for(scripted.delay);
                    responder.answer(scripted.answer);
                });
            }
        });
    auto app = builder.build(context.framework);
    handle = &app->handle();
    // Closing a window leaves the harness running, as it does the application; WebDriver ends it.
    app->run([](fw::AppHandle&, fw::RunEvent& event) {
        if (event.kind() == fw::RunEventKind::ExitRequested && !event.exit_code()) event.prevent_exit();
    });
}
