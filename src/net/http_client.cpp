/*
 * Sends HTTP requests through libcurl, either streaming the reply to handlers or gathering it
 * whole. A request is checked and its headers built before libcurl is touched; then a fresh easy
 * handle is configured and driven in a loop on the calling thread. The callbacks collect the head,
 * pass it on once and then pass on the body pieces. Another thread can stop the loop through the
 * shared cancel state, whose mutex guards both the flag and the handle to wake. Failures come back
 * as a small set of error kinds with fixed or short texts.
 */
#include "net/http_client.hpp"

#include "base/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <strings.h>

namespace larkspurnote {

struct HttpCancel::Shared {
    std::mutex mutex;
    bool cancelled = false;
    // Null whenever no transfer is registered. It is borrowed from perform(), which clears it
    // before freeing the handle.
    CURLM* running = nullptr;  // the transfer's loop while it runs, woken by cancel()
};

HttpCancel::HttpCancel() : shared_(std::make_shared<Shared>()) {}
HttpCancel::~HttpCancel() = default;

// The flag is not reset here, so a cancel made before a transfer starts stops that one too. Waking
// under the lock keeps perform() from freeing the multi handle in the middle of the call.
void HttpCancel::cancel() {
    const std::lock_guard lock(shared_->mutex);
    shared_->cancelled = true;
    if (shared_->running) curl_multi_wakeup(shared_->running);
}

bool HttpCancel::is_cancelled() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->cancelled;
}

// Compares names without regard to case and returns the values of repeated headers in their order;
// the result is empty when the name is absent.
std::vector<std::string> header_values(const HttpHeaders& headers, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& header : headers) {
        if (header.name.size() == name.size() &&
            strncasecmp(header.name.data(), name.data(), name.size()) == 0) {
            values.push_back(header.value);
        }
    }
    return values;
}

// Accepts tab and printable ASCII, and also an empty value. Refusing CR and LF keeps a value from
// ending its line and starting another header; bytes above 0x7E are refused whether char is signed
// or not.
bool is_valid_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::string_view http_error_text(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::InvalidRequest: return "invalid request";
        case HttpErrorKind::ConnectRefused: return "connection refused";
        case HttpErrorKind::HostNotFound: return "host not found";
        case HttpErrorKind::TimedOut: return "timed out";
        case HttpErrorKind::Tls: return "TLS failure";
        case HttpErrorKind::ConnectionLost: return "connection lost";
        case HttpErrorKind::Cancelled: return "cancelled";
        case HttpErrorKind::Transfer: break;
    }
    return "transfer failed";
}

namespace {

HttpError error_of(HttpErrorKind kind) { return {kind, std::string(http_error_text(kind))}; }

// The HTTP token alphabet, used for both methods and header names. Blanks, colons and line breaks
// fall outside it, so neither can spill into the rest of its line.
bool is_token(std::string_view text) {
    constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::ranges::all_of(text, [&](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               kMarks.find(c) != std::string_view::npos;
    });
}

// The sizes are compared first because the views need not end in a null byte and strncasecmp must
// stay within both.
bool names_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Groups libcurl's codes by what the caller can tell apart; a code not listed becomes Transfer.
HttpErrorKind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT: return HttpErrorKind::ConnectRefused;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpErrorKind::HostNotFound;
        case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::TimedOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return HttpErrorKind::Tls;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return HttpErrorKind::ConnectionLost;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return HttpErrorKind::InvalidRequest;
        default: return HttpErrorKind::Transfer;
    }
}

// The state libcurl's callbacks share for one transfer.
struct Transfer {
    const HttpStreamHandlers& handlers;
    HttpReplyHead head;
    bool head_handed_over = false;
    bool stopped_by_receiver = false;

    // Reached from the blank line after a head, from the first body piece and from the end of
    // stream(). The flag makes whichever comes first the one that counts.
    void hand_over_head() {
        if (head_handed_over) return;
        head_handed_over = true;
        if (handlers.on_head) handlers.on_head(head);
    }
};

void read_header_line(Transfer& transfer, std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim 1xx reply's head is replaced by the final one.
        transfer.head = {};
        // For "HTTP/1.1 404 Not Found" the blank is at index 8 and the next three characters give
        // 404. Searching for the blank also handles "HTTP/2 200", where the version is shorter.
        const auto blank = line.find(' ');
        if (blank != std::string_view::npos) {
            const auto digits = line.substr(blank + 1, 3);
            std::from_chars(digits.data(), digits.data() + digits.size(), transfer.head.status);
        }
        return;
    }
    if (line.empty()) {
        // An interim reply such as 100 also ends in a blank line, but its head is held back
        // because the final reply is still to come.
        if (transfer.head.status >= 200) transfer.hand_over_head();
        return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    HttpHeader header{std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1), " \t"))};
    if (names_equal(header.name, "content-length")) {
        std::uint64_t length = 0;
        const auto* end = header.value.data() + header.value.size();
        // The length is stored only if parsing reaches the end of the value: "12, 12" stops at the
        // comma and is not stored, though the header itself is still kept in the list.
        if (std::from_chars(header.value.data(), end, length).ptr == end) transfer.head.content_length = length;
    }
    transfer.head.headers.push_back(std::move(header));
}

// libcurl takes any other return value as a failure and ends the transfer, so lines that were
// ignored are reported as consumed too.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    read_header_line(*static_cast<Transfer*>(user), std::string_view(data, size * count));
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    // Guarantees that on_head runs before the first on_body.
    transfer.hand_over_head();
    if (transfer.handlers.on_body && !transfer.handlers.on_body(std::string_view(data, size * count))) {
        // libcurl reports this stop as CURLE_WRITE_ERROR; the flag lets stream() recognise it as
        // the receiver's own choice and answer Cancelled.
        transfer.stopped_by_receiver = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return size * count;
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

bool has_header(const HttpHeaders& headers, std::string_view name) {
    return std::ranges::any_of(headers, [&](const HttpHeader& header) { return names_equal(header.name, name); });
}

// Our headers in order; the defaults libcurl would add of its own (Accept, a form Content-Type, Expect) are
// switched off unless the caller sends them.
std::optional<HttpError> build_header_list(const HttpHeaders& headers, HeaderList& list) {
    for (const auto& header : headers) {
        if (!is_token(header.name)) return HttpError{HttpErrorKind::InvalidRequest, "invalid header name"};
        if (!is_valid_header_value(header.value)) {
            return HttpError{HttpErrorKind::InvalidRequest, "invalid header value for " + header.name};
        }
        // libcurl reads "Name:" with nothing after it as an order to drop that header, and "Name;"
        // as a header sent with an empty value.
        const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        // Appending to a non-empty list returns the same first node, so ownership is released
        // beforehand; otherwise reset() would free the list it is about to hold.
        list.reset(curl_slist_append(list.release(), line.c_str()));
    }
    for (const std::string_view name : {"Accept", "Content-Type", "Expect"}) {
        if (!has_header(headers, name)) list.reset(curl_slist_append(list.release(), (std::string(name) + ":").c_str()));
    }
    return std::nullopt;
}

// A POST, PUT or PATCH counts as sending a body even when that body is empty, so it still goes out
// with a length of 0.
void set_method_and_body(CURL* easy, const HttpRequest& request) {
    const bool sends_body = !request.body.empty() || request.method == "POST" || request.method == "PUT" ||
                            request.method == "PATCH";
    if (sends_body) {
        // The explicit size lets a body contain null bytes. libcurl does not copy the data, so the
        // request must stay unchanged until the transfer ends.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        // The body options make libcurl send a POST; this replaces only the method word.
        if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "HEAD") {
        // Setting just the method word to HEAD would leave libcurl waiting for a body that does
        // not come.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

// A total limit covers the whole transfer and replaces the other two. Without it a transfer may
// last as long as data flows: with a stall of 30, libcurl gives up after 30 seconds below 1 byte
// per second.
void set_limits(CURL* easy, const HttpLimits& limits) {
    if (limits.total) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total->count()));
        return;
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
}

// Global set-up has to finish before the first handle is made; concurrent first callers wait here
// for it.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Runs the transfer on a multi handle of its own, so that a cancel from another thread wakes its wait at once.
CURLcode perform(CURL* easy, HttpCancel::Shared* cancel) {
    const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (cancel) {
        const std::lock_guard lock(cancel->mutex);
        if (cancel->cancelled) return CURLE_ABORTED_BY_CALLBACK;
        // Checked and registered under one lock, so a cancel either is seen above or finds the
        // handle to wake. A wake-up sent before the wait begins makes the next curl_multi_poll
        // return at once.
        cancel->running = multi.get();
    }
    curl_multi_add_handle(multi.get(), easy);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (cancel) {
            const std::lock_guard lock(cancel->mutex);
            // Tested before the finished state, so a cancel wins even if the transfer completed in
            // this same round.
            if (cancel->cancelled) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
        }
        if (running == 0) {
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                // curl_multi_perform reports only the loop's own health; the transfer's result
                // arrives in this message.
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            break;
        }
        // Returns early on socket activity, a libcurl timer or a wake-up; 1000 ms is just the
        // longest wait.
        curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    if (cancel) {
        const std::lock_guard lock(cancel->mutex);
        // Must come before the multi handle is freed on return, or a late cancel() would wake a
        // dead handle.
        cancel->running = nullptr;
    }
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

}  // namespace

HttpClient::HttpClient(HttpHeaders default_headers) : default_headers_(std::move(default_headers)) {}

// Blocks until the transfer ends and runs the handlers on the calling thread. An error may follow
// after the head and some of the body have already been handed over. An HTTP error status such as
// 404 is a normal reply here, not an HttpError.
std::optional<HttpError> HttpClient::stream(const HttpRequest& request, const HttpStreamHandlers& handlers,
                                            const HttpCancel* cancel) const {
    if (!is_token(request.method)) return HttpError{HttpErrorKind::InvalidRequest, "invalid method"};
    HttpHeaders headers = request.headers;
    // The defaults are added after the request's own headers, not merged: a name present in both
    // appears twice.
    headers.insert(headers.end(), default_headers_.begin(), default_headers_.end());
    HeaderList list;
    if (auto refused = build_header_list(headers, list)) return refused;

    init_curl_once();
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return error_of(HttpErrorKind::Transfer);
    Transfer transfer{handlers, {}, false, false};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is delivered as an ordinary reply, leaving the next step to the caller.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which would affect the other threads of the
    // process.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // libcurl keeps only the pointer. The list is declared before the easy handle and so is
    // destroyed after it.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    set_method_and_body(handle, request);
    set_limits(handle, request.limits);

    // The cancel state is borrowed as a raw pointer, so the HttpCancel must outlive this call.
    const CURLcode code = perform(handle, cancel ? cancel->shared_.get() : nullptr);
    if (code == CURLE_ABORTED_BY_CALLBACK || (code == CURLE_WRITE_ERROR && transfer.stopped_by_receiver)) {
        return error_of(HttpErrorKind::Cancelled);
    }
    if (code != CURLE_OK) {
        const auto kind = kind_of(code);
        return kind == HttpErrorKind::InvalidRequest ? HttpError{kind, "invalid URL"} : error_of(kind);
    }
    transfer.hand_over_head();  // a reply without body and without a blank line after its head
    return std::nullopt;
}

// Builds on stream() with handlers that store the head and append each piece, so the whole body is
// held in memory. The result carries either a reply or an error; a partly received body is dropped
// on failure.
HttpClient::Result HttpClient::send(const HttpRequest& request, const HttpCancel* cancel) const {
    HttpReply reply;
    const HttpStreamHandlers handlers{
        [&](const HttpReplyHead& head) { reply.head = head; },
        [&](std::string_view piece) {
            reply.body.append(piece);
            return true;
        },
    };
    if (auto error = stream(request, handlers, cancel)) return {std::nullopt, std::move(error)};
    return {std::move(reply), std::nullopt};
}

}  // namespace larkspurnote
