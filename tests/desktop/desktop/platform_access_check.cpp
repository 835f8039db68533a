// The clipboard layer, the process runner and the focused-window helpers against the real desktop: xclip reads
// what we write and we read what xclip writes, real windows are remembered, re-activated and pasted into.
// The main thread runs the toolkit's main loop, as in the application; the tests run on a thread of their own.
#include "clipboard/access.hpp"
#include "desktop/focused_window.hpp"
#include "desktop/process.hpp"

#include <fw/runtime.hpp>

#include <gtest/gtest.h>
// After the test framework: the X11 headers define macros (None, Status...) that collide with its names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ProcessRunner& runner() { return system_process_runner(); }

ProcessResult xclip_out(const std::string& target) {
    return runner().capture_output({"xclip", "-selection", "clipboard", "-target", target, "-o"}, kQueryTimeLimit,
                                   kUnlimitedOutput);
}

// xclip returns before the child it leaves behind has taken the selection, so this also waits until that child
// answers for the target (another program's ownership gives no event to wait on; each look is a full round trip).
ProcessResult xclip_in(const std::string& target, std::string_view data) {
    auto result = runner().feed_input({"xclip", "-selection", "clipboard", "-target", target, "-i"}, data,
                                      kQueryTimeLimit);
    const auto deadline = Clock::now() + 10s;
    while (result.succeeded() && xclip_out(target).output != data && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    return result;
}

template <typename T>
const T& value_of(const ClipboardResult<T>& result) {
    if (const auto* error = std::get_if<ClipboardError>(&result)) {
        ADD_FAILURE() << "clipboard error: " << error->message;
        static const T empty{};
        return empty;
    }
    return std::get<T>(result);
}

template <typename T>
bool not_available(const ClipboardResult<T>& result) {
    const auto* error = std::get_if<ClipboardError>(&result);
    return error && error->content_not_available();
}

// A 3x2 image whose pixels all differ, alpha included.
ClipboardImage sample_image() {
    ClipboardImage image{3, 2, {}};
    for (std::uint8_t i = 0; i < 6; ++i) {
        image.rgba.insert(image.rgba.end(), {std::uint8_t(40 * i), std::uint8_t(255 - 30 * i), std::uint8_t(7 * i),
                                             std::uint8_t(255 - 20 * i)});
    }
    return image;
}

struct PixbufUnref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

PixbufPtr decode_png(const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    PixbufPtr result(pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
    g_object_unref(loader);
    return result;
}

// The pixels of a decoded image as tightly packed RGBA.
std::vector<std::uint8_t> rgba_of(GdkPixbuf* pixbuf) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
        const guint8* row = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf);
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
            const guint8* p = row + x * channels;
            rgba.insert(rgba.end(), {p[0], p[1], p[2], std::uint8_t(channels == 4 ? p[3] : 0xff)});
        }
    }
    return rgba;
}

class ClipboardWithXclip : public ::testing::Test {
protected:
    std::unique_ptr<ClipboardAccess> clipboard = open_system_clipboard();
};

TEST_F(ClipboardWithXclip, TextWeWriteIsReadByXclip) {
    const std::string text = "héllo\nclipboard ✓";
    ASSERT_FALSE(clipboard->write_text(text));
    const auto read = xclip_out("UTF8_STRING");
    ASSERT_TRUE(read.succeeded()) << read.describe();
    EXPECT_EQ(read.output, text);
}

TEST_F(ClipboardWithXclip, EveryTargetOfOneWriteIsServed) {
    const struct {
        std::string text;
        ClipboardFormat format;
    } cases[] = {
        {"bold move", {"text/html", "<b>bold</b> move"}},
        {"/tmp/a b.txt", {"text/uri-list", "file:///tmp/a%20b.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.target);
        ClipboardContent content;
        content.text = c.text;
        content.formats = {c.format};
        ASSERT_FALSE(clipboard->write(content));

        const auto targets = xclip_out("TARGETS").output_text();
        EXPECT_NE(targets.find(c.format.target), std::string::npos) << targets;
        EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
        EXPECT_EQ(xclip_out(c.format.target).output, c.format.data);
        EXPECT_EQ(xclip_out("UTF8_STRING").output, c.text);
        EXPECT_EQ(value_of(clipboard->read_text()), c.text);
    }
}

TEST_F(ClipboardWithXclip, ImageWeWriteIsReadByXclipAsPng) {
    const auto image = sample_image();
    ASSERT_FALSE(clipboard->write_image(image));
    const auto png = xclip_out("image/png");
    ASSERT_TRUE(png.produced_output()) << png.describe();
    const auto decoded = decode_png(png.output);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(gdk_pixbuf_get_width(decoded.get()), 3);
    EXPECT_EQ(gdk_pixbuf_get_height(decoded.get()), 2);
    EXPECT_EQ(rgba_of(decoded.get()), image.rgba);
    EXPECT_TRUE(not_available(clipboard->read_text()));
}

TEST_F(ClipboardWithXclip, TextFromXclipIsRead) {
    const auto written = xclip_in("UTF8_STRING", "from xclip ✓");
    ASSERT_TRUE(written.succeeded()) << written.describe();
    EXPECT_EQ(value_of(clipboard->read_text()), "from xclip ✓");
    EXPECT_TRUE(not_available(clipboard->read_image()));
}

TEST_F(ClipboardWithXclip, ImageFromXclipIsReadAsRgba) {
    // An opaque PNG without an alpha channel: the layer fills in full alpha.
    PixbufPtr source(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 5, 4));
    gdk_pixbuf_fill(source.get(), 0x10a0f0ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(source.get(), &buffer, &size, "png", nullptr, nullptr));
    const std::string png(buffer, size);
    g_free(buffer);

    ASSERT_TRUE(xclip_in("image/png", png).succeeded());
    const auto image = value_of(clipboard->read_image());
    EXPECT_EQ(image.width, 5U);
    EXPECT_EQ(image.height, 4U);
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 20; ++i) expected.insert(expected.end(), {0x10, 0xa0, 0xf0, 0xff});
    EXPECT_EQ(image.rgba, expected);
    EXPECT_TRUE(not_available(clipboard->read_text()));

    // An owner without PNG is still read in the format it offers.
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(source.get(), &buffer, &size, "bmp", nullptr, nullptr));
    const std::string bmp(buffer, size);
    g_free(buffer);
    ASSERT_TRUE(xclip_in("image/bmp", bmp).succeeded());
    EXPECT_EQ(value_of(clipboard->read_image()).rgba, expected);

    // An owner whose PNG cannot be decoded gives an error, not a picture made of something else.
    ASSERT_TRUE(xclip_in("image/png", "not a png").succeeded());
    const auto broken = clipboard->read_image();
    ASSERT_TRUE(std::holds_alternative<ClipboardError>(broken));
    EXPECT_FALSE(std::get<ClipboardError>(broken).content_not_available());
}

TEST_F(ClipboardWithXclip, WorksFromTheMainThreadToo) {
    ASSERT_TRUE(xclip_in("UTF8_STRING", "read on the main thread").succeeded());
    const auto text = fw::run_main_sync([&] { return clipboard->read_text(); });
    EXPECT_EQ(value_of(text), "read on the main thread");
    EXPECT_FALSE(fw::run_main_sync([&] { return clipboard->write_text("written on the main thread"); }));
    EXPECT_EQ(xclip_out("UTF8_STRING").output, "written on the main thread");
}

// A toplevel window with a text entry, built and watched on the main thread.
class TestWindow {
public:
    explicit TestWindow(const char* title) {
        fw::run_main_sync([&] {
            window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_title(GTK_WINDOW(window_), title);
            gtk_window_set_default_size(GTK_WINDOW(window_), 400, 80);
            entry_ = gtk_entry_new();
            gtk_container_add(GTK_CONTAINER(window_), entry_);
            g_signal_connect(window_, "notify::is-active", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                                 static_cast<TestWindow*>(self)->changed();
                             }),
                             this);
            g_signal_connect(entry_, "changed", G_CALLBACK(+[](GtkEditable*, gpointer self) {
                                 static_cast<TestWindow*>(self)->changed();
                             }),
                             this);
            gtk_widget_show_all(window_);
            gtk_window_present(GTK_WINDOW(window_));
            xid_ = gdk_x11_window_get_xid(gtk_widget_get_window(window_));
        });
    }
    ~TestWindow() {
        fw::run_main_sync([&] { gtk_widget_destroy(window_); });
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    std::uint64_t xid() const { return xid_; }

    // Active both for the window manager (what xdotool reads) and for the toolkit (keyboard focus).
    bool activate() {
        const auto sync = runner().run_silent({"xdotool", "windowactivate", "--sync", std::to_string(xid_)},
                                              kWindowActivateTimeLimit);
        return sync.succeeded() && wait_until_active();
    }

    bool wait_until_active() {
        return wait_for([&] { return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE; });
    }
    bool wait_for_text(const std::string& text) {
        return wait_for([&] { return gtk_entry_get_text(GTK_ENTRY(entry_)) == text; });
    }

private:
    void changed() {
        std::lock_guard lock(mutex_);
        ++changes_;
        changed_.notify_all();
    }

    // Checks on the main thread after every change of the window, up to a generous limit.
    bool wait_for(const std::function<bool()>& condition) {
        const auto deadline = Clock::now() + 10s;
        for (;;) {
            int seen;
            {
                std::lock_guard lock(mutex_);
                seen = changes_;
            }
            if (fw::run_main_sync(condition)) return true;
            std::unique_lock lock(mutex_);
            if (!changed_.wait_until(lock, deadline, [&] { return changes_ != seen; })) return false;
        }
    }

    GtkWidget* window_ = nullptr;
    GtkWidget* entry_ = nullptr;
    std::uint64_t xid_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    int changes_ = 0;
};

// The window manager writes the root window's property after the activation it answers; a loaded machine shows the
// gap, so the property is read until it names `xid` or 10 s have passed.
std::optional<std::uint64_t> property_once_settled(ActiveWindowProperty& property, std::uint64_t xid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto read = property.read();
    while (read != xid && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        read = property.read();
    }
    return read;
}

TEST(FocusedWindowOnTheDesktop, RemembersReactivatesAndPastesIntoTheWindow) {
    TestWindow target("lk paste target");
    ASSERT_TRUE(target.activate());
    remember_active_window(runner());
    EXPECT_EQ(previous_window_id(), target.xid());
    // The root window's property names the same window as xdotool, without a process.
    ActiveWindowProperty property;
    EXPECT_EQ(property_once_settled(property, target.xid()), target.xid());
    remember_active_window(property, runner());
    EXPECT_EQ(previous_window_id(), target.xid());
    EXPECT_EQ(frontmost_window_name(runner()), "lk paste target");

    TestWindow other("lk other window");
    ASSERT_TRUE(other.activate());
    EXPECT_EQ(property_once_settled(property, other.xid()), other.xid());
    EXPECT_EQ(frontmost_window_name(runner()), "lk other window");

    activate_previous_window(runner());
    ASSERT_TRUE(target.wait_until_active());
    EXPECT_EQ(frontmost_window_name(runner()), "lk paste target");

    auto clipboard = open_system_clipboard();
    ASSERT_FALSE(clipboard->write_text("pasted by keys"));
    EXPECT_TRUE(send_paste_keys(runner()));
    EXPECT_TRUE(target.wait_for_text("pasted by keys"));
}

// Run by with-hung-programs, which puts xclip and xdotool stand-ins that never finish first on PATH and names the
// file where each one writes its pid.
class HungPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        const char* pids = std::getenv("LK_HUNG_PIDS");
        if (pids == nullptr) GTEST_SKIP() << "needs the stand-ins of with-hung-programs";
        pid_file_ = pids;
    }

    // Every stand-in started so far was killed and reaped: its pid no longer exists.
    void expect_all_ended() {
        std::ifstream file(pid_file_);
        int count = 0;
        for (pid_t pid; file >> pid; ++count) {
            EXPECT_EQ(::kill(pid, 0), -1) << "pid " << pid << " still exists";
            EXPECT_EQ(errno, ESRCH);
        }
        EXPECT_GT(count, 0);
    }

    template <typename F>
    static Clock::duration time_of(F&& call) {
        const auto start = Clock::now();
        call();
        return Clock::now() - start;
    }

    std::string pid_file_;
};

TEST_F(HungPrograms, XclipIsKilledAtItsLimitAndReportsFailure) {
    ProcessResult read, write;
    const auto read_time = time_of([&] { read = xclip_out("TARGETS"); });
    EXPECT_EQ(read.outcome, ProcessResult::Outcome::TimedOut);
    EXPECT_FALSE(read.produced_output());
    EXPECT_GE(read_time, kQueryTimeLimit);
    EXPECT_LT(read_time, kQueryTimeLimit + 10s);

    write = xclip_in("text/html", std::string(1 << 20, 'x'));  // more than a pipe holds: the write must not block
    EXPECT_EQ(write.outcome, ProcessResult::Outcome::TimedOut);
    expect_all_ended();
}

TEST_F(HungPrograms, XdotoolIsKilledAtItsLimitAndEveryHelperGivesUp) {
    EXPECT_FALSE(frontmost_window_name(runner()));
    EXPECT_FALSE(send_paste_keys(runner()));

    remember_active_window(runner());  // the stand-in answers this one query at once
    ASSERT_NE(previous_window_id(), 0U);
    const auto activate_time = time_of([] { activate_previous_window(runner()); });
    EXPECT_GE(activate_time, kWindowActivateTimeLimit);
    EXPECT_LT(activate_time, kWindowActivateTimeLimit + 10s);
    expect_all_ended();
}

}  // namespace
}  // namespace larkspurnote

int main(int argc, char** argv) {
    larkspurnote::ignore_broken_pipe_signal();
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    int status = 1;
    std::thread tests([&] {
        status = RUN_ALL_TESTS();
        fw::post_main([] { gtk_main_quit(); });
    });
    gtk_main();
    tests.join();
    return status;
}
