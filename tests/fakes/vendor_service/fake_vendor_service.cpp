/*
 * Runs an HTTP server on a loopback port that plays a web service for tests. A connection is read
 * through a stream that keeps its raw bytes; the request handler set up in the constructor takes
 * the header lines from there, records the request, calls the listener, waits while the route is
 * held, and only then asks for a reply, which comes from a script if there is one and otherwise
 * from the built-in routes. Handlers run on the server's threads and share their state with the
 * test through one mutex. One condition variable wakes them when a route is released or the
 * service stops.
 */
#include "vendor_service/fake_vendor_service.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <stdexcept>
#include <string_view>
#include <strings.h>

namespace larkspurnote::testing {

namespace {

// The stream a connection is served through: the bytes read are kept, so the request's header lines can be
// recorded as they came (the library's own request holds them sorted by name).
class RecordingStream final : public httplib::Stream {
public:
    // The stream borrows the socket; Server::process_and_close_socket closes it once the request
    // is served.
    explicit RecordingStream(int socket) : socket_(socket) {}

    bool is_readable() const override { return wait_for(POLLIN); }
    bool is_writable() const override { return wait_for(POLLOUT); }
    // Returns -1 when nothing arrives within the wait, 0 when the peer has closed, otherwise the
    // byte count. Just the bytes really received are appended, so received_ mirrors the
    // connection's input, body included.
    ssize_t read(char* ptr, size_t size) override {
        if (!wait_for(POLLIN)) return -1;
        const ssize_t got = ::recv(socket_, ptr, size, 0);
        if (got > 0) received_.append(ptr, static_cast<std::size_t>(got));
        return got;
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!wait_for(POLLOUT)) return -1;
        // Without MSG_NOSIGNAL, writing to a client that has already hung up would raise SIGPIPE
        // and end the whole test process. With it the call returns an error. The count may be less
        // than size.
        return ::send(socket_, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(::getsockname, ip, port); }
    socket_t socket() const override { return socket_; }

    // The header lines of the request head read so far, the request line left out.
    std::vector<std::string> header_lines() const {
        // Walks from one line break to the next and stops at the blank line. For "GET /
        // HTTP/1.1\r\nHost: a\r\n\r\n" the first break is at 14 and end is 23: one pass cuts 23 -
        // 14 - 2 = 7 characters from 16, "Host: a", and start becomes 23, which ends the loop. A
        // request without headers has start equal to end at once and gives no lines. As the first
        // blank line counts, one inside the body changes nothing.
        std::vector<std::string> lines;
        const auto end = received_.find("\r\n\r\n");
        std::size_t start = received_.find("\r\n");
        while (start != std::string::npos && start < end) {
            const auto next = received_.find("\r\n", start + 2);
            lines.push_back(received_.substr(start + 2, next - start - 2));
            start = next;
        }
        return lines;
    }

private:
    // Waits at most ten seconds for the socket. A hang-up or socket error also counts as ready,
    // and the recv or send that follows then reports it. A timeout or a failed poll gives false,
    // which read and write turn into -1.
    bool wait_for(short events) const {
        pollfd entry{socket_, events, 0};
        return ::poll(&entry, 1, 10'000) > 0;
    }
    // The two public getters differ just in the system call they pass in. If that call fails, ip
    // and port keep the values the caller gave them. The address is read as IPv4, which fits a
    // server bound to 127.0.0.1.
    void address_of(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        if (query(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
        ip = text;
        port = ntohs(address.sin_port);
    }

    int socket_;
    // Grows for the life of the connection; with one request a connection it can hold no earlier
    // request's head.
    std::string received_;
};

// Carries the stream from process_and_close_socket to the request handler, which the library calls
// with its own request object and no stream. It is per thread because connections are served on
// several threads at once, and it is set only while process_request runs.
thread_local const RecordingStream* current_stream = nullptr;

}  // namespace

// Serves each connection through a recording stream, one request a connection.
class FakeVendorService::Server final : public httplib::Server {
private:
    // Replaces the library's handling of an accepted socket, so shutting down and closing it is
    // done here too. The stream lives on this stack frame, hence the pointer is cleared before
    // returning. Passing close_connection as true makes the library end the connection after one
    // request, so a client has to connect again for the next.
    bool process_and_close_socket(socket_t sock) override {
        RecordingStream stream(sock);
        current_stream = &stream;
        bool closed = false;
        const bool served = process_request(stream, /*close_connection=*/true, closed, nullptr);
        current_stream = nullptr;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return served;
    }
};

// The reply is filled in by position: status, headers, body, silent, then announce_length and
// cut_short_by with their defaults. A new field placed among the first four in FakeReply would
// shift the values in these factories. The body is one piece with no pause.
FakeReply FakeReply::json(int status, std::string body) {
    return {status, {{"Content-Type", "application/json"}}, {{std::chrono::milliseconds(0), std::move(body)}}, false};
}

// With silent set the handler looks at neither the status nor the body; it blocks until the
// service stops.
FakeReply FakeReply::silence() { return {200, {}, {}, true}; }

// ---- the translation proxy ----

FakeReply FakeReply::event_stream(std::vector<FakeBodyPiece> pieces) {
    // announce_length keeps its default of true, so the pieces come with their pauses but under a
    // total length announced up front.
    return {200, {{"Content-Type", "text/event-stream"}}, std::move(pieces), false};
}

FakeReply FakeReply::package(std::vector<FakeBodyPiece> pieces, bool announce_length, std::size_t cut_short_by) {
    return {200, {{"Content-Type", "application/octet-stream"}}, std::move(pieces), false, announce_length,
            cut_short_by};
}

namespace {

// Sends the reply's pieces after their pauses (`stopped_after` waits one and tells whether the service stops),
// with the whole length announced or in chunks, and closes the connection early when the body is to be cut short.
void provide_body(httplib::Response& response, const std::string& content_type, FakeReply reply,
                  std::function<bool(std::chrono::milliseconds)> stopped_after) {
    std::size_t length = 0;
    for (const auto& piece : reply.body) length += piece.bytes.size();
    // The min keeps the unsigned subtraction from wrapping when the cut is larger than the body.
    // For 10 bytes cut short by 3, sent is 7 while 10 is still announced; a cut of 20 sends
    // nothing.
    const std::size_t sent = length - std::min(reply.cut_short_by, length);
    const bool cut = sent < length;
    // The lambda owns the pieces, because the library calls it after the handler has returned.
    // Returning false makes the library give up the connection. With pieces of 4 and 6 bytes and
    // sent at 7, the first goes out whole and leaves 3, the second is trimmed to 3 bytes, left
    // reaches 0 and the cut returns false, so the client is missing 3 announced bytes.
    auto write = [pieces = std::move(reply.body), sent, cut, stopped_after](httplib::DataSink& sink) {
        std::size_t left = sent;
        for (const auto& piece : pieces) {
            if (stopped_after(piece.pause)) return false;
            const auto count = std::min(left, piece.bytes.size());
            if (count > 0 && !sink.write(piece.bytes.data(), count)) return false;
            left -= count;
            if (left == 0 && cut) return false;
        }
        return true;
    };
    // In chunked form sink.done() writes the closing chunk. A cut body returns before it, so the
    // client sees the stream end without its terminator.
    if (!reply.announce_length) {
        response.set_chunked_content_provider(content_type, [write](size_t, httplib::DataSink& sink) {
            if (!write(sink)) return false;
            sink.done();
            return true;
        });
        return;
    }
    // The library calls a provider with the offset reached so far. The whole body is written in
    // the call at offset 0, so a later call must not start it again.
    response.set_content_provider(length, content_type, [write](size_t offset, size_t, httplib::DataSink& sink) {
        return offset != 0 || write(sink);
    });
}

}  // namespace

namespace {

// The port is left at 0, which lets the system choose a free one; getsockname then reads the
// choice back into the same structure. Throws if either call fails.
int bind_loopback(int socket) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("fake vendor service: cannot bind a loopback port");
    }
    return ntohs(address.sin_port);
}

// The sizes are compared first because strncasecmp looks at just the given number of bytes, and a
// view need not end in a null byte.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

constexpr std::string_view kVerificationPath = "/api/larkspurnote/encryption/verification";
constexpr std::string_view kResetPath = "/api/larkspurnote/encryption/reset";
constexpr std::string_view kRegisterPath = "/api/larkspurnote/devices/register";
constexpr std::string_view kSyncPath = "/api/larkspurnote/sync";

// Without a '?' find gives npos and substr returns the whole target. Scripts, holds and the
// built-in routes are matched on this form, so a query never affects which one applies.
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// The decoded value of a query key of the target; empty when absent.
std::string query_value(const std::string& target, const std::string& key) {
    const auto mark = target.find('?');
    if (mark == std::string::npos) return {};
    httplib::Params params;
    httplib::detail::parse_query_text(target.substr(mark + 1), params);
    const auto found = params.find(key);
    return found == params.end() ? std::string() : found->second;
}

// The value of the request's cookie `name`; empty when it sent none.
std::string cookie_value(const RecordedRequest& request, std::string_view name) {
    constexpr std::string_view kCookie = "cookie: ";
    const std::string prefix = std::string(name) + "=";
    for (const std::string_view line : request.header_lines) {
        // substr(0, n) is harmless on a shorter line, and a line that passes this test is long
        // enough for the substr(n) below, which would otherwise throw.
        if (!equal_ignoring_case(line.substr(0, kCookie.size()), kCookie)) continue;
        const auto value = line.substr(kCookie.size());
        // The cookie is looked for at the start of the line's value. For "session_id=abc; a=1" the
        // ';' is at 14 and the prefix is 11 long, which leaves 3 characters, "abc". Without a ';'
        // the count is huge and substr stops at the end of the line.
        if (value.starts_with(prefix)) return std::string(value.substr(prefix.size(), value.find(';') - prefix.size()));
    }
    return {};
}

}  // namespace

FakeVendorService::FakeVendorService() : server_(std::make_unique<Server>()) {
    // This socket is bound but never put into listening, so connections to it are refused, and
    // keeping it open stops another program from taking the port and answering there.
    refused_socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    refused_port_ = bind_loopback(refused_socket_);

    // Serves a request on one of the library's threads. The order matters to tests: the request is
    // recorded before the listener hears of it and before any hold, so a test can see a held
    // request in requests(). The reply is chosen after the hold, so one scripted while the request
    // waits still applies.
    const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded{request.method, request.target, current_stream->header_lines(), request.body};
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(recorded);
        }
        std::function<void(const RecordedRequest&)> listener;
        {
            const std::lock_guard lock(mutex_);
            // The listener is copied under the lock and called without it. It may therefore call
            // the service's own methods, which take the same mutex, and may be replaced while a
            // call is running.
            listener = listener_;
        }
        if (listener) listener(recorded);
        wait_while_held(recorded);
        auto reply = reply_to(recorded);
        if (reply.silent) {
            std::unique_lock lock(mutex_);
            // The wait gives up the mutex, so other requests go on being served while this one
            // stays silent.
            state_changed_.wait(lock, [this] { return stopping_; });
            return;
        }
        response.status = reply.status;
        std::string content_type = "application/json";
        for (const auto& [name, value] : reply.headers) {
            // The content type is handed to the body setter, which writes that header itself. The
            // others are added with emplace into a multimap, so two Set-Cookie entries both go
            // out.
            if (equal_ignoring_case(name, "Content-Type")) {
                content_type = value;
            } else {
                response.headers.emplace(name, value);
            }
        }
        std::size_t length = 0;
        for (const auto& piece : reply.body) length += piece.bytes.size();
        // An empty body is answered at once: pauses of empty pieces, announce_length and
        // cut_short_by have no effect here.
        if (length == 0) {
            response.set_content("", content_type);
            return;
        }
        // Sleeps for the pause but wakes early when the service stops. wait_for returns the
        // predicate's value, so true means stopping and ends the body, and false means the pause
        // ran its full time.
        provide_body(response, content_type, std::move(reply), [this](std::chrono::milliseconds pause) {
            std::unique_lock lock(mutex_);
            return state_changed_.wait_for(lock, pause, [this] { return stopping_; });
        });
    };
    const std::string any = ".*";
    // One handler takes these five methods on any path; telling the routes apart is left to
    // reply_to.
    server_->Get(any, serve).Post(any, serve).Put(any, serve).Patch(any, serve).Delete(any, serve);
    // Binding comes before the thread starts, so the port is known, and origin() valid, by the
    // time the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake vendor service: cannot listen on a loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the loop runs would be lost, and the loop would then never end.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The flag is set under the lock so that no handler can test it and then miss the notification.
// Held, silent and pausing handlers must be woken before the join, because the listening thread
// ends only after the library's workers have finished. Joining here, before members are destroyed,
// keeps the handlers' use of this object valid.
FakeVendorService::~FakeVendorService() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    state_changed_.notify_all();
    server_->stop();
    thread_.join();
    ::close(refused_socket_);
}

std::string FakeVendorService::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeVendorService::set_blob_origin(std::string origin) {
    const std::lock_guard lock(mutex_);
    blob_origin_ = std::move(origin);
}

std::vector<std::string> FakeVendorService::stored_blobs() const {
    const std::lock_guard lock(mutex_);
    return stored_blobs_;
}

std::string FakeVendorService::refused_origin() const { return "http://127.0.0.1:" + std::to_string(refused_port_); }

void FakeVendorService::script(const std::string& method, const std::string& path, std::vector<FakeReply> replies) {
    const std::lock_guard lock(mutex_);
    // Scripting a route again replaces its earlier replies and starts from the first. An empty
    // list hands the route back to the built-in behaviour, since reply_to skips a script without
    // replies.
    scripts_[{method, path}] = Scripted{std::move(replies), 0};
}

void FakeVendorService::add_account(FakeAccount account) {
    const std::lock_guard lock(mutex_);
    accounts_.push_back(std::move(account));
}

void FakeVendorService::add_sign_in_code(std::string code, std::string session_id) {
    const std::lock_guard lock(mutex_);
    sign_in_codes_[std::move(code)] = std::move(session_id);
}

// Holds are a set, not a count: holding a route twice still takes one release.
void FakeVendorService::hold(const std::string& method, const std::string& path) {
    const std::lock_guard lock(mutex_);
    held_.insert({method, path});
}

void FakeVendorService::release(const std::string& method, const std::string& path) {
    {
        const std::lock_guard lock(mutex_);
        held_.erase({method, path});
    }
    // All waiters are woken because they share one condition variable; those on other held routes
    // check their own route and wait again.
    state_changed_.notify_all();
}

// Stopping also ends the wait, otherwise the destructor's join would never return.
void FakeVendorService::wait_while_held(const RecordedRequest& request) {
    std::unique_lock lock(mutex_);
    state_changed_.wait(lock, [&] {
        return stopping_ || !held_.contains({request.method, path_of(request.target)});
    });
}

std::vector<RecordedRequest> FakeVendorService::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void FakeVendorService::on_request(std::function<void(const RecordedRequest&)> listener) {
    const std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

// Takes the lock for the whole choice, and the route methods called from here rely on it. They
// must not lock mutex_ again, directly or through accessors such as verification_blob(), since
// std::mutex is not recursive. A script wins over the built-in route, whose side effects then do
// not happen: a scripted PUT to the blob path stores nothing.
FakeReply FakeVendorService::reply_to(const RecordedRequest& request) {
    const std::lock_guard lock(mutex_);
    const auto found = scripts_.find({request.method, path_of(request.target)});
    if (found != scripts_.end() && !found->second.replies.empty()) {
        auto& scripted = found->second;
        // Past the end the index stays on the last reply. With two replies, requests 1, 2 and 3
        // get indexes 0, 1 and 1.
        const auto& reply = scripted.replies[std::min(scripted.next, scripted.replies.size() - 1)];
        ++scripted.next;
        return reply;
    }
    const std::string path = path_of(request.target);
    if (request.method == "GET" && path == "/api/is_login") return session_check(request);
    if (request.method == "GET" && (path == "/api/app_login" || path == "/api/login")) return sign_in_address(request);
    if (request.method == "GET" && (path == "/api/app_auth" || path == "/api/auth")) return code_exchange(request);
    if (request.method == "POST" && path_of(request.target) == "/api/tracking/events") return tracking_batch(request);
    // The verification path is passed on for every method, so that verification() can answer 405
    // to those it does not take; the reset path goes there for POST alone, and other methods on it
    // end at the 404.
    if (path == kVerificationPath || (request.method == "POST" && path == kResetPath)) return verification(request);
    if (request.method == "GET" && path == "/api/chorale/feedback/get-upload-url") return upload_address();
    if (request.method == "PUT" && path == kFakeBlobPath) {
        stored_blobs_.push_back(request.body);
        return {201, {}, {}, false};
    }
    if (request.method == "POST" && path == "/api/chorale/feedback/submit") return feedback_submit();
    if (request.method == "POST" && path == kRegisterPath) return device_registration(request);
    if (request.method == "POST" && path == kSyncPath) return sync_relay(request);
    return FakeReply::json(404, R"({"status":404,"message":"not found"})");
}

std::optional<std::string> FakeVendorService::verification_blob(const std::string& mirel_id) const {
    const std::lock_guard lock(mutex_);
    const auto found = verification_blobs_.find(mirel_id);
    if (found == verification_blobs_.end()) return std::nullopt;
    return found->second;
}

// Sets the blob directly, with no session needed, and a later GET by an account with this mirel_id
// returns it.
void FakeVendorService::set_verification_blob(const std::string& mirel_id, std::string blob) {
    const std::lock_guard lock(mutex_);
    verification_blobs_[mirel_id] = std::move(blob);
}

// A request without a session cookie matches nobody, even an account whose session id is empty.
// The pointer goes into accounts_, which add_account may reallocate, so it is good only while the
// lock is held.
const FakeAccount* FakeVendorService::account_of(const RecordedRequest& request) const {
    const std::string session_id = cookie_value(request, "session_id");
    for (const auto& account : accounts_) {
        if (!session_id.empty() && account.session_id == session_id) return &account;
    }
    return nullptr;
}

// ---- sync encryption ----

// GET answers the account's blob (null before one was set); PUT and the reset POST replace it. Called with the
// lock held.
FakeReply FakeVendorService::verification(const RecordedRequest& request) {
    // The account is checked before the method, so an unknown session gets 401 even for a method
    // that would otherwise get 405.
    const FakeAccount* account = account_of(request);
    if (!account) return FakeReply::json(401, R"({"status":401,"message":"not logged in"})");
    if (request.method == "GET") {
        const auto found = verification_blobs_.find(account->mirel_id);
        nlohmann::ordered_json reply = {{"verification_blob", nullptr}};
        if (found != verification_blobs_.end()) reply["verification_blob"] = found->second;
        return FakeReply::json(200, reply.dump());
    }
    if (request.method != "PUT" && request.method != "POST") {
        return FakeReply::json(405, R"({"status":405,"message":"method not allowed"})");
    }
    // With exceptions turned off, malformed JSON parses to a discarded value, which is not an
    // object, so it gets the same 400 as a missing field. The other routes that read JSON do
    // likewise.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("verification_blob") || !body["verification_blob"].is_string()) {
        return FakeReply::json(400, R"({"status":400,"message":"no verification_blob"})");
    }
    verification_blobs_[account->mirel_id] = body["verification_blob"].get<std::string>();
    return FakeReply::json(200, R"({"status":0})");
}

// ---- sync ----

std::vector<std::string> FakeVendorService::relayed_changes(const std::string& mirel_id) const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> changes;
    const auto found = relayed_.find(mirel_id);
    if (found == relayed_.end()) return changes;
    for (const auto& relayed : found->second) changes.push_back(relayed.change);
    return changes;
}

// Any device of a signed-in account is taken, under the id it gives. Called with the lock held.
FakeReply FakeVendorService::device_registration(const RecordedRequest& request) {
    // Nothing is stored: the id is echoed back, and sync_relay does not ask whether a device was
    // registered.
    if (!account_of(request)) return FakeReply::json(401, R"({"status":401,"device_id":""})");
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("device_id") || !body["device_id"].is_string()) {
        return FakeReply::json(400, R"({"status":400,"device_id":""})");
    }
    return FakeReply::json(200, nlohmann::ordered_json{{"status", 0}, {"device_id", body["device_id"]}}.dump());
}

// A relay, not a merge: the account keeps every change in arrival order, and a device gets the other devices'
// changes after its cursor, which counts the changes the account held at its last sync. Called with the lock held.
FakeReply FakeVendorService::sync_relay(const RecordedRequest& request) {
    const FakeAccount* account = account_of(request);
    if (!account) return FakeReply::json(401, R"({"status":401,"message":"not logged in"})");
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("device_id") || !body["device_id"].is_string() ||
        !body.contains("changes") || !body["changes"].is_array()) {
        return FakeReply::json(400, R"({"status":400,"message":"not a sync request"})");
    }
    const std::string device = body["device_id"].get<std::string>();
    // A missing, null or empty cursor counts as 0, so a first sync gets all that the other devices
    // have sent.
    std::size_t cursor = 0;
    if (body.contains("last_sync_cursor") && body["last_sync_cursor"].is_string()) {
        const std::string text = body["last_sync_cursor"].get<std::string>();
        if (!text.empty()) cursor = std::stoul(text);
    }
    auto& changes = relayed_[account->mirel_id];
    // The device's own changes are appended before the reply is built, so the new cursor counts
    // them. Say the account holds changes from A, B, A, and A sends one more with cursor "1": the
    // list grows to 4, indexes 1 to 3 are looked at, B's change at index 1 is returned, A's own
    // are skipped, and the new cursor is "4".
    for (const auto& change : body["changes"]) changes.push_back({device, change.dump()});
    // Made an array explicitly, because a default value would be written as null when there is
    // nothing to send. A cursor at or past the end of the list gives this empty array.
    nlohmann::ordered_json server_changes = nlohmann::ordered_json::array();
    for (std::size_t index = cursor; index < changes.size(); ++index) {
        if (changes[index].device_id != device) {
            server_changes.push_back(nlohmann::ordered_json::parse(changes[index].change));
        }
    }
    const nlohmann::ordered_json reply = {{"status", 0},
                                          {"new_sync_cursor", std::to_string(changes.size())},
                                          {"server_changes", std::move(server_changes)},
                                          {"merged_clips", nlohmann::ordered_json::array()}};
    return FakeReply::json(200, reply.dump());
}

// Every event of a batch is taken; a body that is no batch is refused as the service would.
FakeReply FakeVendorService::tracking_batch(const RecordedRequest& request) {
    // Needs no account and keeps nothing beyond the recorded request. A batch of 3 events answers
    // accepted 3; an empty one is still a batch and answers 0.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("events") || !body["events"].is_array()) {
        return FakeReply::json(400, R"({"status":400,"message":"not a batch of events"})");
    }
    return FakeReply::json(200, nlohmann::ordered_json{{"accepted", body["events"].size()}, {"dropped", 0}}.dump());
}

// ---- the feedback service and the blob store ----

FakeReply FakeVendorService::upload_address() {
    // The local name hides the method, hence this->origin(). That call is fine under the lock, as
    // it takes none and reads a port fixed in the constructor.
    const std::string origin = blob_origin_.empty() ? this->origin() : blob_origin_;
    const nlohmann::ordered_json body = {
        {"status", 0},
        {"message", nullptr},
        {"data",
         {{"upload_url", origin + std::string(kFakeBlobPath) + "?" + std::string(kFakeBlobQuery)},
          {"private_storage_url", "feedback/larkspurnote-diagnostics.zip"}}}};
    return FakeReply::json(200, body.dump());
}

FakeReply FakeVendorService::feedback_submit() {
    // The counter is raised before use, so the first record is "fb-1". The submitted body is not
    // examined.
    const nlohmann::ordered_json body = {{"status", 0}, {"data", {{"feedback_id", "fb-" + std::to_string(++feedback_records_)}}}};
    return FakeReply::json(200, body.dump());
}

// The session id of the request's cookie, looked up among the accounts.
FakeReply FakeVendorService::session_check(const RecordedRequest& request) const {
    const FakeAccount* account = account_of(request);
    // A missing session is reported inside the body with HTTP status 200, unlike the encryption
    // and sync routes, which answer with HTTP 401.
    if (!account) return FakeReply::json(200, R"({"status":401,"message":"not logged in","data":null})");
    const nlohmann::ordered_json reply = {
        {"status", 0},
        {"data",
         {{"mirel_id", account->mirel_id},
          {"mirel_email", account->email},
          {"mirel_name", account->name},
          {"is_login", true}}}};
    return FakeReply::json(200, reply.dump());
}

// ---- the browser sign-in ----

// The identity provider's page, with a state the callback brings back, and a fresh temporary cookie.
FakeReply FakeVendorService::sign_in_address(const RecordedRequest& request) {
    // One of the two sign-in paths has a fixed provider; the other takes it from the query, and it
    // stays empty if the query has none.
    const std::string provider =
        path_of(request.target) == "/api/login" ? std::string("azure") : query_value(request.target, "provider");
    // The set only grows, so its size plus one is a number not used before. The first call issues
    // "temp-1" with "state-1".
    const std::string issued = std::to_string(temporary_sessions_.size() + 1);
    temporary_sessions_.insert("temp-" + issued);
    const nlohmann::ordered_json body = {
        {"status", 0},
        {"message", nullptr},
        {"redirect_url",
         "https://sign-in.invalid/authorize?provider=" + provider + "&state=state-" + issued}};
    auto reply = FakeReply::json(200, body.dump());
    reply.headers.emplace_back("Set-Cookie", "session_id=temp-" + issued + "; Path=/; HttpOnly");
    return reply;
}

// A known code under a temporary cookie this service set gets the account's session cookie; anything else none.
FakeReply FakeVendorService::code_exchange(const RecordedRequest& request) const {
    // Both checks must pass, and neither the temporary cookie nor the code is used up, so the same
    // exchange can be repeated. The new cookie replaces the temporary one in the client, but
    // account_of recognises it only if an account with that session id was added.
    const bool issued_here = temporary_sessions_.contains(cookie_value(request, "session_id"));
    const auto found = sign_in_codes_.find(query_value(request.target, "code"));
    if (!issued_here || found == sign_in_codes_.end()) {
        return FakeReply::json(200, R"({"status":401,"message":"invalid sign-in code"})");
    }
    auto reply = FakeReply::json(200, R"({"status":0,"message":"ok"})");
    reply.headers.emplace_back("Set-Cookie", "session_id=" + found->second + "; Path=/; HttpOnly");
    return reply;
}

}  // namespace larkspurnote::testing
