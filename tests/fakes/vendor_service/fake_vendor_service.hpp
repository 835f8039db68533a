#pragma once
// A stand-in for the vendor's web service on 127.0.0.1 and a port of its own: replies scripted per method and path
// (status, header lines, a body whole or in pieces with pauses, or silence), and every request recorded with its
// raw header lines in the order they came. Unscripted, it answers the session check for the accounts it was given,
// hands out sign-in addresses with a temporary cookie and exchanges the sign-in codes it was given, takes every
// batch of usage events, keeps one sync verification blob per account (set by PUT and by the reset POST, read by
// GET), registers devices and relays sync changes between the devices of an account, plays the feedback service
// and the blob store its upload addresses point to, and answers 404 to everything else.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace larkspurnote::testing {

struct FakeBodyPiece {
    std::chrono::milliseconds pause{0};  // waited before the piece is sent
    std::string bytes;
};

struct FakeReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // a name given twice is sent twice
    std::vector<FakeBodyPiece> body;                           // sent with its whole length announced
    bool silent = false;  // reads the request and never answers while the service runs
    // Packages: a body sent in chunks with no length announced, or one whose connection closes this many bytes
    // before the announced end.
    bool announce_length = true;
    std::size_t cut_short_by = 0;

    static FakeReply json(int status, std::string body);
    static FakeReply silence();
    // The translation proxy's streamed reply: an event stream in the given pieces, each sent after its pause.
    static FakeReply event_stream(std::vector<FakeBodyPiece> pieces);
    static FakeReply package(std::vector<FakeBodyPiece> pieces, bool announce_length = true,
                             std::size_t cut_short_by = 0);
};

// The blob store's path and the pre-authorising query of every upload address it hands out; the query must never
// show up in a log line, an event or an error.
inline constexpr std::string_view kFakeBlobPath = "/blob/feedback/larkspurnote-diagnostics.zip";
inline constexpr std::string_view kFakeBlobQuery = "sv=2024-05-04&sr=b&sp=cw&sig=fAkE%2Bs1gn4ture%3D";

struct RecordedRequest {
    std::string method;
    std::string target;                     // path and query as sent
    std::vector<std::string> header_lines;  // "Name: value", in the order received
    std::string body;
};

// A signed-in user the session check knows by the session id of its cookie.
struct FakeAccount {
    std::string session_id;
    std::string mirel_id;
    std::string email;
    std::string name;
};

class FakeVendorService {
public:
    FakeVendorService();
    ~FakeVendorService();
    FakeVendorService(const FakeVendorService&) = delete;
    FakeVendorService& operator=(const FakeVendorService&) = delete;

    // "http://127.0.0.1:<port>".
    std::string origin() const;
    // An origin on a port held bound but never listening, for the service's life: connecting is refused.
    std::string refused_origin() const;

    // The replies to `method` on `path` (no query), one per request in turn; the last one repeats.
    void script(const std::string& method, const std::string& path, std::vector<FakeReply> replies);
    void add_account(FakeAccount account);
    // A code the browser sign-in ends with; its exchange, under a temporary cookie this service set, sets the
    // cookie `session_id`.
    void add_sign_in_code(std::string code, std::string session_id);
    // Where the upload addresses point: this service's own blob store unless changed.
    void set_blob_origin(std::string origin);
    // The bodies the blob store took, in order.
    std::vector<std::string> stored_blobs() const;

    // The account's verification blob as the service holds it; none before any was set.
    std::optional<std::string> verification_blob(const std::string& mirel_id) const;
    void set_verification_blob(const std::string& mirel_id, std::string blob);

    // The clip changes the sync relay holds for the account, oldest first, as the devices sent them.
    std::vector<std::string> relayed_changes(const std::string& mirel_id) const;

    // Requests to `method` on `path` are recorded, then wait unanswered until release (or the service stops).
    void hold(const std::string& method, const std::string& path);
    void release(const std::string& method, const std::string& path);

    std::vector<RecordedRequest> requests() const;
    // Called on the serving thread for each request once it is recorded.
    void on_request(std::function<void(const RecordedRequest&)> listener);

    class Server;

private:
    struct Scripted {
        std::vector<FakeReply> replies;
        std::size_t next = 0;
    };
    FakeReply reply_to(const RecordedRequest& request);
    FakeReply session_check(const RecordedRequest& request) const;
    FakeReply sign_in_address(const RecordedRequest& request);
    FakeReply code_exchange(const RecordedRequest& request) const;
    void wait_while_held(const RecordedRequest& request);
    FakeReply verification(const RecordedRequest& request);
    const FakeAccount* account_of(const RecordedRequest& request) const;
    static FakeReply tracking_batch(const RecordedRequest& request);
    FakeReply upload_address();
    FakeReply feedback_submit();
    FakeReply device_registration(const RecordedRequest& request);
    FakeReply sync_relay(const RecordedRequest& request);

    // One change the relay took, with the device that sent it.
    struct Relayed {
        std::string device_id;
        std::string change;  // the element as JSON text
    };

    mutable std::mutex mutex_;
    std::condition_variable state_changed_;  // stopping, or a held route released
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, Scripted> scripts_;
    std::vector<FakeAccount> accounts_;
    std::map<std::string, std::string> sign_in_codes_;  // code -> session id
    std::set<std::string> temporary_sessions_;           // the cookies the sign-in addresses came with
    std::string blob_origin_;
    std::vector<std::string> stored_blobs_;
    int feedback_records_ = 0;
    std::set<std::pair<std::string, std::string>> held_;
    std::map<std::string, std::string> verification_blobs_;  // mirel_id -> blob
    std::map<std::string, std::vector<Relayed>> relayed_;    // mirel_id -> changes; a cursor counts them
    std::vector<RecordedRequest> requests_;
    std::function<void(const RecordedRequest&)> listener_;
    int port_ = 0;
    int refused_port_ = 0;
    int refused_socket_ = -1;
    std::unique_ptr<Server> server_;
    std::thread thread_;
};

}  // namespace larkspurnote::testing
