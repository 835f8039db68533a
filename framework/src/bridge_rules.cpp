/*
 * Decides which page calls and navigations are accepted, and converts calls and answers between
 * JSON text and C++ values. parse_wire_call yields the key that refuse_call compares and the
 * command name that parse_plugin_command can split. Malformed page input is reported through
 * return values, not exceptions. The state kept between calls is the per-reason record in
 * RefusalLog.
 */
#include "bridge_rules.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <sys/random.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace fw::bridge {
namespace {

constexpr std::string_view kOwnPrefix = "app://localhost/";
constexpr std::string_view kPluginPrefix = "plugin:";

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string to_base64(const Bytes& bytes) {
    g_autofree gchar* text = g_base64_encode(bytes.data(), bytes.size());
    return text;
}

}  // namespace

std::string make_invoke_key() {
    std::array<std::uint8_t, 32> random{};
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for, so the loop carries on after those already
    // filled. A failure throws, so no key is built from a partly filled array.
    while (filled < random.size()) {
        ssize_t got = getrandom(random.data() + filled, random.size() - filled, 0);
        if (got < 0) throw std::runtime_error("no random bytes for the invoke key");
        filled += static_cast<std::size_t>(got);
    }
    std::string key;
    // Padding to two digits keeps the length fixed at 64: byte 10 becomes "0a", not "a".
    for (auto byte : random) key += fmt::format("{:02x}", byte);
    return key;
}

bool is_own_page_uri(std::string_view uri) { return uri.starts_with(kOwnPrefix); }

std::optional<std::string> refuse_call(std::string_view command, std::string_view view_uri,
                                       std::string_view provided_key, std::string_view expected_key) {
    // An empty expected key refuses every call; otherwise a message without a key would compare
    // equal to it.
    if (!is_own_page_uri(view_uri) || expected_key.empty() || !same_secret(provided_key, expected_key)) {
        return fmt::format("Command {} refused: calls are accepted only from the application's own pages", command);
    }
    return std::nullopt;
}

std::optional<std::string> RefusalLog::refused(std::string_view command, std::string_view reason,
                                               Clock::time_point now) {
    auto found = reasons_.find(reason);
    if (found == reasons_.end()) found = reasons_.emplace(std::string(reason), Reason{}).first;
    Reason& entry = found->second;
    ++entry.refused_since;
    // The first refusal for a reason has no earlier line and is reported at once. Refusals at 0,
    // 3, 7 and 10 seconds give a line at 0 with count 1 and one at 10 with count 3.
    if (entry.last_line && now - *entry.last_line < kPeriod) return std::nullopt;
    const auto call = command.empty() ? std::string("a call") : fmt::format("{:?}", command);
    auto line = fmt::format("[Bridge] refused {} from window {} ({}); calls refused since the last such line: {}",
                            call, window_, reason, entry.refused_since);
    entry.last_line = now;
    entry.refused_since = 0;
    return line;
}

Navigation decide_navigation(std::string_view uri) {
    if (is_own_page_uri(uri) || uri == "about:blank" || uri == "about:srcdoc") return Navigation::Allow;
    if (starts_with_ascii_nocase(uri, "https://") || starts_with_ascii_nocase(uri, "http://") ||
        starts_with_ascii_nocase(uri, "mailto:")) {
        return Navigation::OpenExternally;
    }
    return Navigation::Refuse;
}

std::optional<WireCall> parse_wire_call(std::string_view text) {
    // With exceptions turned off, invalid JSON gives a discarded value, which fails the object
    // check below.
    auto message = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    auto command = message.find("cmd");
    if (command == message.end() || !command->is_string()) return std::nullopt;
    WireCall call;
    call.command = command->get<std::string>();
    // A missing or non-string key does not make the message malformed; it stays empty, and
    // refuse_call then turns the call away.
    if (auto key = message.find("key"); key != message.end() && key->is_string()) call.key = key->get<std::string>();
    // When both are present, bytes wins over payload. With neither, the command receives an empty
    // object, as for a call without arguments.
    if (auto bytes = message.find("bytes"); bytes != message.end()) {
        if (!bytes->is_string()) return std::nullopt;
        const auto& encoded = bytes->get_ref<const std::string&>();
        gsize length = 0;
        g_autofree guchar* decoded = g_base64_decode(encoded.c_str(), &length);
        call.payload = Bytes(decoded, decoded + length);
    } else if (auto payload = message.find("payload"); payload != message.end()) {
        call.payload = std::move(*payload);
    } else {
        call.payload = nlohmann::ordered_json::object();
    }
    return call;
}

// Exactly one of the three members is set, because the page script tells the outcomes apart by
// which one is present.
std::string encode_answer(const InvokeAnswer& answer) {
    nlohmann::ordered_json reply;
    if (const auto* value = std::get_if<nlohmann::json>(&answer)) {
        reply["ok"] = *value;
    } else if (const auto* ordered = std::get_if<nlohmann::ordered_json>(&answer)) {
        reply["ok"] = *ordered;
    } else if (const auto* bytes = std::get_if<Bytes>(&answer)) {
        reply["bytes"] = to_base64(*bytes);
    } else {
        reply["err"] = std::get<InvokeError>(answer).message;
    }
    // Text that is not valid UTF-8 is replaced rather than failing the whole answer.
    return reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<PluginCommand> parse_plugin_command(std::string_view name) {
    if (!name.starts_with(kPluginPrefix)) return std::nullopt;
    name.remove_prefix(kPluginPrefix.size());
    auto bar = name.find('|');
    // A plugin name lacking either part gives a PluginCommand with empty strings, so the caller
    // can tell it from an ordinary name, which gives nothing. "plugin:a|b|c" splits at the first
    // bar into "a" and "b|c".
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return PluginCommand{};
    return PluginCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

}  // namespace fw::bridge
