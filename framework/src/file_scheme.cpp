/*
 * Serves local files to web pages through a custom URI scheme, with byte ranges so that media can
 * seek. handle_request copies what it needs into a SchemeJob, run_job does the file work on a
 * worker thread, and finish_job hands the answer to WebKit. The path is decoded, resolved, checked
 * against the filter and only then opened, and the open descriptor is what gets read. The job
 * belongs to its GTask and passes from one thread to the other without a lock, since the two do
 * not use it at the same time.
 */
#include "fw/file_scheme.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>

namespace fw {
namespace {

// A closed byte range is read into memory; a larger one is answered with its first part (the client asks again).
constexpr std::uint64_t kMaxBoundedRange = 16 * 1024 * 1024;

// A missing file or a non-directory inside the path gives 404; other errors, such as denied
// permission, give 403.
int status_for_errno(int error) { return error == ENOENT || error == ENOTDIR ? 404 : 403; }

// Undoes percent-encoding one time only: %2541 becomes %41, not A. Malformed escapes give none.
std::optional<std::string> decode_once(std::string_view encoded) {
    const std::string text(encoded);
    g_autoptr(GBytes) bytes = g_uri_unescape_bytes(text.c_str(), -1, nullptr, nullptr);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string decoded(data == nullptr ? "" : std::string(data, size));
    // C functions would cut the path at a NUL, so the path opened would differ from the text
    // decoded here.
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    return decoded;
}

std::optional<std::filesystem::path> real_path_of(const std::string& path, int& error) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        error = errno;
        return std::nullopt;
    }
    return std::filesystem::path(resolved.get());
}

// What a descriptor really names, so a path swapped between the check and the open is caught.
std::optional<std::filesystem::path> path_of_descriptor(int fd) {
    // On Linux this link holds the opened file's current path. A file deleted since then reads
    // with " (deleted)" appended and so no longer matches.
    std::error_code error;
    auto target = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd), error);
    if (error) return std::nullopt;
    return target;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The whole text must be digits: "12x", "-5" and "+5" give none, and so does a number too large
// for 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // The source is left with -1, so just one object closes the descriptor.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns status 200 with an open file, or an error status with none. The order matters: the
// filter sees the path after realpath has removed ".." and symbolic links, so it judges the real
// target, not the spelling in the request.
FileLookup open_requested_file(std::string_view encoded_path, const PathFilter& allowed) {
    const auto path = decode_once(encoded_path);
    if (!path) return {400, std::nullopt};
    if (!path->starts_with('/')) return {403, std::nullopt};

    int error = 0;
    const auto real = real_path_of(*path, error);
    if (!real) return {status_for_errno(error), std::nullopt};
    if (!allowed(*real)) return {403, std::nullopt};

    // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test then refuses.
    // O_NOFOLLOW fails if the last component has become a symbolic link since it was resolved.
    FileDescriptor fd(::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return {status_for_errno(errno), std::nullopt};
    struct stat info {};
    // Type and size come from the descriptor, not the path, so they describe the very file that
    // will be read.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {403, std::nullopt};
    // An unreadable link compares as different too, and is refused.
    if (path_of_descriptor(fd.get()) != *real) return {403, std::nullopt};
    return {200, OpenedFile{std::move(fd), *real, static_cast<std::uint64_t>(info.st_size)}};
}

// Turns a Range header into inclusive first and last offsets. A missing header, another unit,
// several ranges or malformed numbers give a default RangeRequest, not an error. With size 1000,
// "bytes=500-" gives 500 to 999, "bytes=900-2000" is cut to 900 to 999, and "bytes=1000-" is
// unsatisfiable.
RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes=";
    if (!header) return {};
    auto spec = trim(*header);
    if (!spec.starts_with(kUnit)) return {};
    spec = trim(spec.substr(kUnit.size()));
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return {};
    const auto first_text = trim(spec.substr(0, dash));
    const auto last_text = trim(spec.substr(dash + 1));
    const RangeRequest unsatisfiable{RangeRequest::Kind::Unsatisfiable};

    if (first_text.empty()) {  // the last N bytes
        const auto count = parse_number(last_text);
        if (!count) return {};
        if (*count == 0 || size == 0) return unsatisfiable;
        // With size 1000, "bytes=-200" gives 800 to 999; "bytes=-5000" is limited to the size and
        // gives 0 to 999.
        return {RangeRequest::Kind::Partial, size - std::min(*count, size), size - 1};
    }
    const auto first = parse_number(first_text);
    if (!first) return {};
    // The zero case avoids wrapping below zero; an empty file then ends as unsatisfiable, since
    // any first offset is at or past its size.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!last_text.empty()) {
        const auto requested = parse_number(last_text);
        if (!requested || *requested < *first) return {};
        last = std::min(*requested, last);
    }
    if (*first >= size) return unsatisfiable;
    return {RangeRequest::Kind::Partial, *first, last};
}

std::string content_type_for(const std::filesystem::path& path) {
    // The guess uses the name alone, as no file content is passed in.
    g_autofree char* type = g_content_type_guess(path.filename().c_str(), nullptr, 0, nullptr);
    g_autofree char* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    return mime ? mime : "application/octet-stream";
}

// Builds status, headers and the span to send, without reading the content. Error answers, 416
// included, leave the file unset, which tells run_job that there is nothing to read.
FileResponse answer_file_request(std::string_view encoded_path, std::optional<std::string_view> range_header,
                                 const PathFilter& allowed) {
    FileResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    // Pages of another origin read these to seek through media.
    response.headers.emplace_back("Access-Control-Expose-Headers", "Accept-Ranges, Content-Length, Content-Range");
    auto lookup = open_requested_file(encoded_path, allowed);
    if (lookup.status != 200) {
        response.status = lookup.status;
        return response;
    }
    const auto size = lookup.file->size;
    const auto range = parse_range(range_header, size);
    response.headers.emplace_back("Accept-Ranges", "bytes");
    response.headers.emplace_back("Content-Type", content_type_for(lookup.file->real_path));
    switch (range.kind) {
    case RangeRequest::Kind::Unsatisfiable:
        response.status = 416;
        response.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
        return response;
    case RangeRequest::Kind::Partial: {
        auto last = range.last;
        // Ranges that reach the end of the file are not cut, because they are streamed and not
        // held in memory. In a 100 MiB file, a request for bytes 0 to 52428799 is cut to last =
        // 16777215, and Content-Range reports that shorter span.
        if (last + 1 < size && last - range.first + 1 > kMaxBoundedRange) last = range.first + kMaxBoundedRange - 1;
        response.status = 206;
        response.offset = range.first;
        response.length = last - range.first + 1;
        response.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", range.first, last, size));
        break;
    }
    case RangeRequest::Kind::Whole:
        response.status = 200;
        response.length = size;
        break;
    }
    response.headers.emplace_back("Content-Length", std::to_string(response.length));
    response.file = std::move(lookup.file);
    return response;
}

namespace {

struct SchemeHandler {
    PathFilter allowed;
};

// One request's work, done on a worker thread and handed back to the main thread.
struct SchemeJob {
    std::string encoded_path;
    std::optional<std::string> range;
    // A copy, so the worker does not touch the SchemeHandler that WebKit owns.
    PathFilter allowed;
    FileResponse response;
    GBytes* body = nullptr;  // the bytes of a range that ends before the end of the file
    bool stream_to_end = false;
    // When not empty, finish_job fails the request with this text and sends no response.
    std::string failure;

    ~SchemeJob() {
        if (body) g_bytes_unref(body);
    }
};

// Fills the whole buffer or returns false. pread may deliver less than asked, so it loops, and a
// result of 0 means the file ended early, for example because it was shortened after fstat.
bool read_exactly(int fd, std::uint64_t offset, std::vector<std::uint8_t>& out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const auto got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Runs on a worker thread. Failures are recorded in the job, so the task itself returns TRUE on
// each path.
void run_job(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<SchemeJob*>(data);
    job->response = answer_file_request(job->encoded_path, job->range, job->allowed);
    auto& file = job->response.file;
    if (!file) {
        g_task_return_boolean(task, TRUE);
        return;
    }
    const auto fd = file->fd.get();
    // A stream over the descriptor runs on to the end of the file, so it suits only spans that end
    // there. An empty file also comes this way, as 0 + 0 equals its size.
    if (job->response.offset + job->response.length == file->size) {
        job->stream_to_end = ::lseek(fd, static_cast<off_t>(job->response.offset), SEEK_SET) >= 0;
        if (!job->stream_to_end) job->failure = "cannot seek in the file";
    } else {
        std::vector<std::uint8_t> bytes(job->response.length);
        if (read_exactly(fd, job->response.offset, bytes)) {
            job->body = g_bytes_new(bytes.data(), bytes.size());
        } else {
            job->failure = "cannot read the file";
        }
    }
    g_task_return_boolean(task, TRUE);
}

// Runs back on the thread that started the task, where the WebKit calls are made.
void finish_job(GObject* source, GAsyncResult* result, gpointer) {
    auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
    auto* job = static_cast<SchemeJob*>(g_task_get_task_data(G_TASK(result)));
    if (!job->failure.empty()) {
        g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, job->failure.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    auto& response = job->response;
    g_autoptr(GInputStream) stream = nullptr;
    if (job->stream_to_end) {
        // release() gives the descriptor to the stream, which closes it because of TRUE; otherwise
        // the job's destructor would close it while WebKit still reads.
        stream = g_unix_input_stream_new(response.file->fd.release(), TRUE);
    } else if (job->body) {
        stream = g_memory_input_stream_new_from_bytes(job->body);
    } else {
        // Error answers have an empty body but keep their status and headers.
        stream = g_memory_input_stream_new();
    }
    g_autoptr(WebKitURISchemeResponse) answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.length));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(answer, value.c_str());
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, answer);
}

void handle_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* handler = static_cast<const SchemeHandler*>(data);
    auto job = std::make_unique<SchemeJob>();
    job->allowed = handler->allowed;
    // G_URI_FLAGS_ENCODED keeps the percent escapes, leaving decode_once to do the only decoding.
    // A URI that does not parse becomes an empty path, which is answered with 403.
    g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    job->encoded_path = uri ? g_uri_get_path(uri) : "";
    if (auto* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* range = soup_message_headers_get_one(headers, "Range")) job->range = range;
    }
    // The task holds a reference to the request until finish_job has run.
    g_autoptr(GTask) task = g_task_new(request, nullptr, finish_job, nullptr);
    g_task_set_task_data(task, job.release(), [](gpointer p) { delete static_cast<SchemeJob*>(p); });
    g_task_run_in_thread(task, run_job);
}

}  // namespace

// The secure mark lets https pages load the scheme without mixed-content blocking, and the CORS
// mark allows cross-origin requests to it. The handler lives until WebKit calls the deleter passed
// here.
void register_file_scheme(WebKitWebContext* context, const std::string& scheme, PathFilter allowed) {
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), handle_request, new SchemeHandler{std::move(allowed)},
        [](gpointer p) { delete static_cast<SchemeHandler*>(p); });
}

}  // namespace fw
