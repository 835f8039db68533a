#include "clipboard/access.hpp"

#include "base/image_codec.hpp"

#include <fw/runtime.hpp>

#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <fmt/format.h>
#include <functional>
#include <mutex>
#include <utility>

namespace larkspurnote {
namespace {

using Clock = std::chrono::steady_clock;

template <typename T>
struct GObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectUnref<GdkPixbuf>>;

struct TargetListUnref {
    void operator()(GtkTargetList* list) const { gtk_target_list_unref(list); }
};
using TargetListPtr = std::unique_ptr<GtkTargetList, TargetListUnref>;

ClipboardError failure(std::string message) { return {ClipboardError::Kind::Failed, std::move(message)}; }
ClipboardError not_available(std::string message) {
    return {ClipboardError::Kind::ContentNotAvailable, std::move(message)};
}

// ---- The hop onto the main loop ------------------------------------------------------------------------------

// Iterates the main loop (nested, on the main thread) until `done` answers true or the deadline passes.
void iterate_main_until(Clock::time_point deadline, const std::function<bool()>& done) {
    GMainContext* context = g_main_context_default();
    while (!done()) {
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) return;
        GSource* wake = g_timeout_source_new(static_cast<guint>(remaining.count()));
        g_source_set_callback(wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(wake, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(wake);
        g_source_unref(wake);
    }
}

// One operation handed to the main loop and its answer handed back. A caller that gives up marks it abandoned:
// work that has not started yet then never starts, and a late answer is dropped.
template <typename T>
class Pending {
public:
    // Main-thread side: false when the caller has given up, so the work must not start.
    bool begin() {
        std::lock_guard lock(mutex_);
        if (abandoned_) return false;
        started_ = true;
        return true;
    }
    bool abandoned() const {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }
    void complete(T value) {
        std::lock_guard lock(mutex_);
        if (result_ || abandoned_) return;
        result_ = std::move(value);
        done_.notify_all();
    }
    bool completed() const {
        std::lock_guard lock(mutex_);
        return result_.has_value();
    }

    // Caller side. Work that has side effects and already started is waited for to its end, so the caller never
    // hears "failed" about a write that then happens anyway; that work runs without waiting on anyone.
    std::optional<T> wait_until(Clock::time_point deadline, bool finish_once_started) {
        std::unique_lock lock(mutex_);
        done_.wait_until(lock, deadline, [&] { return result_.has_value(); });
        if (!result_ && finish_once_started && started_) done_.wait(lock, [&] { return result_.has_value(); });
        if (!result_) abandoned_ = true;
        return std::move(result_);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool started_ = false;
    bool abandoned_ = false;
    std::optional<T> result_;
};

template <typename T>
using PendingPtr = std::shared_ptr<Pending<T>>;

// Starts `start` on the main loop and waits for the answer it completes, at most `limit`.
template <typename T>
std::optional<T> run_on_main(std::chrono::milliseconds limit, bool finish_once_started,
                             std::function<void(PendingPtr<T>)> start) {
    auto pending = std::make_shared<Pending<T>>();
    const auto deadline = Clock::now() + limit;
    if (fw::on_main_thread()) {
        start(pending);
        iterate_main_until(deadline, [&] { return pending->completed(); });
        return pending->wait_until(deadline, false);
    }
    fw::post_main([pending, start = std::move(start)] { start(pending); });
    return pending->wait_until(deadline, finish_once_started);
}

// A PendingPtr carried through a toolkit callback's user data.
template <typename T>
gpointer to_user_data(PendingPtr<T> pending) {
    return new PendingPtr<T>(std::move(pending));
}
template <typename T>
PendingPtr<T> from_user_data(gpointer data) {
    std::unique_ptr<PendingPtr<T>> holder(static_cast<PendingPtr<T>*>(data));
    return std::move(*holder);
}

// ---- Work on the main thread ---------------------------------------------------------------------------------

GtkClipboard* system_clipboard() {
    GdkDisplay* display = gdk_display_get_default();
    return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
}

const ClipboardError& no_display() {
    static const ClipboardError error = failure("no display is open to reach the clipboard");
    return error;
}

using TextResult = ClipboardResult<std::string>;
using ImageResult = ClipboardResult<ClipboardImage>;

using TargetNames = std::optional<std::vector<std::string>>;

// The owner's list of targets by name; none when no list came.
TargetNames target_names(GdkAtom* targets, gint count) {
    if (targets == nullptr || count <= 0) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (gint i = 0; i < count; ++i) {
        std::unique_ptr<gchar, decltype(&g_free)> name(gdk_atom_name(targets[i]), g_free);
        if (name) names.emplace_back(name.get());
    }
    return names;
}

// A read that ends before the owner is asked anything.
template <typename Result>
Result failed_read(ClipboardError error) {
    return Result(std::move(error));
}
template <>
TextAndTargets failed_read<TextAndTargets>(ClipboardError error) {
    return {std::move(error), std::nullopt};
}

// One read: what to do with the owner's target list (null and 0 when none came) once it is in.
template <typename Result>
struct ReadRequest {
    PendingPtr<Result> pending;
    void (*on_targets)(GtkClipboard* clipboard, GdkAtom* targets, gint count, PendingPtr<Result> pending);
};

// Asks for the owner's target list first: a clipboard that offers nothing of the kind is told apart from an owner
// that offers it and then fails to deliver it.
template <typename Result>
void start_read(ReadRequest<Result> request) {
    if (!request.pending->begin()) return;
    GtkClipboard* clipboard = system_clipboard();
    if (!clipboard) return request.pending->complete(failed_read<Result>(no_display()));
    gtk_clipboard_request_targets(
        clipboard,
        [](GtkClipboard* clipboard, GdkAtom* targets, gint count, gpointer data) {
            std::unique_ptr<ReadRequest<Result>> request(static_cast<ReadRequest<Result>*>(data));
            if (request->pending->abandoned()) return;
            request->on_targets(clipboard, targets, count, std::move(request->pending));
        },
        new ReadRequest<Result>(std::move(request)));
}

bool is_offered(GdkAtom* targets, gint count, GdkAtom target) {
    return std::find(targets, targets + count, target) != targets + count;
}

// Valid UTF-8 apart from the NULs it may hold.
bool is_utf8_with_nuls(std::string_view text) {
    for (std::size_t start = 0; start <= text.size();) {
        const auto end = std::min(text.find('\0', start), text.size());
        if (!g_utf8_validate_len(text.data() + start, end - start, nullptr)) return false;
        start = end + 1;
    }
    return true;
}

// A text read under way: the owner's list travels with it to the answer.
struct TextFetch {
    PendingPtr<TextAndTargets> pending;
    TargetNames targets;

    void finish(TextResult text) { pending->complete({std::move(text), std::move(targets)}); }
    static std::unique_ptr<TextFetch> from(gpointer data) {
        return std::unique_ptr<TextFetch>(static_cast<TextFetch*>(data));
    }
};

void answer_raw_text(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
    auto fetch = TextFetch::from(data);
    const guchar* bytes = gtk_selection_data_get_data(selection);
    const gint length = gtk_selection_data_get_length(selection);
    if (bytes == nullptr || length < 0) return fetch->finish(failure("the clipboard owner did not hand over its text"));
    std::string text(without_trailing_nuls({reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)}));
    if (!is_utf8_with_nuls(text)) return fetch->finish(failure("the clipboard owner's text is not UTF-8"));
    fetch->finish(std::move(text));
}

// UTF8_STRING, the toolkit's own first choice, is taken as the bytes the owner sent: the toolkit's text read ends
// at the first NUL and would lose the rest. Other text targets need its conversions.
void on_text_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, PendingPtr<TextAndTargets> pending) {
    auto fetch = std::make_unique<TextFetch>(TextFetch{std::move(pending), target_names(targets, count)});
    if (targets == nullptr || count <= 0 || !gtk_targets_include_text(targets, count)) {
        return fetch->finish(not_available("the clipboard holds no text"));
    }
    const GdkAtom utf8 = gdk_atom_intern_static_string("UTF8_STRING");
    if (is_offered(targets, count, utf8)) {
        gtk_clipboard_request_contents(clipboard, utf8, answer_raw_text, fetch.release());
        return;
    }
    gtk_clipboard_request_text(
        clipboard,
        [](GtkClipboard*, const gchar* text, gpointer data) {
            auto fetch = TextFetch::from(data);
            if (text == nullptr) return fetch->finish(failure("the clipboard owner did not hand over its text"));
            fetch->finish(std::string(text));
        },
        fetch.release());
}

void answer_image(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
    auto pending = from_user_data<ImageResult>(data);
    const guchar* bytes = gtk_selection_data_get_data(selection);
    const gint length = gtk_selection_data_get_length(selection);
    if (bytes == nullptr || length <= 0) {
        return pending->complete(failure("the clipboard owner did not hand over its image"));
    }
    pending->complete(decode_clipboard_image({bytes, static_cast<std::size_t>(length)}));
}

// Only a type from kCheckedImageTargets is read. The toolkit's own image read would decode any type whole, at any size,
// and fall back quietly to a lossy type whenever the preferred transfer fails, storing a damaged copy as a new clip.
void on_image_targets(GtkClipboard* clipboard, GdkAtom* targets, gint count, PendingPtr<ImageResult> pending) {
    if (targets == nullptr || count <= 0 || !gtk_targets_include_image(targets, count, FALSE)) {
        return pending->complete(not_available("the clipboard holds no image"));
    }
    for (const std::string_view name : kCheckedImageTargets) {
        const GdkAtom target = gdk_atom_intern_static_string(name.data());  // the list's literals end in a NUL
        if (!is_offered(targets, count, target)) continue;
        gtk_clipboard_request_contents(clipboard, target, answer_image, to_user_data(std::move(pending)));
        return;
    }
    pending->complete(failure("the clipboard image is of a type whose size cannot be checked before decoding"));
}

// What we offer while we own the clipboard; the toolkit frees it when another owner takes over.
struct Offer {
    std::optional<std::string> text;
    PixbufPtr pixbuf;
    std::vector<ClipboardFormat> formats;
};

enum TargetInfo : guint { kTextInfo = 1, kImageInfo = 2, kFirstFormatInfo = 100 };

void serve_offer(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    const auto& offer = *static_cast<const Offer*>(data);
    if (info == kTextInfo && offer.text) {
        gtk_selection_data_set_text(selection, offer.text->data(), static_cast<gint>(offer.text->size()));
    } else if (info == kImageInfo && offer.pixbuf) {
        gtk_selection_data_set_pixbuf(selection, offer.pixbuf.get());
    } else if (info >= kFirstFormatInfo && info - kFirstFormatInfo < offer.formats.size()) {
        const auto& format = offer.formats[info - kFirstFormatInfo];
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                               reinterpret_cast<const guchar*>(format.data.data()),
                               static_cast<gint>(format.data.size()));
    }
}

PixbufPtr pixbuf_from_rgba(ClipboardImage image) {
    const auto width = static_cast<int>(image.width);
    const auto height = static_cast<int>(image.height);
    auto* pixels = new std::vector<std::uint8_t>(std::move(image.rgba));
    GBytes* bytes = g_bytes_new_with_free_func(pixels->data(), pixels->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                               pixels);
    PixbufPtr pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

// Adds the toolkit's targets of one kind that the list does not name yet: each target is offered once.
void add_missing_targets(GtkTargetList* list, void (*add_kind)(GtkTargetList*, guint), guint info) {
    TargetListPtr kind(gtk_target_list_new(nullptr, 0));
    add_kind(kind.get(), info);
    gint count = 0;
    GtkTargetEntry* entries = gtk_target_table_new_from_list(kind.get(), &count);
    for (gint i = 0; i < count; ++i) {
        const GdkAtom target = gdk_atom_intern(entries[i].target, FALSE);
        if (!gtk_target_list_find(list, target, nullptr)) gtk_target_list_add(list, target, 0, info);
    }
    gtk_target_table_free(entries, count);
}

void add_text_targets(GtkTargetList* list, guint info) { gtk_target_list_add_text_targets(list, info); }
void add_image_targets(GtkTargetList* list, guint info) { gtk_target_list_add_image_targets(list, info, TRUE); }

std::optional<ClipboardError> take_clipboard(ClipboardContent content) {
    GtkClipboard* clipboard = system_clipboard();
    if (!clipboard) return no_display();

    auto offer = std::make_unique<Offer>();
    TargetListPtr targets(gtk_target_list_new(nullptr, 0));
    // Formats go first: a format named like one of the text or image targets is served as given.
    for (std::size_t i = 0; i < content.formats.size(); ++i) {
        gtk_target_list_add(targets.get(), gdk_atom_intern(content.formats[i].target.c_str(), FALSE), 0,
                            kFirstFormatInfo + static_cast<guint>(i));
    }
    offer->formats = std::move(content.formats);
    if (content.text) {
        add_missing_targets(targets.get(), add_text_targets, kTextInfo);
        offer->text = std::move(content.text);
    }
    if (content.image) {
        offer->pixbuf = pixbuf_from_rgba(std::move(*content.image));
        if (!offer->pixbuf) return failure("the image could not be prepared for the clipboard");
        add_missing_targets(targets.get(), add_image_targets, kImageInfo);
    }

    gint count = 0;
    GtkTargetEntry* table = gtk_target_table_new_from_list(targets.get(), &count);
    const bool taken = gtk_clipboard_set_with_data(
        clipboard, table, static_cast<guint>(count), serve_offer,
        [](GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }, offer.get());
    gtk_target_table_free(table, count);
    if (!taken) return failure("the clipboard could not be taken");
    offer.release();  // the toolkit owns it now
    return std::nullopt;
}

// ---- The toolkit clipboard -----------------------------------------------------------------------------------

class GtkClipboardAccess final : public ClipboardAccess {
public:
    explicit GtkClipboardAccess(std::chrono::milliseconds time_limit) : time_limit_(time_limit) {}

    ClipboardResult<std::string> read_text() override { return read_text_and_targets().text; }

    TextAndTargets read_text_and_targets() override {
        return run_on_main<TextAndTargets>(time_limit_, false, [](PendingPtr<TextAndTargets> pending) {
                   start_read<TextAndTargets>({std::move(pending), on_text_targets});
               })
            .value_or(TextAndTargets{timed_out(), std::nullopt});
    }

    ClipboardResult<ClipboardImage> read_image() override {
        return run_on_main<ImageResult>(time_limit_, false, [](PendingPtr<ImageResult> pending) {
                   start_read<ImageResult>({std::move(pending), on_image_targets});
               })
            .value_or(timed_out());
    }

    std::optional<ClipboardError> write(ClipboardContent content) override {
        if (!content.text && !content.image && content.formats.empty()) {
            return failure("there is nothing to put on the clipboard");
        }
        if (content.image) {
            if (auto error = check_image(*content.image)) return error;
        }
        using WriteResult = std::optional<ClipboardError>;
        auto shared = std::make_shared<ClipboardContent>(std::move(content));
        auto answer = run_on_main<WriteResult>(time_limit_, true, [shared](PendingPtr<WriteResult> pending) {
            if (pending->begin()) pending->complete(take_clipboard(std::move(*shared)));
        });
        return answer ? *answer : WriteResult(timed_out());
    }

private:
    ClipboardError timed_out() const {
        return failure(fmt::format("the clipboard did not answer within {} ms", time_limit_.count()));
    }

    std::chrono::milliseconds time_limit_;
};

}  // namespace

std::optional<ClipboardError> ClipboardAccess::write_text(std::string text) {
    ClipboardContent content;
    content.text = std::move(text);
    return write(std::move(content));
}

std::optional<ClipboardError> ClipboardAccess::write_image(ClipboardImage image) {
    ClipboardContent content;
    content.image = std::move(image);
    return write(std::move(content));
}

std::optional<ClipboardError> check_image(const ClipboardImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > INT_MAX / 4 || image.height > INT_MAX) {
        return failure(fmt::format("an image of {}x{} pixels cannot be put on the clipboard", image.width,
                                   image.height));
    }
    const auto expected = std::uint64_t{image.width} * image.height * 4;
    if (image.rgba.size() != expected) {
        return failure(fmt::format("the image buffer holds {} bytes, {}x{} RGBA pixels need {}", image.rgba.size(),
                                   image.width, image.height, expected));
    }
    return std::nullopt;
}

ClipboardResult<ClipboardImage> decode_clipboard_image(std::span<const std::uint8_t> bytes) {
    try {
        RgbaImage decoded =
            decode_image(bytes, {kMaxClipboardImageSide, kMaxClipboardImageSide, kMaxClipboardImagePixels});
        return ClipboardImage{static_cast<std::uint32_t>(decoded.width), static_cast<std::uint32_t>(decoded.height),
                              std::move(decoded.pixels)};
    } catch (const ImageError& error) {
        return failure(fmt::format("the clipboard image is not read: {}", error.what()));
    }
}

std::string_view without_trailing_nuls(std::string_view bytes) {
    const auto last = bytes.find_last_not_of('\0');
    return last == std::string_view::npos ? std::string_view() : bytes.substr(0, last + 1);
}

std::unique_ptr<ClipboardAccess> open_system_clipboard(std::chrono::milliseconds time_limit) {
    return std::make_unique<GtkClipboardAccess>(time_limit);
}

}  // namespace larkspurnote
