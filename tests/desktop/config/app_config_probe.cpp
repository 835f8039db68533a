// Builds the application from its built-in configuration with test pages in place of the real ones, then checks
// from outside (xprop, xwininfo, desktop-file-validate) and from the pages what the configuration promises.
// Prints one line per check and ends with status 0 when all pass.
#include "app/app_context.hpp"

#include <fw/app.hpp>
#include <fw/runtime.hpp>

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every window loads this page. Each reports whether it may listen to events; `main` also exercises the asset
// protocol, a <video> seek over a file it served and the autostart commands.
constexpr std::string_view kProbePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"></head><body><script>
(async () => {
  const report = (what, result) => fw.invoke('probe_report', { what, result });
  try { await fw.invoke('plugin:event|listen', { event: 'probe', handler: 1 }); report('listen', 'ok'); }
  catch (e) { report('listen', String(e)); }
  if (fw.window.current.label !== 'main') return;

  try { report('version', await fw.app.getVersion()); } catch (e) { report('version', 'error: ' + e); }

  const paths = await fw.invoke('probe_paths');
  const status = async (url, init) => {
    try { const r = await fetch(url, init); return r.status; } catch (e) { return 'error: ' + e; }
  };
  const movie = fw.convertFileSrc(paths.movie);
  try {
    const r = await fetch(movie, { headers: { Range: 'bytes=100-199' } });
    const body = await r.arrayBuffer();
    report('range', { status: r.status, length: body.byteLength, contentRange: r.headers.get('Content-Range'),
                      type: r.headers.get('Content-Type') });
  } catch (e) { report('range', 'error: ' + e); }
  const home = paths.home;
  report('refused', {
    whole: await status(movie),
    videos: await status(fw.convertFileSrc(home + '/Videos/secret.webm')),
    dotdot: await status(fw.convertFileSrc(home + '/Movies/../Videos/secret.webm')),
    encoded: await status('asset://localhost/' + encodeURIComponent(home + '/Movies/') + '%2e%2e' +
                          encodeURIComponent('/Videos/secret.webm')),
    symlink: await status(fw.convertFileSrc(home + '/Movies/leak.webm')),
  });

  const video = document.createElement('video');
  video.muted = true;
  video.preload = 'auto';
  const once = (name) => new Promise((resolve, reject) => {
    video.addEventListener(name, resolve, { once: true });
    video.addEventListener('error', () => reject('media error ' + (video.error && video.error.code)), { once: true });
  });
  // The webview's media backend loads only http(s), file, data and blob sources, so local media reaches a
  // <video> as a blob read through the asset protocol.
  try {
    video.src = URL.createObjectURL(await (await fetch(movie)).blob());
    document.body.appendChild(video);
    await once('loadedmetadata');
    video.currentTime = 3;
    await once('seeked');
    report('video', { duration: video.duration, time: video.currentTime });
  } catch (e) { report('video', 'error: ' + e); }

  const autostart = {};
  try {
    await fw.invoke('plugin:autostart|enable');
    autostart.afterEnable = await fw.invoke('plugin:autostart|is_enabled');
    autostart.valid = await fw.invoke('probe_validate_autostart');
    await fw.invoke('plugin:autostart|disable');
    autostart.afterDisable = await fw.invoke('plugin:autostart|is_enabled');
  } catch (e) { autostart.error = String(e); }
  report('autostart', autostart);
})();
</script></body></html>
)HTML";

// Whether each declared window must carry the window manager's "above" state. The size of this map
// also sets how many pages have to report, so a label added here is waited for as well.
const std::map<std::string, bool> kDeclaredKeepAbove = {
    {"main", true},           {"screenshot-overlay", false},     {"scroll-capture-overlay", false},
    {"scroll-capture-controls", true}, {"recording-overlay", false}, {"recording-controls", true},
    {"translate-hud", true},  {"capture-frame-overlay", true},
};

// Raised by `check` and read once at the end, where anything but zero makes the exit status 1.
std::atomic<int> failures{0};

// Flushes after each line, so the results so far are kept if the process is killed or hangs later.
void check(bool ok, const std::string& what) {
    if (!ok) ++failures;
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
}

// Runs a program to its end and returns its standard output followed by its error output. `status`
// becomes 0 for a clean exit, 1 for any other end and -1 if the program could not be started;
// callers that pass none see only an empty string in that last case.
std::string run(const std::vector<std::string>& argv, int* status = nullptr) {
    std::vector<const char*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    // GLib expects a null-terminated array. The pointers borrow from `argv`, which outlives the
    // call.
    args.push_back(nullptr);
    g_autofree char* out = nullptr;
    g_autofree char* err = nullptr;
    int wait_status = 0;
    if (!g_spawn_sync(nullptr, const_cast<char**>(args.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                      &err, &wait_status, nullptr)) {
        if (status) *status = -1;
        return "";
    }
    if (status) *status = g_spawn_check_wait_status(wait_status, nullptr) ? 0 : 1;
    return std::string(out ? out : "") + (err ? err : "");
}

struct Fixture {
    // `movie` is built from `home`, so `home` has to stay declared first.
    fs::path home = g_get_home_dir();
    fs::path movie = home / "Movies/probe.webm";
};

// Lays out one movie inside `Movies` and two ways to reach outside it. Creating the symlink throws
// if it already exists, so the home directory must not hold one from an earlier run.
void make_files(const Fixture& f) {
    fs::create_directories(f.movie.parent_path());
    fs::create_directories(f.home / "Videos");
    int status = 0;
    // Four seconds at 10 frames a second with a key frame at most 10 frames apart, which leaves
    // the page room to seek to second 3.
    const auto out = run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=4:size=160x120:rate=10",
                          "-c:v", "libvpx", "-b:v", "100k", "-g", "10", f.movie.string()}, &status);
    if (status != 0) std::fprintf(stderr, "ffmpeg: %s\n", out.c_str());
    // A real copy of the movie, so a 403 for it comes from where it lies and not from a missing or
    // broken file.
    fs::copy_file(f.movie, f.home / "Videos/secret.webm", fs::copy_options::overwrite_existing);
    // The link's own path is inside `Movies` while its target is not; the page's `symlink` check
    // passes only if the target decides.
    fs::create_symlink(f.home / "Videos/secret.webm", f.home / "Movies/leak.webm");
}

// The X window of a framework window, found by the role the framework gives it (its label).
unsigned long xid_of(const std::string& label) {
    // GTK may be used only on the main thread, so the search runs there while the calling thread
    // waits. The result is 0 if no window has this role or the window has no X window yet.
    return fw::run_main_sync([&]() -> unsigned long {
        // Frees the list itself but not the windows, which belong to GTK.
        g_autoptr(GList) toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            auto* window = GTK_WINDOW(item->data);
            const char* role = gtk_window_get_role(window);
            GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
            if (role && label == role && gdk) return gdk_x11_window_get_xid(gdk);
        }
        return 0;
    });
}

// Polls until `done` holds or the time is up; for state that another process (the window manager) sets.
template <typename F>
bool wait_for(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    // The condition is tested before the clock, so it runs at least once, and a slow `done` can
    // carry the wait past the limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Shows each declared window in turn, reads its state from the X server and hides it again. Must
// not run on the main thread: it sleeps between looks while that thread has to go on serving the
// windows.
void check_declared_windows(fw::AppHandle& app) {
    for (const auto& [label, keep_above] : kDeclaredKeepAbove) {
        auto window = app.window(label);
        check(window != nullptr, "declared window exists: " + label);
        if (!window) continue;
        check(!window->is_visible(), "starts hidden: " + label);
        // A window without an X window cannot be mapped, so there is nothing to ask `xwininfo`
        // about.
        if (auto xid = xid_of(label)) {
            check(run({"xwininfo", "-id", std::to_string(xid)}).find("IsUnMapped") != std::string::npos,
                  "not mapped: " + label);
        }
        // The window manager states are set once it manages the window.
        window->show();
        // Kept outside the lambda so the checks after the wait read the same last output that
        // ended it.
        std::string props;
        const bool managed = wait_for([&] {
            // Looked up anew on each try, as the X window may come into being only after `show`.
            const auto xid = xid_of(label);
            props = xid ? run({"xprop", "-id", std::to_string(xid), "_NET_WM_STATE", "_MOTIF_WM_HINTS"}) : "";
            return props.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
        });
        check(managed, "skip-taskbar: " + label + (managed ? "" : " (" + props + ")"));
        // Compares both ways: a window declared without keep-above fails if the state is set.
        check((props.find("_NET_WM_STATE_ABOVE") != std::string::npos) == keep_above,
              fmt::format("keep-above {}: {}", keep_above, label));
        check(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0") != std::string::npos,
              "no decorations: " + label);
        window->hide();
    }
}

// Shared by the framework, which calls `answer`, and the checking thread, which waits for the
// pages' reports and then judges them. The handler keeps a reference to it, so it must outlive the
// application's run.
class Probe {
public:
    explicit Probe(Fixture fixture) : fixture_(std::move(fixture)) {}

    void answer(fw::InvokeCall call, fw::Responder responder) {
        // Null when the payload is not JSON, in which case a `probe_report` falls through to the
        // rejection below.
        const auto* args = std::get_if<nlohmann::ordered_json>(&call.payload);
        if (call.command == "probe_paths") {
            responder.resolve({{"movie", fixture_.movie.string()}, {"home", fixture_.home.string()}});
        } else if (call.command == "probe_validate_autostart") {
            // The page asks for this between enabling and disabling autostart, the only span in
            // which the entry is expected to exist.
            const auto entry = fs::path(g_get_user_config_dir()) / "autostart/Larkspurnote.desktop";
            int status = 0;
            const auto out = run({"desktop-file-validate", entry.string()}, &status);
            responder.resolve(status == 0 && fs::exists(entry) ? "valid" : "invalid: " + out);
        } else if (call.command == "probe_report" && args) {
            // Answered before it is recorded, because recording the last report can end the wait
            // and lead to the exit.
            responder.resolve(nullptr);
            // Converting to plain `json` sorts the keys, so the comparisons in `check_reports` do
            // not depend on the order the page used.
            record(call.window_label, args->value("what", ""), json(args->value("result", nlohmann::ordered_json())));
        } else {
            responder.reject(fmt::format("Command {} not found", call.command));
        }
    }

    // Waits for the reports of every window; false on time-out.
    bool wait_reports(std::size_t windows) {
        // `autostart` is the last report the main page sends and `video` the slow one before it.
        // The lock is released while waiting, which lets `record` store what comes in.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(120), [&] {
            return listen_.size() == windows && reports_.count("autostart") && reports_.count("video");
        });
    }

    // Also works after a time-out: `[]` yields null for a report that never came, and null fails
    // its comparison. A window that sent no listen report is not visited by the loop; the "every
    // window reported" check covers it.
    void check_reports() {
        std::lock_guard lock(mutex_);
        for (const auto& [label, result] : listen_) {
            // These two are the windows `main` creates at run time; their pages must be refused
            // event listening, the declared ones allowed.
            const bool granted = label != "keystroke-overlay" && label != "user-guide";
            check(result == (granted ? json("ok") : json("Command plugin:event|listen not allowed by ACL")),
                  fmt::format("plugin:event|listen from {}: {}", label, result.dump()));
        }
        check(reports_["version"] == "0.19.74", "version: " + reports_["version"].dump());
        // The range answer must name the full file size after the slash. Bytes 100-199 include
        // both ends, so the length is 100.
        const auto size = fs::file_size(fixture_.movie);
        const auto& range = reports_["range"];
        check(range == json{{"status", 206}, {"length", 100}, {"contentRange", fmt::format("bytes 100-199/{}", size)},
                            {"type", "video/webm"}},
              "range request: " + range.dump());
        const auto& refused = reports_["refused"];
        // The 200 for the movie itself shows that the protocol works, so the four 403 answers are
        // real refusals.
        check(refused == json{{"whole", 200}, {"videos", 403}, {"dotdot", 403}, {"encoded", 403}, {"symlink", 403}},
              "scope: " + refused.dump());
        const auto& video = reports_["video"];
        // `is_object` comes first because `value` throws on the error string or the null that a
        // failed run leaves. The limits give some slack around the 4 s clip and the seek to 3 s.
        check(video.is_object() && video.value("duration", 0.0) > 3.5 && video.value("time", 0.0) > 2.9,
              "video seeks: " + video.dump());
        const auto& autostart = reports_["autostart"];
        check(autostart == json{{"afterEnable", true}, {"valid", "valid"}, {"afterDisable", false}},
              "autostart: " + autostart.dump());
    }

    // Lists what did arrive, so the gaps show. Has to run before `check_reports`, whose lookups
    // add null entries for absent reports.
    void dump_missing() {
        std::lock_guard lock(mutex_);
        for (const auto& [label, result] : listen_) std::printf("listen report from %s\n", label.c_str());
        for (const auto& [what, result] : reports_) std::printf("report %s: %s\n", what.c_str(), result.dump().c_str());
    }

private:
    // Keeps the listen result of each window but other reports from `main` alone. A repeated
    // report replaces the earlier one.
    void record(const std::string& label, const std::string& what, json result) {
        {
            std::lock_guard lock(mutex_);
            if (what == "listen") {
                listen_[label] = std::move(result);
            } else if (label == "main") {
                reports_[what] = std::move(result);
            }
        }
        // Notifies after the inner block has released the lock, so the woken thread can take it at
        // once.
        changed_.notify_all();
    }

    Fixture fixture_;
    // Guards both maps below, which the framework's calls fill and the checking thread reads.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, json> listen_;
    std::map<std::string, json> reports_;
};

}  // namespace

int main() {
    Fixture fixture;
    // The pages fetch the movie as soon as they load, so the files have to exist before the
    // application runs.
    make_files(fixture);

    auto context = larkspurnote::build_app_context(larkspurnote::embedded_assets());
    context.framework.pages = [](std::string_view path) -> std::optional<fw::PageResource> {
        if (!path.ends_with(".html") && path != "/") return std::nullopt;
        return fw::PageResource{fw::Bytes(kProbePage.begin(), kProbePage.end()), "text/html", {}};
    };
    // The probe serves every page, so each declared window loads its own address, built or not.
    for (auto& window : context.framework.windows) {
        // Dereferenced without a test: each framework window needs a declared window with the same
        // label in the configuration.
        window.url = std::ranges::find(context.config.windows, window.label, &larkspurnote::DeclaredWindow::label)->url;
    }

    // Declared before the builder and the application, so it is destroyed after both and the
    // handler's reference stays valid.
    Probe probe(fixture);
    fw::AppBuilder builder;
    larkspurnote::configure_app_builder(builder, context);
    builder.service(larkspurnote::make_autostart_service(context.config));
    builder.invoke_handler([&probe](fw::InvokeCall call, fw::Responder responder) {
        probe.answer(std::move(call), std::move(responder));
    });
    // Only the framework part is moved out, and this comes last because the steps above still read
    // the whole context.
    auto app = builder.build(std::move(context.framework));

    app->run([&probe](fw::AppHandle& app, fw::RunEvent& event) {
        if (event.kind() != fw::RunEventKind::Ready) return;
        // Not in the configuration's list, so they are created here; `check_reports` names the
        // same two labels.
        for (const char* label : {"keystroke-overlay", "user-guide"}) {
            fw::WindowConfig config;
            config.label = label;
            config.url = fmt::format("/{}.html", label);
            config.visible = false;
            app.create_window(config);
        }
        // On a thread of its own because the checks block on the window manager and the pages,
        // both of which need the main loop running.
        std::thread([&app, &probe] {
            check_declared_windows(app);
            // Eight declared windows plus the two created above make ten listen reports.
            const bool reported = probe.wait_reports(kDeclaredKeepAbove.size() + 2);
            check(reported, "every window reported");
            if (!reported) probe.dump_missing();
            probe.check_reports();
            app.exit(failures == 0 ? 0 : 1);
        }).detach();
    });
}
