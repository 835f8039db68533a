#pragma once
// The page bridge's decisions, kept free of WebKit so they can be checked on their own: which calls are accepted,
// where windows may navigate, how a call and its answer are written on the wire.
#include "fw/invoke.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fw::bridge {

// A fresh random key for this process (hex, 64 characters).
std::string make_invoke_key();

// True for an address of the application's own pages ("app://localhost/...").
bool is_own_page_uri(std::string_view uri);

// Why a page call is refused, or nothing when it is accepted: the calling view must show one of our own pages and
// the call must carry this process's key, which only our own top-level pages are given (subframes never are).
std::optional<std::string> refuse_call(std::string_view command, std::string_view view_uri,
                                       std::string_view provided_key, std::string_view expected_key);

// How refused calls of one page reach the log: a hostile frame calling in a loop would otherwise fill it. At most one
// line per reason in each period, counting the calls refused since that reason's previous line.
class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kPeriod{10};

    explicit RefusalLog(std::string window) : window_(std::move(window)) {}

    // The line for a call refused now, or nothing while this reason's last line is younger than the period. The
    // command name is the page's own text, so it is written escaped.
    std::optional<std::string> refused(std::string_view command, std::string_view reason, Clock::time_point now);

private:
    struct Reason {
        std::optional<Clock::time_point> last_line;
        std::uint64_t refused_since = 0;  // calls refused since the last line, this one included
    };
    std::string window_;
    std::map<std::string, Reason, std::less<>> reasons_;
};

enum class Navigation { Allow, OpenExternally, Refuse };
// Windows stay on our own pages (blank frames included); web and mail links go to the desktop's opener instead,
// and every other address is refused.
Navigation decide_navigation(std::string_view uri);

struct WireCall {
    std::string command;
    std::string key;
    InvokePayload payload;
};
// Parses what the page script posts: {"cmd", "key", "payload"} or {"cmd", "key", "bytes": base64}. Nothing when
// the message is malformed.
std::optional<WireCall> parse_wire_call(std::string_view text);

// The reply text the page script decodes: {"ok": value}, {"bytes": base64} or {"err": text}.
std::string encode_answer(const InvokeAnswer& answer);

struct PluginCommand {
    std::string module;
    std::string command;
};
// "plugin:<module>|<command>" split into its parts; nothing for other names.
std::optional<PluginCommand> parse_plugin_command(std::string_view name);

}  // namespace fw::bridge
