// Clipboard capture on a real X display: the time from a copy by another program to the stored row, for texts
// (xclip) and for a large image (a toolkit program), the peak memory while the first image is stored (against its
// budget of three times the image's raw RGBA size), and the watcher's CPU use while the clipboard holds that image
// and nothing changes.
// The watcher rounds run as in the application: their own thread, the toolkit loop on the main thread, stores on
// the task pool.
// Usage: tests/desktop/kit/with-desktop build/bench/capture_bench [copies] [image width] [image height]
//        (needs xclip; default 20 copies and a 3840 x 2160 image)
#include "clipboard/capture_store.hpp"
#include "clipboard/watcher.hpp"
#include "store/schema.hpp"
#include "base/image_codec.hpp"
#include "logging/logging.hpp"
#include "desktop/process.hpp"

#include <fw/memory.hpp>
#include <fw/runtime.hpp>

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace larkspurnote;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct BenchImageSize {
    std::uint32_t width = 3840;
    std::uint32_t height = 2160;
};
constexpr auto kIdleSpan = 10s;

// Counts the rows the store tasks have written, so a copy can wait for its own.
class StoredRows {
public:
    void stored() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    std::uint64_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    bool wait_beyond(std::uint64_t seen, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ > seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

// A photo-like image: smooth gradients with noise, so the PNG is large and does not compress away.
Bytes photo_like_rgba(BenchImageSize size) {
    std::mt19937 random(7);
    Bytes rgba(static_cast<std::size_t>(size.width) * size.height * 4);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            auto* pixel = &rgba[(static_cast<std::size_t>(y) * size.width + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(x * 255 / size.width + random() % 24);
            pixel[1] = static_cast<std::uint8_t>(y * 255 / size.height + random() % 24);
            pixel[2] = static_cast<std::uint8_t>((x + y) % 256);
            pixel[3] = 255;
        }
    }
    return rgba;
}

// The image with its first pixel marked, so each copy is a change of its own.
std::string png_variant(Bytes rgba, BenchImageSize size, std::uint8_t mark) {
    rgba[0] = mark;
    const Bytes png = encode_png(size.width, size.height, rgba).value();
    return std::string(png.begin(), png.end());
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One line of /proc/self/status in MiB: "VmRSS" (resident now) or "VmHWM" (the peak resident size).
double status_mib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
        }
    }
    return 0;
}

// The peak resident size starts again from the resident size now.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr double kPeakBudgetTimesRaw = 3.0;

// What storing one image took on top of what the process held before, against the budget.
void report_store_peak(BenchImageSize size, double before_mib, double peak_mib) {
    const double raw_mib = static_cast<double>(size.width) * size.height * 4 / 1048576.0;
    const double taken = peak_mib - before_mib;
    fmt::print("peak memory storing one {}x{} image: {:.0f} MiB over the {:.0f} MiB before, {:.2f}x its raw {:.0f} MiB "
               "({} the {:.0f}x budget)\n",
               size.width, size.height, taken, before_mib, taken / raw_mib, raw_mib,
               taken <= kPeakBudgetTimesRaw * raw_mib ? "within" : "OVER", kPeakBudgetTimesRaw);
}

struct Latencies {
    std::vector<double> ms;
    void report(std::string_view what) {
        if (ms.empty()) {
            fmt::print("{}: no copy was stored\n", what);
            return;
        }
        std::sort(ms.begin(), ms.end());
        fmt::print("{}: {} copies, copy to row min {:.0f} ms, median {:.0f} ms, max {:.0f} ms\n", what, ms.size(),
                   ms.front(), ms[ms.size() / 2], ms.back());
    }
};

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Copies text through xclip and waits for the row; answers the milliseconds, or nothing when no row came.
std::optional<double> copy_text_to_row(StoredRows& rows, std::string_view text) {
    const auto seen = rows.count();
    const auto start = Clock::now();
    auto copied = system_process_runner().feed_input({"xclip", "-selection", "clipboard", "-i"}, text, 10s);
    if (!copied.succeeded()) {
        fmt::print(stderr, "xclip failed: {}\n", copied.describe());
        return std::nullopt;
    }
    if (!rows.wait_beyond(seen, 30s)) return std::nullopt;
    return ms_since(start);
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using SubprocessPtr = std::unique_ptr<GSubprocess, ObjectUnref>;

// Another program holding an image on the clipboard. xclip is no stand-in here: it answers even text requests with
// the whole image.
class ImageOwner {
public:
    enum class Offer {
        Encoded,   // the way image viewers do: every image format the toolkit writes, encoded on request
        PngBytes,  // the PNG file's own bytes as image/png, the way programs that keep the file do
    };

    ImageOwner(const std::string& self, const std::filesystem::path& png, Offer offer) {
        GError* error = nullptr;
        process_.reset(g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, self.c_str(),
                                        offer == Offer::Encoded ? kOwnImageSwitch : kOwnPngSwitch, png.c_str(),
                                        nullptr));
        if (!process_) throw std::runtime_error(error->message);
        std::array<char, 16> line{};
        GInputStream* out = g_subprocess_get_stdout_pipe(process_.get());
        if (g_input_stream_read(out, line.data(), line.size() - 1, nullptr, nullptr) <= 0) {
            throw std::runtime_error("the image owner did not start");
        }
    }
    ~ImageOwner() {
        g_subprocess_send_signal(process_.get(), SIGTERM);
        g_subprocess_wait(process_.get(), nullptr, nullptr);
    }
    ImageOwner(const ImageOwner&) = delete;
    ImageOwner& operator=(const ImageOwner&) = delete;

    static constexpr const char* kOwnImageSwitch = "--own-image";
    static constexpr const char* kOwnPngSwitch = "--own-png";

private:
    SubprocessPtr process_;
};

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Offers the PNG file's bytes as image/png; false when the file cannot be read.
bool offer_png_bytes(const char* path) {
    static std::string bytes;
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return false;
    static const GtkTargetEntry targets[] = {{const_cast<gchar*>("image/png"), 0, 0}};
    return gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, 1,
        [](GtkClipboard*, GtkSelectionData* selection, guint, gpointer) {
            gtk_selection_data_set(selection, gdk_atom_intern_static_string("image/png"), 8,
                                   reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
        },
        nullptr, nullptr);
}

// Offers the image in every type the toolkit writes.
bool offer_encoded(const char* path) {
    GError* error = nullptr;
    std::unique_ptr<GdkPixbuf, ObjectUnref> pixbuf(gdk_pixbuf_new_from_file(path, &error));
    if (!pixbuf) {
        fmt::print(stderr, "cannot load {}: {}\n", path, error->message);
        g_error_free(error);
        return false;
    }
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf.get());
    return true;
}

// The body of the owner process.
int own_image(const char* path, ImageOwner::Offer offer) {
    if (!(offer == ImageOwner::Offer::Encoded ? offer_encoded(path) : offer_png_bytes(path))) return 1;
    g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    fmt::print("ready\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
}

int run(int copies, BenchImageSize size) {
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("capture-bench-{}", ::getpid());
    std::filesystem::create_directories(folder);
    // The reader's own lines (reads that failed or timed out) explain slow copies.
    auto logging = init_logging(folder / "logs", "bench");
    auto db = init_database(folder / "bench.db");
    StoredRows rows;
    const CaptureStore store{
        *db,
        [](std::string_view, const nlohmann::ordered_json&) {},
        [] { return false; },
        [] { return std::uint64_t{1000}; },
        {},
        [](std::string_view, nlohmann::json) {},
        tombstone_purge_gate(),
    };

    auto clipboard = open_system_clipboard();
    WatcherState reader{*clipboard, system_process_runner(), [](const ClipboardImage& image) {
                            return encode_png(image.width, image.height, image.rgba);
                        }};
    ClipboardWatcher watcher{
        reader,
        self_write_counter(),
        capture_suppression(),
        [] { return std::optional<std::string>(); },
        [](std::string_view) { return false; },
        [&](NewClip clip) {
            fw::task_pool().post([&, clip = std::move(clip)]() mutable {
                store_captured_clip(store, std::move(clip));
                rows.stored();
            });
        },
    };
    std::atomic<bool> watching{true};
    std::thread rounds([&] {
        while (watching) fw::sleep_for(watch_clipboard_once(watcher));
    });

    Latencies texts;
    for (int i = 0; i < copies; ++i) {
        if (auto ms = copy_text_to_row(rows, fmt::format("benchmark text number {} {}", i, ::getpid()))) {
            texts.ms.push_back(*ms);
        }
    }
    texts.report("text");

    const Bytes rgba = photo_like_rgba(size);
    std::vector<std::filesystem::path> pngs;
    for (int i = 0; i < std::max(1, copies / 5); ++i) {
        pngs.push_back(folder / fmt::format("image{}.png", i));
        std::ofstream(pngs.back(), std::ios::binary) << png_variant(rgba, size, static_cast<std::uint8_t>(i));
    }
    fmt::print("image: {}x{}, PNG {:.1f} MiB\n", size.width, size.height,
               std::filesystem::file_size(pngs.front()) / 1048576.0);
    // Peak memory for one image of its own, offered as ready PNG bytes: the owner's encoder, slow on a busy machine,
    // is then no part of the figure.
    {
        const auto png = folder / "memory.png";
        std::ofstream(png, std::ios::binary) << png_variant(rgba, size, 0xff);
        const double before_mib = status_mib("VmRSS");
        reset_peak_resident();
        const auto seen = rows.count();
        const ImageOwner png_owner(self_path(), png, ImageOwner::Offer::PngBytes);
        if (rows.wait_beyond(seen, 30s)) {
            report_store_peak(size, before_mib, status_mib("VmHWM"));
        } else {
            fmt::print("peak memory storing one image: it was not stored\n");
        }
    }

    Latencies images;
    std::unique_ptr<ImageOwner> owner;
    for (const auto& png : pngs) {
        const auto seen = rows.count();
        owner = std::make_unique<ImageOwner>(self_path(), png, ImageOwner::Offer::Encoded);
        const auto start = Clock::now();
        if (rows.wait_beyond(seen, 30s)) images.ms.push_back(ms_since(start));
    }
    images.report("large image");

    // The last image stays on the clipboard; every round now only fingerprints it.
    const auto cpu_before = cpu_seconds();
    const auto wall_before = Clock::now();
    std::this_thread::sleep_for(kIdleSpan);
    const double cpu = cpu_seconds() - cpu_before;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    fmt::print("idle with the large image on the clipboard: {:.2f} s CPU in {:.1f} s, {:.1f}% of one core\n", cpu,
               wall, 100.0 * cpu / wall);

    watching = false;
    rounds.join();
    owner.reset();
    std::filesystem::remove_all(folder);
    return texts.ms.empty() || images.ms.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    fw::give_back_large_blocks();  // as the application does
    larkspurnote::ignore_broken_pipe_signal();
    if (!gtk_init_check(&argc, &argv)) {
        fmt::print(stderr, "capture_bench needs an X display (run it under tests/desktop/kit/with-desktop)\n");
        return 2;
    }
    if (argc == 3 && std::string_view(argv[1]) == ImageOwner::kOwnImageSwitch) {
        return own_image(argv[2], ImageOwner::Offer::Encoded);
    }
    if (argc == 3 && std::string_view(argv[1]) == ImageOwner::kOwnPngSwitch) {
        return own_image(argv[2], ImageOwner::Offer::PngBytes);
    }
    const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    BenchImageSize size;
    if (argc > 3) {
        size.width = static_cast<std::uint32_t>(std::clamp(std::atoi(argv[2]), 1, 16384));
        size.height = static_cast<std::uint32_t>(std::clamp(std::atoi(argv[3]), 1, 16384));
    }
    int status = 1;
    std::thread bench([&] {
        status = run(copies, size);
        fw::post_main([] { gtk_main_quit(); });
    });
    gtk_main();
    bench.join();
    return status;
}
