// A small application on the framework for the desktop tests. Its page invokes an event-loop command and a task
// command, receives a bytes answer and an event, and holds a subframe whose call must be refused.
//   bridge_app               the page road (driven through WebKitWebDriver with the automation switch)
//   bridge_app --exit-check  closes its only window (exit request without a code: refused), then exit(0)
//   bridge_app --windows-check  creates a configured window and a hidden one, drives them and prints what it saw
#include <fw/app.hpp>
#include <fw/runtime.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace {

// The listener sits in the head so that it exists before the iframe is parsed: the frame may
// answer long before the button is clicked, and the promise keeps that answer until the page
// script awaits it. Messages from another origin are ignored. The page script comes last in the
// body because it looks up the button as soon as it runs.
constexpr std::string_view kIndex = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge</title>
<script>
window.frameResult = new Promise(function (resolve) {
  window.addEventListener('message', function (e) { if (e.origin === location.origin) resolve(e.data); });
});
</script></head>
<body>
<button id="run">run</button>
<pre id="loop"></pre><pre id="task"></pre><pre id="bytes"></pre><pre id="missing"></pre><pre id="event"></pre>
<pre id="frame"></pre><pre id="done"></pre>
<iframe src="/frame.html"></iframe>
<script src="/page.js"></script>
</body></html>
)HTML";

// One click runs the calls in sequence and resolves `window.testResult` with one `id=text` line
// per element. The listener is awaited before `emit_tick`, otherwise the event could pass unheard.
// The unknown command has its own try block because its rejection is expected; any other failure
// skips the remaining steps and lands in `done`, which reads `yes` only if nothing was written
// there.
constexpr std::string_view kPageScript = R"JS(
const show = (id, value) => { document.getElementById(id).textContent = value; };
let finish;
window.testResult = new Promise((resolve) => { finish = resolve; });
document.getElementById('run').addEventListener('click', async () => {
  try {
    let gotTick;
    const tick = new Promise((resolve) => { gotTick = resolve; });
    await fw.listen('tick', (e) => gotTick(e.payload));
    show('loop', JSON.stringify(await fw.invoke('loop_echo', { text: 'hello' })));
    show('task', JSON.stringify(await fw.invoke('task_sum', { a: 2, b: 40 })));
    const buffer = await fw.invoke('bytes_answer', new Uint8Array([1, 2, 3, 255]));
    show('bytes', (buffer instanceof ArrayBuffer) + ':' + Array.from(new Uint8Array(buffer)).join(','));
    try { await fw.invoke('no_such_command'); } catch (e) { show('missing', String(e)); }
    await fw.invoke('emit_tick');
    show('event', JSON.stringify(await tick));
    show('frame', await window.frameResult);
  } catch (e) {
    show('done', 'error: ' + e);
  }
  if (!document.getElementById('done').textContent) show('done', 'yes');
  finish(['loop', 'task', 'bytes', 'missing', 'event', 'frame', 'done']
    .map((id) => id + '=' + document.getElementById(id).textContent).join('\n'));
});
)JS";

// Both outcomes are posted to the parent, so its promise settles either way and the `frame` line
// tells which one happened.
constexpr std::string_view kFrame = R"HTML(<!doctype html>
<html><body><script>
fw.invoke('loop_echo', { text: 'from the frame' }).then(
  () => parent.postMessage('accepted', '*'),
  (e) => parent.postMessage('refused: ' + e, '*'));
</script></body></html>
)HTML";

// Pages of the windows check: each reports that it loaded, hidden or not.
constexpr std::string_view kLoadedPage = R"HTML(<!doctype html>
<html><body><script>fw.invoke('page_loaded', { label: fw.window.current.label });</script></body></html>
)HTML";

// Looks up the exact path, leading slash included, and answers an unknown one with nullopt. The
// transparent `std::less<>` lets a string_view be searched for without building a string first.
std::optional<fw::PageResource> serve(std::string_view path) {
    static const std::map<std::string, std::pair<std::string_view, const char*>, std::less<>> pages = {
        {"/", {kIndex, "text/html"}},
        {"/index.html", {kIndex, "text/html"}},
        {"/page.js", {kPageScript, "text/javascript"}},
        {"/frame.html", {kFrame, "text/html"}},
        {"/loaded.html", {kLoadedPage, "text/html"}},
    };
    auto found = pages.find(path);
    if (found == pages.end()) return std::nullopt;
    auto [text, type] = found->second;
    return fw::PageResource{fw::Bytes(text.begin(), text.end()), type, {}};
}

void report(std::string_view line);
// Declared ahead because answer_call uses it before its definition.
void on_page_loaded(fw::AppHandle& app, const std::string& label);

// Settles the responder exactly once on each branch; an unknown name is rejected with text such as
// "Command no_such_command not found". The `mainThread` values let the page compare a command
// answered inside the handler with one answered from a spawned task.
void answer_call(fw::AppHandle& app, fw::InvokeCall call, fw::Responder responder) {
    // Null when the payload is not JSON, as with the byte array of `bytes_answer`. Only the
    // `loop_echo` and `task_sum` branches dereference it, so their callers must send a JSON
    // object.
    const auto* args = std::get_if<nlohmann::ordered_json>(&call.payload);
    if (call.command == "loop_echo") {
        responder.resolve({{"text", args->value("text", "")}, {"mainThread", fw::on_main_thread()}});
    } else if (call.command == "task_sum") {
        // The numbers are copied out before the task starts, since `args` points into `call`,
        // which is gone once this function returns. The page's 2 and 40 give a sum of 42.
        fw::spawn([responder, a = args->value("a", 0), b = args->value("b", 0)] {
            responder.resolve({{"sum", a + b}, {"mainThread", fw::on_main_thread()}});
        });
    } else if (call.command == "bytes_answer") {
        // Throws if the payload is not bytes. The page's 1,2,3,255 comes back as 255,3,2,1, so the
        // reversal shows that the data made the round trip.
        auto bytes = std::get<fw::Bytes>(call.payload);
        std::reverse(bytes.begin(), bytes.end());
        responder.resolve_bytes(std::move(bytes));
    } else if (call.command == "emit_tick") {
        // The text holds a quote, a closing script tag and a template placeholder, which would
        // break a script if they were inserted unescaped.
        app.emit("tick", {{"n", 1}, {"text", "quote \" and </script> and ${x}"}});
        responder.resolve(nullptr);
    } else if (call.command == "page_loaded") {
        // The page gets its answer before the window steps below begin.
        responder.resolve(nullptr);
        on_page_loaded(app, call.window_label);
    } else {
        responder.reject(fmt::format("Command {} not found", call.command));
    }
}

void report(std::string_view line) {
    // A string_view need not end in a null byte, so its length is passed as the precision. The
    // flush matters when stdout is a pipe, where lines would otherwise wait in the buffer.
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
}

// The windows check: once the created window and the hidden one have both loaded their pages, print the
// created window's state, hide and show it, focus it, close the hidden one, then say so.
void on_page_loaded(fw::AppHandle& app, const std::string& label) {
    // Static, so labels add up across calls. The windows may load in either order: the first of
    // the two returns early below, the second goes on.
    static std::set<std::string> loaded;
    loaded.insert(label);
    report(fmt::format("page loaded {}", label));
    if (!loaded.contains("probe") || !loaded.contains("quiet")) return;
    auto probe = app.window("probe");
    auto quiet = app.window("quiet");
    auto monitor = app.primary_monitor();
    report(fmt::format("monitor {}x{} at {},{} scale {}", monitor->size.width, monitor->size.height,
                       monitor->position.x, monitor->position.y, monitor->scale_factor));
    report(fmt::format("quiet visible={}", quiet->is_visible()));
    probe->hide();
    report(fmt::format("probe hidden visible={}", probe->is_visible()));
    probe->show();
    report(fmt::format("probe shown visible={}", probe->is_visible()));
    auto size = probe->inner_size();
    report(fmt::format("probe inner {}x{} title {}", size.width, size.height, probe->title()));
    // Closing finishes through this event, so the last line of the check is printed here and not
    // after the close call.
    quiet->on_window_event([&app](const fw::WindowEvent& event) {
        if (event.kind != fw::WindowEventKind::Destroyed) return;
        report(fmt::format("destroyed {} alive={}", event.label, app.window(event.label) != nullptr));
        report("windows-ready");
    });
    // The pointer is captured by copy because the handler runs after this function has returned.
    probe->on_window_event([quiet](const fw::WindowEvent& event) {
        if (event.kind != fw::WindowEventKind::Focused) return;
        report(fmt::format("focused {}", event.label));
        quiet->close();
    });
    // Comes last because the focus event drives the rest: focused, then close, then destroyed.
    // Both handlers must be in place by then.
    probe->set_focus();
}

}  // namespace

int main(int argc, char** argv) {
    // Any other first argument, or none, leaves both flags false and gives the plain page run.
    std::string_view mode = argc > 1 ? argv[1] : "";
    bool exit_check = mode == "--exit-check";
    bool windows_check = mode == "--windows-check";

    fw::Context context;
    context.package = {"Bridge Test", "1.2.3", "org.example.bridgetest"};
    fw::WindowConfig main_window;
    main_window.label = "main";
    main_window.title = "bridge";
    main_window.inner_size = {640, 480};
    main_window.visible = true;
    context.windows.push_back(main_window);
    if (windows_check) {
        fw::WindowConfig quiet;
        quiet.label = "quiet";
        quiet.url = "/loaded.html";
        quiet.visible = false;
        context.windows.push_back(quiet);
    }
    context.pages = serve;
    // The command name is ignored; the caller's origin alone decides.
    context.permission_check = [](std::string_view, const fw::CommandCaller& caller) {
        return caller.origin.local ? fw::AclDecision{} : fw::AclDecision{{}, "remote"};
    };

    fw::AppHandle* handle = nullptr;  // set before the loop runs, so before any call arrives
    // The handler captures `handle` by reference because it is still null here and is filled in
    // only after build returns.
    auto app = fw::AppBuilder()
                   .invoke_handler([&handle](fw::InvokeCall call, fw::Responder responder) {
                       answer_call(*handle, std::move(call), std::move(responder));
                   })
                   .build(std::move(context));
    handle = &app->handle();

    app->run([exit_check, windows_check](fw::AppHandle& app, fw::RunEvent& event) {
        switch (event.kind()) {
            case fw::RunEventKind::Ready:
                report("ready");
                // The check continues in the ExitRequested case below.
                if (exit_check) app.window("main")->close();
                if (windows_check) {
                    // Created from the running loop, unlike `quiet`, which is part of the context.
                    // on_page_loaded later reads back the inner size and title set here.
                    fw::WindowConfig probe;
                    probe.label = "probe";
                    probe.url = "loaded.html";
                    probe.title = "probe";
                    probe.inner_size = {300, 200};
                    probe.position = fw::LogicalPosition{50, 60};
                    probe.decorations = false;
                    probe.resizable = false;
                    probe.always_on_top = true;
                    probe.skip_taskbar = true;
                    app.create_window(probe);
                }
                break;
            case fw::RunEventKind::ExitRequested: {
                auto code = event.exit_code();
                // Tests whether a code is present, not its value, so a request with code 0 goes
                // through. It precedes the report so that the printed `prevented` includes this
                // refusal.
                if (!code) event.prevent_exit();
                report(fmt::format("exit requested code={} prevented={}", code ? std::to_string(*code) : "none",
                                   event.exit_prevented()));
                if (!code && exit_check) app.exit(0);
                break;
            }
            case fw::RunEventKind::Exit:
                report("exit");
                break;
        }
    });
}
