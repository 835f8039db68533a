#pragma once
// The one HTTP client of the service clients, over libcurl: headers sent in the caller's order, the reply's status
// and every header line in order as soon as they arrive, the body whole or in pieces; redirects answered, never
// followed; TLS always verified; no cookie engine; cancellable from another thread.
#include "base/status.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};
using HttpHeaders = std::vector<HttpHeader>;

// Every value of the header `name` (compared without regard to case), in the order received.
std::vector<std::string> header_values(const HttpHeaders& headers, std::string_view name);

// Whether a header value may be sent: tab and visible ASCII with blank (0x20 to 0x7E) only.
bool is_valid_header_value(std::string_view value);

struct HttpLimits {
    // The whole exchange, from the start until the body's last byte; none for a request whose caller sets no bound.
    std::optional<std::chrono::milliseconds> total;
    // Without a total bound a dead peer still ends the request: the connection must stand within `connect`, and
    // no byte may stay unmoved for `stall`.
    std::chrono::milliseconds connect{15'000};
    std::chrono::seconds stall{60};
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;  // sent in this order; the client adds only Host and, with a body, Content-Length
    std::string body;
    HttpLimits limits;
};

struct HttpReplyHead {
    int status = 0;
    HttpHeaders headers;                        // every header line in order, Set-Cookie lines each on their own
    std::optional<std::uint64_t> content_length;  // as the reply announced it
};

struct HttpReply {
    HttpReplyHead head;
    std::string body;
};

// Why a request got no reply; each kind reads as one short fixed text (`http_error_text`).
enum class HttpErrorKind {
    InvalidRequest,   // a bad URL, method or header value: nothing was sent
    ConnectRefused,   // "connection refused"
    HostNotFound,     // "host not found"
    TimedOut,         // "timed out": the total bound, the connect bound or a stall
    Tls,              // "TLS failure"
    ConnectionLost,   // "connection lost": the peer closed or reset it mid-exchange
    Cancelled,        // "cancelled"
    Transfer,         // "transfer failed": anything else
};
std::string_view http_error_text(HttpErrorKind kind);

struct HttpError {
    HttpErrorKind kind;
    std::string text;  // fixed per kind, or which header or URL was refused; never an address or a query
};

// Stops a request from any thread, at once or as soon as it starts; one per request.
class HttpCancel {
public:
    HttpCancel();
    ~HttpCancel();
    HttpCancel(const HttpCancel&) = delete;
    HttpCancel& operator=(const HttpCancel&) = delete;

    void cancel();
    bool is_cancelled() const;

    struct Shared;

private:
    friend class HttpClient;
    std::shared_ptr<Shared> shared_;
};

// What a streamed request hands over: the head once, then each piece of the body; returning false from a piece
// stops the transfer (reported as Cancelled).
struct HttpStreamHandlers {
    std::function<void(const HttpReplyHead&)> on_head;
    std::function<bool(std::string_view piece)> on_body;
};

class HttpClient {
public:
    // `default_headers` (a User-Agent and the like) follow each request's own headers on the wire.
    explicit HttpClient(HttpHeaders default_headers = {});

    // The whole reply with its body, or why there is none. Any status is a reply, 3xx included.
    struct Result {
        std::optional<HttpReply> reply;
        std::optional<HttpError> error;
    };
    Result send(const HttpRequest& request, const HttpCancel* cancel = nullptr) const;

    // The reply as it arrives; none when the exchange completed, else why it did not.
    std::optional<HttpError> stream(const HttpRequest& request, const HttpStreamHandlers& handlers,
                                    const HttpCancel* cancel = nullptr) const;

    const HttpHeaders& default_headers() const { return default_headers_; }

private:
    HttpHeaders default_headers_;
};

}  // namespace larkspurnote
