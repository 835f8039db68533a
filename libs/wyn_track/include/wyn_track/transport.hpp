#pragma once
// How a worker posts a batch: the application supplies the HTTP client, so the library carries no client of its
// own and the requests keep the application's time-outs.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wyn_track {

// Sent in this order on every request of a tracker.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct PostReply {
    int status = 0;
    std::string reason;  // the status's reason phrase
    std::string body;
};

struct PostOutcome {
    std::optional<PostReply> reply;
    std::string error;  // why there is no reply
};

class Transport {
public:
    virtual ~Transport() = default;
    // POSTs `body` to `url` with Content-Type application/json after the client's default headers.
    virtual PostOutcome post_json(const std::string& url, const std::string& body) = 0;
};

// Builds a worker's client with its default headers; none when it cannot be built.
using TransportFactory = std::function<std::unique_ptr<Transport>(const Headers& default_headers)>;

}  // namespace wyn_track
