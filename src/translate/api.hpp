#pragma once
// The one road to the vendor's language-model proxy: the request's headers and body, the request with its bounded
// retry, the reply's body read piece by piece, and the whole non-streamed exchange.
#include "base/status.hpp"
#include "net/http_client.hpp"
#include "translate/timings.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

inline constexpr std::string_view kTranslatePath = "/api/larkspurnote/translate";
inline constexpr std::string_view kInvalidSessionError = "Invalid session \u2014 please log in again.";
inline constexpr std::string_view kNotLoggedInError = "Not logged in. Please login in Settings first.";

// Where the proxy is and how this program introduces itself; translation does not follow the sync base address.
struct TranslateEndpoint {
    std::string origin;
    std::string app_version;
    TranslateTimings timings;
};

struct RequestMessage {
    std::string role;
    std::string content;
};

struct TranslateRequestBody {
    std::string model;
    std::uint32_t max_tokens = 8192;
    bool stream = false;
    std::string system;
    std::vector<RequestMessage> messages;
};

// Content-Type and the session cookie; none when the cookie would not be a valid header value.
std::optional<HttpHeaders> translate_request_headers(std::string_view session_token);

// One user message: the instructions, a line feed and the text, or the text alone without instructions.
TranslateRequestBody translate_request_body(std::string model, std::string system, std::string_view instructions,
                                            std::string_view text, bool stream);

// Compact JSON with the members in declaration order.
std::string serialize_request_body(const TranslateRequestBody& body);

// A reply with a success status whose body is still arriving. Dropping it stops the transfer.
class TranslateResponse {
public:
    struct Transfer;

    struct Read {
        enum class Kind { Piece, End, Failed, Waited };
        Kind kind;
        std::string bytes;  // the piece, or why the body could not be read
    };

    explicit TranslateResponse(std::unique_ptr<Transfer> transfer);
    ~TranslateResponse();
    TranslateResponse(TranslateResponse&&) noexcept;
    TranslateResponse& operator=(TranslateResponse&&) noexcept;

    // The next piece of the body, waiting at most `wait` for it.
    Read next(std::chrono::milliseconds wait);
    // The rest of the body, or why it could not be read.
    Outcome<std::string> read_to_end();

private:
    std::unique_ptr<Transfer> transfer_;
};

// Up to three attempts; a reply with a status from 200 to 299 is handed back with its body unread, anything else
// ends as the error text.
Outcome<TranslateResponse> translate_request(const TranslateEndpoint& endpoint, HttpHeaders headers,
                                             TranslateRequestBody body);

// The reply of a non-streamed call made into one text.
Outcome<std::string> translation_from_reply(std::string_view reply);

// The whole non-streamed exchange.
Outcome<std::string> translate_blocking(const TranslateEndpoint& endpoint, std::string_view session_token,
                                        std::string model, std::string system, std::string_view instructions,
                                        std::string_view text);

}  // namespace larkspurnote
