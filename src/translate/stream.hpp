#pragma once
// The streamed translation into the popup: the command that starts it, the loop that reads its body, and the three
// events it sends, each held back once a newer translation has taken over.
#include "base/status.hpp"
#include "translate/services.hpp"

#include <fw/app.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

class AuthManager;
class SettingsState;

inline constexpr std::string_view kTranslatePopupLabel = "translate-popup";
inline constexpr std::string_view kSupersededError = "Stream superseded by newer translation";

// One stream's voice towards the popup: silent as soon as its id is no longer current.
class StreamEvents {
public:
    StreamEvents(fw::AppHandle& app, const TranslateRequestSeq& seq, std::uint64_t id) : app_(app), seq_(seq), id_(id) {}

    bool is_current() const { return seq_.is_current(id_); }
    std::uint64_t id() const { return id_; }

    void chunk(std::string_view text) const;
    void done(std::string_view text) const;
    void error(std::string_view message) const;

private:
    void send(std::string_view event, std::string_view key, std::string_view value) const;

    fw::AppHandle& app_;
    const TranslateRequestSeq& seq_;
    std::uint64_t id_;
};

// Reads the body until its end, its end-of-message event, an error or a newer translation; the whole translation,
// or the error text (sent as the error event too, unless superseded).
Outcome<std::string> read_translation_stream(TranslateResponse& body, const StreamEvents& events,
                                             std::chrono::milliseconds stall_limit);

// The command: the whole translation, or the error text.
Outcome<std::string> translate_start(fw::AppHandle& app, AuthManager& auth, SettingsState& settings,
                                     const std::string& text, const std::optional<std::string>& model,
                                     const std::optional<std::string>& prompt);

}  // namespace larkspurnote
