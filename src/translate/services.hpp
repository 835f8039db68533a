#pragma once
// What every translation command shares: the proxy's address and time limits, the external programs that tell the
// focused window, the request sequence through which a newer translation silences an older one, the popup's state,
// and the claim that keeps the hotkey flows from overlapping.
#include "translate/api.hpp"
#include "translate/clipboard_swap.hpp"
#include "translate/hud.hpp"
#include "translate/popup_state.hpp"

#include <fw/app.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace larkspurnote {

class ProcessRunner;

// Every step that starts a translation or closes its popup advances it; a stream whose id is no longer the current
// value is superseded and sends nothing more.
class TranslateRequestSeq {
public:
    // The value this advance produced.
    std::uint64_t advance() { return ++value_; }
    bool is_current(std::uint64_t id) const { return value_.load() == id; }

private:
    std::atomic<std::uint64_t> value_{0};
};

// The text selected in another application; none when there is none or it cannot be read.
using SelectionReader = std::function<std::optional<std::string>()>;

// The translation of a text, not streamed: the translated text or why there is none.
using TextTranslator = std::function<Outcome<std::string>(std::string_view session_token, std::string model,
                                                          std::string system, std::string_view instructions,
                                                          std::string_view text)>;

// This desktop offers no way to read another application's selection: always none.
std::optional<std::string> read_no_selection();

struct TranslationServices {
    TranslationServices(TranslateEndpoint endpoint, ProcessRunner& programs);

    const TranslateEndpoint endpoint;
    ProcessRunner& programs;
    TranslateRequestSeq request_seq;
    PopupState popup;
    // Held by a translation flow from its start to its end; a flow that finds it held is refused.
    std::atomic<bool> in_flight{false};
    SelectionReader read_selection = read_no_selection;
    TextTranslator translate_text;
    ClipboardSwap swap;
    Hud hud;
};

// Releases a claim on every way out of the flow that holds it.
class ClaimRelease {
public:
    explicit ClaimRelease(std::atomic<bool>& claim) : claim_(claim) {}
    ~ClaimRelease() { claim_ = false; }
    ClaimRelease(const ClaimRelease&) = delete;
    ClaimRelease& operator=(const ClaimRelease&) = delete;

private:
    std::atomic<bool>& claim_;
};

// The application's translation services; throws when start-up has not registered them.
TranslationServices& translation_services(fw::AppHandle& app);

}  // namespace larkspurnote
