// Clipboard capture on a real X display, beside another clipboard manager (CopyQ) on the same desktop in the same
// run, one after the other so neither loads the machine while the other is measured. Every copy is made by xclip:
// - rapid copies: texts copied 50 ms apart, how many each side stored;
// - text copy -> stored row, p50 and p95;
// - 1920x1080 and 3840x2160 PNG copies -> stored row, p50 and p95, and how many were stored intact (the stored PNG
//   read back, with sqlite3 for ours and CopyQ's own reader for it, and compared to the copied file pixel by pixel
//   with `compare -metric AE`);
// - CPU while a 4K image stays on the clipboard and nothing changes;
// - peak resident memory over the whole run.
// Our watcher runs as in the application: its own thread woken by owner changes, the toolkit loop on the main
// thread, stores on the task pool.
// CopyQ stores a large image only after reading it again until it has stayed the same for a while (several seconds
// of its own PNG conversions for a 4K picture on a loaded machine); it is given two minutes an image, and its count
// (`copyq count`) is polled, so its latencies include that poll.
// Usage: tests/desktop/kit/with-desktop build/bench/capture_bench [rapid copies] [text copies] [images a size]
//        [idle seconds] [ours]   (defaults 50 20 10 60; needs xclip, sqlite3, imagemagick and copyq)
//        "ours" measures our side alone, for pairing two builds of ours run after run.
#include "clipboard/capture_store.hpp"
#include "clipboard/watcher.hpp"
#include "store/schema.hpp"
#include "base/image_codec.hpp"
#include "logging/logging.hpp"
#include "desktop/process.hpp"

#include <fw/memory.hpp>
#include <fw/runtime.hpp>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace larkspurnote;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct BenchPlan {
    int rapid_copies = 50;
    std::chrono::milliseconds rapid_spacing{50};
    int text_copies = 20;
    int images_a_size = 10;
    std::chrono::seconds idle{60};
    bool beside_copyq = true;
};

struct ImageSize {
    std::uint32_t width;
    std::uint32_t height;
};
constexpr ImageSize kImageSizes[] = {{1920, 1080}, {3840, 2160}};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One line of a /proc/<pid>/status file in MiB.
double status_mib(const std::string& pid, std::string_view field) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
        }
    }
    return 0;
}

void reset_peak(const std::string& pid) { std::ofstream("/proc/" + pid + "/clear_refs") << "5"; }

// User and system CPU seconds of one process, from /proc/<pid>/stat.
double cpu_seconds_of(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);
        if (i == 15) break;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A photo-like image: smooth gradients with noise, so the PNG is large and does not compress away. `mark` makes
// each copy a change of its own.
Bytes photo_like_png(ImageSize size, std::uint32_t mark) {
    std::mt19937 random(mark);
    Bytes rgba(static_cast<std::size_t>(size.width) * size.height * 4);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            auto* pixel = &rgba[(static_cast<std::size_t>(y) * size.width + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(x * 255 / size.width + random() % 24);
            pixel[1] = static_cast<std::uint8_t>(y * 255 / size.height + random() % 24);
            pixel[2] = static_cast<std::uint8_t>((x + y + mark) % 256);
            pixel[3] = 255;
        }
    }
    return encode_png(size.width, size.height, rgba, PngEffort::Fast).value();
}

struct CopiedImage {
    ImageSize size;
    fs::path file;
};

// A clipboard manager as the bench sees it from outside.
class Manager {
public:
    virtual ~Manager() = default;
    virtual std::string name() const = 0;
    // Items stored so far.
    virtual std::uint64_t count() = 0;
    // Waits for a count beyond `seen`; false when none came in time.
    virtual bool wait_beyond(std::uint64_t seen, std::chrono::seconds limit) = 0;
    // Writes the newest item's PNG to `to`; false when there is none.
    virtual bool save_newest_png(const fs::path& to) = 0;
    // The processes that do its work.
    virtual std::vector<std::string> pids() = 0;
    virtual std::chrono::seconds image_patience() const { return 60s; }
    // Where the time of the last stored copy went, each stage from `start`: the display reporting the new owner,
    // the watcher handing the capture to storage, the row stored. None for a manager seen only from outside.
    virtual std::optional<std::array<double, 3>> stages_since(Clock::time_point start) {
        (void)start;
        return std::nullopt;
    }
};

// Our watcher and store, as the application runs them, in this process.
class Larkspurnote final : public Manager {
public:
    explicit Larkspurnote(const fs::path& folder)
        : db_path_(folder / "bench.db"),
          db_(init_database(db_path_)),
          store_{*db_,
                 [](std::string_view, const nlohmann::ordered_json&) {},
                 [] { return false; },
                 [] { return std::uint64_t{1000}; },
                 {},
                 [](std::string_view, nlohmann::json) {},
                 tombstone_purge_gate()},
          clipboard_(open_system_clipboard()),
          reader_{*clipboard_, system_process_runner(),
                  [](const ClipboardImage& image) {
                      return encode_png(image.width, image.height, image.rgba, PngEffort::Fast);
                  }},
          watcher_{reader_,
                   own_clipboard_writes(),
                   capture_suppression(),
                   [] { return std::optional<std::string>(); },
                   [](std::string_view) { return false; },
                   [this](NewClip clip) {
                       {
                           std::lock_guard lock(mutex_);
                           ++in_flight_;
                           handed_at_ = Clock::now();
                       }
                       fw::task_pool().post([this, clip = std::move(clip)]() mutable {
                           store_captured_clip(store_, std::move(clip));
                           stored();
                       });
                   }} {
        reader_.owner_changes = std::make_shared<OwnerChanges>();
        // The bench's own look at the owner changes, to tell the display's part of a copy's time from ours.
        fw::post_main([this] {
            const auto noted = +[](GtkClipboard*, GdkEvent*, gpointer self) {
                auto& ours = *static_cast<Larkspurnote*>(self);
                std::lock_guard lock(ours.mutex_);
                ours.owner_changed_at_ = Clock::now();
            };
            owner_change_handler_ = g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change",
                                                     G_CALLBACK(noted), this);
        });
        listen_for_clipboard_owner_changes(reader_.owner_changes);
        rounds_ = std::thread([this] {
            while (watching_) wait_for_next_round(watcher_, watch_clipboard_once(watcher_));
        });
    }
    ~Larkspurnote() override {
        std::promise<void> disconnected;
        fw::post_main([&] {
            g_signal_handler_disconnect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), owner_change_handler_);
            disconnected.set_value();
        });
        disconnected.get_future().wait();
        watching_ = false;
        reader_.owner_changes->note_change();
        rounds_.join();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return in_flight_ == 0; });
    }

    std::string name() const override { return "Larkspurnote"; }
    std::uint64_t count() override {
        std::lock_guard lock(mutex_);
        return count_;
    }
    bool wait_beyond(std::uint64_t seen, std::chrono::seconds limit) override {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ > seen; });
    }
    bool save_newest_png(const fs::path& to) override {
        const auto sql = fmt::format("SELECT writefile('{}', image_data) FROM clips ORDER BY id DESC LIMIT 1",
                                     to.string());
        return system_process_runner().run_silent({"sqlite3", db_path_.string(), sql}, 60s).succeeded() &&
               fs::exists(to);
    }
    std::vector<std::string> pids() override { return {std::to_string(::getpid())}; }
    std::optional<std::array<double, 3>> stages_since(Clock::time_point start) override {
        std::lock_guard lock(mutex_);
        const auto ms = [&](Clock::time_point at) {
            return std::chrono::duration<double, std::milli>(at - start).count();
        };
        return std::array<double, 3>{ms(owner_changed_at_), ms(handed_at_), ms(stored_at_)};
    }

private:
    void stored() {
        std::lock_guard lock(mutex_);
        stored_at_ = Clock::now();
        ++count_;
        --in_flight_;
        changed_.notify_all();
    }

    fs::path db_path_;
    std::shared_ptr<Database> db_;
    CaptureStore store_;
    std::unique_ptr<ClipboardAccess> clipboard_;
    WatcherState reader_;
    ClipboardWatcher watcher_;
    std::atomic<bool> watching_{true};
    std::thread rounds_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
    int in_flight_ = 0;
    gulong owner_change_handler_ = 0;  // used on the main thread only
    Clock::time_point owner_changed_at_{};
    Clock::time_point handed_at_{};
    Clock::time_point stored_at_{};
};

// CopyQ's server in a session and settings folder of the bench's own, read through its command line.
class CopyQ final : public Manager {
public:
    // COPYQ_SETTINGS_PATH must name a folder of the bench's own (main sets it), or the user's history is used.
    CopyQ() : session_(fmt::format("lkbench{}", ::getpid())) {
        GError* error = nullptr;
        server_ = g_subprocess_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
            &error, "copyq", "-s", session_.c_str(), nullptr);
        if (!server_) throw std::runtime_error(fmt::format("copyq did not start: {}", error->message));
        for (int i = 0; i < 300; ++i) {
            if (cli({"count"})) return;
            std::this_thread::sleep_for(100ms);
        }
        throw std::runtime_error("the copyq server did not answer");
    }
    ~CopyQ() override {
        cli({"exit"});
        g_subprocess_wait(server_, nullptr, nullptr);
        g_object_unref(server_);
    }

    std::string name() const override { return "CopyQ"; }
    std::uint64_t count() override {
        auto answer = cli({"count"});
        try {
            return answer ? std::stoull(*answer) : 0;
        } catch (const std::exception&) {
            return 0;
        }
    }
    bool wait_beyond(std::uint64_t seen, std::chrono::seconds limit) override {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (count() > seen) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool save_newest_png(const fs::path& to) override {
        auto png = cli({"read", "image/png", "0"});
        if (!png || png->empty()) return false;
        std::ofstream(to, std::ios::binary) << *png;
        return true;
    }
    // The server and what it started (its clipboard monitor).
    std::vector<std::string> pids() override {
        std::vector<std::string> found{g_subprocess_get_identifier(server_)};
        for (std::size_t i = 0; i < found.size(); ++i) {
            for (const auto& entry : fs::directory_iterator("/proc")) {
                const auto pid = entry.path().filename().string();
                if (!std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
                std::ifstream stat(entry.path() / "stat");
                std::string line;
                std::getline(stat, line);
                const auto close = line.rfind(')');
                if (close == std::string::npos) continue;
                std::istringstream fields(line.substr(close + 2));
                std::string state, parent;
                fields >> state >> parent;
                if (parent == found[i]) found.push_back(pid);
            }
        }
        return found;
    }
    std::chrono::seconds image_patience() const override { return 120s; }

private:
    std::optional<std::string> cli(std::vector<std::string> command) {
        Argv argv{"copyq", "-s", session_};
        argv.insert(argv.end(), command.begin(), command.end());
        auto result = system_process_runner().capture_output(argv, 60s, 200 * 1024 * 1024);
        if (!result.succeeded()) return std::nullopt;
        return std::move(result.output);
    }

    std::string session_;
    GSubprocess* server_ = nullptr;
};

struct Percentiles {
    std::vector<double> ms;
    std::string text() {
        if (ms.empty()) return "none stored";
        std::sort(ms.begin(), ms.end());
        const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
        return fmt::format("p50 {:.0f} ms, p95 {:.0f} ms", at(0.5), at(0.95));
    }
};

struct Figures {
    std::string rapid;
    std::string text;
    std::vector<std::string> images;  // one a size
    std::string idle_cpu;
    std::string peak;
    std::string text_stages;  // where the text copies' time went, when the manager tells
};

bool report_copy(const ProcessResult& copied) {
    if (!copied.succeeded()) fmt::print(stderr, "xclip failed: {}\n", copied.describe());
    return copied.succeeded();
}

bool copy_text(std::string_view text) {
    return report_copy(system_process_runner().feed_input({"xclip", "-selection", "clipboard", "-i"}, text, 30s));
}

// xclip reads the file itself: the bytes never pass through this process, whose memory is measured.
bool copy_png_file(const fs::path& file) {
    return report_copy(system_process_runner().run_silent(
        {"xclip", "-selection", "clipboard", "-target", "image/png", "-i", file.string()}, 60s));
}

bool same_pixels(const fs::path& a, const fs::path& b) {
    const auto result =
        system_process_runner().capture_output({"compare", "-metric", "AE", a.string(), b.string(), "null:"}, 120s,
                                               kUnlimitedOutput);
    // compare writes the metric to standard error, which the runner discards; its exit status says it: 0 when equal.
    return result.succeeded();
}

Figures measure(Manager& manager, const BenchPlan& plan, const std::vector<CopiedImage>& images,
                const fs::path& folder) {
    Figures figures;
    const auto pids = manager.pids();
    for (const auto& pid : pids) reset_peak(pid);
    const std::string tag = fmt::format("{}-{}", manager.name(), ::getpid());

    // Rapid copies, then a pause for the last ones to land.
    const auto before_rapid = manager.count();
    for (int i = 0; i < plan.rapid_copies; ++i) {
        const auto start = Clock::now();
        copy_text(fmt::format("rapid copy {} {}", i, tag));
        std::this_thread::sleep_until(start + plan.rapid_spacing);
    }
    std::this_thread::sleep_for(5s);
    figures.rapid = fmt::format("{}/{}", manager.count() - before_rapid, plan.rapid_copies);

    Percentiles texts;
    std::array<Percentiles, 3> stages;
    for (int i = 0; i < plan.text_copies; ++i) {
        const auto seen = manager.count();
        const auto start = Clock::now();
        if (!copy_text(fmt::format("benchmark text number {} {}", i, tag))) continue;
        if (manager.wait_beyond(seen, 30s)) {
            texts.ms.push_back(ms_since(start));
            if (auto at = manager.stages_since(start)) {
                for (std::size_t i = 0; i < at->size(); ++i) stages[i].ms.push_back((*at)[i]);
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    figures.text = texts.text();
    if (!stages[0].ms.empty()) {
        figures.text_stages = fmt::format("owner change {}; handed to storage {}; stored {}", stages[0].text(),
                                          stages[1].text(), stages[2].text());
    }

    for (const auto size : kImageSizes) {
        Percentiles latency;
        int intact = 0;
        int copied = 0;
        for (const auto& image : images) {
            if (image.size.width != size.width) continue;
            const auto seen = manager.count();
            const auto start = Clock::now();
            if (!copy_png_file(image.file)) continue;
            ++copied;
            if (!manager.wait_beyond(seen, manager.image_patience())) {
                fmt::print(stderr, "{}: {} not stored\n", manager.name(), image.file.filename().string());
                continue;
            }
            latency.ms.push_back(ms_since(start));
            const auto stored = folder / "stored.png";
            fs::remove(stored);
            if (manager.save_newest_png(stored) && same_pixels(image.file, stored)) ++intact;
        }
        figures.images.push_back(fmt::format("{}/{} intact, {}", intact, copied, latency.text()));
    }

    // The last 4K image stays on the clipboard: every round from now on finds it unchanged.
    std::this_thread::sleep_for(2s);
    double cpu_before = 0;
    for (const auto& pid : manager.pids()) cpu_before += cpu_seconds_of(pid);
    const auto wall_before = Clock::now();
    std::this_thread::sleep_for(plan.idle);
    double cpu = -cpu_before;
    for (const auto& pid : manager.pids()) cpu += cpu_seconds_of(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    figures.idle_cpu = fmt::format("{:.2f} % of a core ({:.2f} s in {:.0f} s)", 100.0 * cpu / wall, cpu, wall);

    double peak = 0;
    for (const auto& pid : manager.pids()) peak += status_mib(pid, "VmHWM");
    figures.peak = fmt::format("{:.0f} MiB", peak);
    return figures;
}

void print_table(const std::vector<std::pair<std::string, Figures>>& rows, const BenchPlan& plan) {
    const auto line = [](std::string_view what, std::string_view ours, std::string_view theirs) {
        fmt::print("| {:<44} | {:<34} | {:<34} |\n", what, ours, theirs);
    };
    const auto& ours = rows.at(0).second;
    const Figures none{"-", "-", {"-", "-"}, "-", "-", ""};
    const auto& theirs = rows.size() > 1 ? rows[1].second : none;
    line("", rows.at(0).first, rows.size() > 1 ? rows[1].first : "CopyQ (not run)");
    line(fmt::format("{} text copies {} ms apart: stored", plan.rapid_copies, plan.rapid_spacing.count()), ours.rapid,
         theirs.rapid);
    line("text copy -> stored", ours.text, theirs.text);
    if (!ours.text_stages.empty()) fmt::print("{}, text copy ->: {}\n", rows.at(0).first, ours.text_stages);
    for (std::size_t i = 0; i < std::size(kImageSizes); ++i) {
        line(fmt::format("{}x{} PNG copy -> stored", kImageSizes[i].width, kImageSizes[i].height), ours.images.at(i),
             theirs.images.at(i));
    }
    line(fmt::format("idle, 4K image on the clipboard, {} s", plan.idle.count()), ours.idle_cpu, theirs.idle_cpu);
    line("peak resident memory", ours.peak, theirs.peak);
}

int run(const BenchPlan& plan, const fs::path& folder) {
    fs::create_directories(folder);
    // The reader's own lines (reads that failed or stalled) explain slow copies.
    auto logging = init_logging(folder / "logs", "bench");

    std::vector<CopiedImage> images;
    for (const auto size : kImageSizes) {
        for (int i = 0; i < plan.images_a_size; ++i) {
            const auto file = folder / fmt::format("image-{}x{}-{}.png", size.width, size.height, i);
            const Bytes png = photo_like_png(size, static_cast<std::uint32_t>(i + 1));
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                        static_cast<std::streamsize>(png.size()));
            images.push_back({size, file});
        }
        fmt::print("{}x{} PNG: {:.1f} MiB\n", size.width, size.height, fs::file_size(images.back().file) / 1048576.0);
    }
    fw::give_back_large_blocks();

    std::vector<std::pair<std::string, Figures>> rows;
    {
        Larkspurnote ours(folder);
        rows.emplace_back(ours.name(), measure(ours, plan, images, folder));
    }
    copy_text("between the runs");
    try {
        if (plan.beside_copyq) {
            CopyQ theirs;
            rows.emplace_back(theirs.name(), measure(theirs, plan, images, folder));
        }
    } catch (const std::exception& error) {
        fmt::print(stderr, "CopyQ: {}\n", error.what());
    }
    print_table(rows, plan);
    fs::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto folder = fs::temp_directory_path() / fmt::format("capture-bench-{}", ::getpid());
    // Set before any thread starts: CopyQ keeps its settings and history in the bench's folder, and talks X11.
    ::setenv("COPYQ_SETTINGS_PATH", (folder / "copyq").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    fw::give_back_large_blocks();  // as the application does
    larkspurnote::ignore_broken_pipe_signal();
    if (!gtk_init_check(&argc, &argv)) {
        fmt::print(stderr, "capture_bench needs an X display (run it under tests/desktop/kit/with-desktop)\n");
        return 2;
    }
    BenchPlan plan;
    if (argc > 1) plan.rapid_copies = std::max(1, std::atoi(argv[1]));
    if (argc > 2) plan.text_copies = std::max(1, std::atoi(argv[2]));
    if (argc > 3) plan.images_a_size = std::max(1, std::atoi(argv[3]));
    if (argc > 4) plan.idle = std::chrono::seconds(std::max(1, std::atoi(argv[4])));
    if (argc > 5) plan.beside_copyq = std::string_view(argv[5]) != "ours";
    int status = 1;
    std::thread bench([&] {
        status = run(plan, folder);
        fw::post_main([] { gtk_main_quit(); });
    });
    gtk_main();
    bench.join();
    return status;
}
