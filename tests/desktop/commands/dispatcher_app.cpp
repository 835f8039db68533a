// The application's dispatcher behind the framework's page bridge. The page runs on load: it calls an event-loop
// command, a task command, a command answering bytes, a call whose arguments do not decode, an unknown name and the
// application's own close_preview_window, then reports to `finish`, which checks the preview window is gone and
// ends the process with 0 when everything held.
#include "app/command_table.hpp"

#include <fw/app.hpp>
#include <fw/runtime.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

namespace {

using namespace larkspurnote;
using namespace larkspurnote::cmd;
using enum CommandMode;

// Holds nothing but a script tag, so loading it is what starts the checks; the address has to stay
// the `/page.js` key that `serve` answers.
constexpr std::string_view kIndex = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>dispatcher</title></head>
<body><script src="/page.js"></script></body></html>
)HTML";

// `outcome` turns a rejected call into plain data, so an expected error is compared like an answer
// and the later checks still run. `same` compares JSON text, which makes key order count: the C++
// side answers with `nlohmann::json`, whose keys come out sorted, so the wanted objects list
// `mainThread` before `sum` and `text`.
constexpr std::string_view kPageScript = R"JS(
const outcome = (promise) => promise.then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
(async () => {
  const checks = [];
  const check = (name, got, want) => checks.push({ name, pass: same(got, want), got });
  check('event loop', await outcome(fw.invoke('loop_echo', { text: 'hello', extra: 1 })),
        { ok: { mainThread: true, text: 'hello' } });
  check('task', await outcome(fw.invoke('task_sum', { a: 2, b: 40 })), { ok: { mainThread: false, sum: 42 } });
  const bytes = await outcome(fw.invoke('bytes_answer', {}));
  check('bytes', bytes.ok instanceof ArrayBuffer ? Array.from(new Uint8Array(bytes.ok)) : bytes, [1, 2, 3, 255]);
  check('decode error', await outcome(fw.invoke('task_sum', { a: 2.5, b: 1 })),
        { error: 'invalid args `a` for command `task_sum`: invalid type: floating point `2.5`, expected i64' });
  check('unknown', await outcome(fw.invoke('Task_sum', { a: 1, b: 1 })), { error: 'Command Task_sum not found' });
  check('close preview', await outcome(fw.invoke('close_preview_window')), { ok: null });
  await fw.invoke('finish', { report: JSON.stringify(checks) });
})();
)JS";

std::optional<fw::PageResource> serve(std::string_view path) {
    // `std::less<>` lets `find` take the `string_view` without building a string, and the stored
    // views point at data that lives as long as the program.
    static const std::map<std::string, std::pair<std::string_view, const char*>, std::less<>> pages = {
        {"/index.html", {kIndex, "text/html"}},
        {"/page.js", {kPageScript, "text/javascript"}},
        {"/blank.html", {"<!doctype html><title>preview</title>", "text/html"}},
    };
    auto found = pages.find(path);
    if (found == pages.end()) return std::nullopt;
    auto [text, type] = found->second;
    return fw::PageResource{fw::Bytes(text.begin(), text.end()), type, {}};
}

// Every check the page made passed, and the preview window it asked to close is gone.
int judge(fw::AppHandle& app, const std::string& report) {
    // A failed check is counted rather than ending the loop, so one run prints the outcome of each
    // check, with the answer received beside the failed ones.
    int failures = 0;
    for (const auto& check : nlohmann::json::parse(report)) {
        const bool pass = check.at("pass").get<bool>();
        std::printf("%s: %s %s\n", check.at("name").get<std::string>().c_str(), pass ? "ok" : "FAILED",
                    pass ? "" : check.at("got").dump().c_str());
        failures += pass ? 0 : 1;
    }
    // A window the application no longer knows and one it still knows but reports as dead both
    // count as closed.
    const auto preview = app.window("preview");
    const bool closed = !preview || !preview->is_alive();
    std::printf("preview closed: %s\n", closed ? "ok" : "FAILED");
    // The caller exits with the result right away, so the lines are pushed out first.
    std::fflush(stdout);
    return failures == 0 && closed ? 0 : 1;
}

}  // namespace

int main() {
    fw::Context context;
    context.package = {"Dispatcher Test", "1.0.0", "org.example.dispatchertest"};
    fw::WindowConfig main_window;
    main_window.label = "main";
    main_window.title = "dispatcher";
    context.windows.push_back(main_window);
    context.pages = serve;

    // The test commands are added to the application's own table, so `close_preview_window` is the
    // real command and not a copy made for the test.
    auto rows = application_commands();
    // The page also sends `extra: 1`, which is not declared here and must neither fail the call
    // nor appear in the answer.
    rows.push_back(command("loop_echo", EventLoop, args(Text("text")), [](const std::string& text) {
        return nlohmann::json{{"text", text}, {"mainThread", fw::on_main_thread()}};
    }));
    // Runs as a job of the pool handed to the dispatcher below, hence the `mainThread: false` the
    // page wants. `I64` has to refuse the page's 2.5 before this body is reached.
    rows.push_back(command("task_sum", Task, args(I64("a"), I64("b")), [](std::int64_t a, std::int64_t b) {
        return nlohmann::json{{"sum", a + b}, {"mainThread", fw::on_main_thread()}};
    }));
    // 255 is not valid as text in UTF-8, so the page sees these four values only if they travel as
    // raw bytes.
    rows.push_back(command("bytes_answer", Task, args(), [] { return fw::Bytes{1, 2, 3, 255}; }));
    rows.push_back(command("finish", EventLoop, args(Application{}, Text("report")),
                           [](fw::AppHandle& app, const std::string& report) { app.exit(judge(app, report)); }));
    auto dispatcher = std::make_shared<CommandDispatcher>(
        std::move(rows), [](std::function<void()> job) { fw::task_pool().post(std::move(job)); });

    auto app = fw::AppBuilder().invoke_handler(as_invoke_handler(dispatcher)).build(std::move(context));
    // The handle exists only once the application is built, and pages start calling commands once
    // it runs, so the binding belongs between the two.
    dispatcher->bind(app->handle());

    app->run([](fw::AppHandle& app, fw::RunEvent& event) {
        if (event.kind() != fw::RunEventKind::Ready) return;
        // Gives `close_preview_window` a window to close. It loads a blank page because the index
        // page would run the checks a second time.
        fw::WindowConfig preview;
        preview.label = "preview";
        preview.url = "blank.html";
        preview.visible = false;
        app.create_window(preview);
        // A page that never reports must not hold the test up until its time-out.
        fw::task_pool().post([&app] {
            // Status 2 keeps a silent page apart from the 1 that `judge` gives for failed checks.
            fw::sleep_for(std::chrono::seconds(60));
            std::printf("the page did not report\n");
            app.exit(2);
        });
    });
}
