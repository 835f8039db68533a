#pragma once
// Links of the application's URL schemes. They arrive as a launch of the program with the link as its only
// argument; each accepted link is announced with the event "deep-link://new-url" (a JSON array of URL texts).
#include "fw/app.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fw {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

class DeepLinkService final : public Service {
public:
    explicit DeepLinkService(std::vector<std::string> schemes);

    std::string name() const override { return "deep-link"; }
    bool handle_command(AppHandle& app, const InvokeCall& call, const Responder& responder) override;

    // The link in a launch's argument list (the program path first): exactly one further argument that parses as
    // a URL of one of our schemes. Anything else is no link.
    std::optional<std::string> link_in_arguments(const std::vector<std::string>& args) const;

    // Records and announces the link of a launch's argument list; other lists are ignored.
    void handle_arguments(AppHandle& app, const std::vector<std::string>& args);

    std::optional<std::string> current() const;

private:
    std::vector<std::string> schemes_;
    mutable std::mutex mutex_;
    std::optional<std::string> current_;
};

// Registers this program as the desktop's handler of the schemes: a desktop entry under the user's
// applications folder with one x-scheme-handler MIME type per scheme. Returns false when it cannot be written.
bool register_scheme_handler(const std::string& app_name, const std::string& desktop_file_id,
                             const std::string& executable, const std::vector<std::string>& schemes);

}  // namespace fw
