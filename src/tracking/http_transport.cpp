/*
 * Adapts HttpClient to the tracking library's Transport interface. The factory copies the
 * library's default headers into the client once, and each post then sends its JSON body through
 * that client and turns the result into a PostOutcome.
 */
#include "tracking/http_transport.hpp"

#include "net/http_client.hpp"
#include "net/status_text.hpp"

#include <string>

namespace larkspurnote {

namespace {

class ServiceTransport final : public wyn_track::Transport {
public:
    explicit ServiceTransport(HttpHeaders default_headers) : client_(std::move(default_headers)) {}

    wyn_track::PostOutcome post_json(const std::string& url, const std::string& body) override {
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers = {{"Content-Type", "application/json"}};
        request.body = body;
        auto result = client_.send(request);
        // Only a missing reply is reported as an error. A status such as 500 still goes back as a
        // reply with an empty error text, so the caller has to look at the status.
        if (!result.reply) return {std::nullopt, result.error ? result.error->text : "no reply"};
        const int status = result.reply->head.status;
        return {wyn_track::PostReply{status, std::string(reason_phrase(status)), std::move(result.reply->body)}, ""};
    }

private:
    HttpClient client_;
};

}  // namespace

std::unique_ptr<wyn_track::Transport> service_tracking_transport(const wyn_track::Headers& default_headers) {
    HttpHeaders headers;
    for (const auto& [name, value] : default_headers) headers.push_back({name, value});
    return std::make_unique<ServiceTransport>(std::move(headers));
}

}  // namespace larkspurnote
