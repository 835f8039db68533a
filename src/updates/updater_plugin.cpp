/*
 * Connects the framework's updater to this program's HTTP client and configuration. The service is
 * given its endpoints and key, a transport, and a description of the running installation. When
 * the transport fetches a URL, the reply's head and body pieces pass straight to the caller's
 * handlers and are not collected here.
 */
#include "updates/updater_plugin.hpp"

#include "config/app_config.hpp"
#include "net/http_client.hpp"
#include "net/status_text.hpp"

#include <cstdlib>

namespace larkspurnote {

namespace {

class HttpUpdaterTransport final : public fw::UpdaterTransport {
public:
    std::optional<std::string> get(const std::string& url, const std::vector<fw::UpdaterHeader>& headers,
                                   const Handlers& handlers) override {
        HttpRequest request;
        request.url = url;
        for (const auto& [name, value] : headers) request.headers.push_back({name, value});
        // The callbacks hold the handlers by reference, so they are valid only during this call. A
        // missing on_body answers true for each piece.
        const auto error = client_.stream(
            request, {[&handlers](const HttpReplyHead& head) {
                          if (handlers.on_head) {
                              handlers.on_head({head.status, std::string(reason_phrase(head.status)),
                                                head.content_length});
                          }
                      },
                      [&handlers](std::string_view piece) { return !handlers.on_body || handlers.on_body(piece); }});
        // An empty result means success: the optional carries the error text, not the body.
        if (!error) return std::nullopt;
        return error->text;
    }

private:
    HttpClient client_;
};

}  // namespace

std::shared_ptr<fw::UpdaterTransport> make_updater_transport() { return std::make_shared<HttpUpdaterTransport>(); }

std::unique_ptr<fw::UpdaterService> make_updater_service(const AppConfig& config, std::vector<std::string> args,
                                                         const std::filesystem::path& executable) {
    // getenv gives null for an unset variable, and that null is passed on as it is.
    fw::UpdaterConfig updater{config.updater.endpoints,
                              updater_pubkey(config, std::getenv(kUpdaterPubkeyVariable.data()))};
    return std::make_unique<fw::UpdaterService>(
        std::move(updater), make_updater_transport(),
        fw::detect_installation(std::getenv("APPIMAGE"), executable, std::move(args)));
}

}  // namespace larkspurnote
