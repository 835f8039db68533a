// What a page posts for a command and how its arguments are decoded: the bridge's wire message, then every key of
// the payload read as each kind of argument the commands declare. Beyond not crashing: a decoded argument written
// back as JSON decodes to the same value, a missing key is an error for a required argument and no value for an
// optional one, and the bridge's answers read back as what was answered.
#include "bridge_rules.hpp"
#include "commands/args.hpp"
#include "fuzz_input.hpp"

#include <glib.h>

namespace {

using namespace larkspurnote;
using Json = nlohmann::ordered_json;

// Caps the decoding work per input: keys past the 16th in the payload's own order are left unread.
constexpr std::size_t kMaxKeysChecked = 16;
constexpr std::string_view kAbsentKey = "\x01no such key";

// A payload packed the way the decoders take it. The order of members matters: input's initializer
// uses invoke and registry, so both must stay declared before it.
struct Call {
    fw::InvokeCall invoke;
    fw::StateRegistry registry;
    CommandInput input{"fuzz_command", invoke, registry};

    Call(std::string command, fw::InvokePayload payload) : invoke{std::move(command), std::move(payload), "main", "main"} {
        // Replaces the fixed name from input's initializer. It reads invoke.command because the
        // parameter has already been moved from.
        input.command = invoke.command;
    }
};

// Decodes one key as one kind, first as required, then as optional, and compares the outcomes. A
// CommandError is an expected result here; an exception of another type is not caught and ends the
// run.
template <typename Kind>
void check_kind(const CommandInput& input, std::string_view key) {
    // Stays empty when the required decode throws, and so carries that outcome into the checks
    // below.
    std::optional<typename Kind::Value> value;
    try {
        value = cmd::decode(cmd::Required<Kind>{key}, input);
    } catch (const CommandError&) {
    }
    try {
        const auto optional = cmd::decode(cmd::Optional<Kind>{key}, input);
        // Compared only when the required decode gave a value. Where it failed, the optional one
        // may either return or throw.
        if (value) fuzz::require(optional == value, "an optional argument decodes as a required one");
    } catch (const CommandError&) {
        fuzz::require(!value, "an optional argument fails only where a required one does");
    }
    if (!value) return;
    // The new payload holds this key alone, so the second decode cannot depend on the other keys
    // of the input.
    Json payload = Json::object();
    payload[std::string(key)] = *value;
    const Call again("fuzz_command", std::move(payload));
    try {
        fuzz::require(cmd::decode(cmd::Required<Kind>{key}, again.input) == *value,
                      "a decoded argument written back decodes to itself", key);
    } catch (const CommandError& error) {
        fuzz::property_failed("a decoded argument written back decodes", error.what());
    }
}

// Tries each kind whatever JSON type the key holds, so a text value also goes through the number,
// list and object decoders and their refusals.
void check_arguments(const CommandInput& input, std::string_view key) {
    check_kind<cmd::kind::Text>(input, key);
    check_kind<cmd::kind::I64>(input, key);
    check_kind<cmd::kind::NonNegativeI64>(input, key);
    check_kind<cmd::kind::U32>(input, key);
    check_kind<cmd::kind::F64>(input, key);
    check_kind<cmd::kind::Bool>(input, key);
    check_kind<cmd::kind::TextList>(input, key);
    check_kind<cmd::kind::Object>(input, key);
}

void check_absent_key(const CommandInput& input) {
    try {
        cmd::decode(cmd::Required<cmd::kind::Text>{kAbsentKey}, input);
        fuzz::property_failed("a missing required argument is an error");
    } catch (const CommandError&) {
    }
    try {
        fuzz::require(!cmd::decode(cmd::Optional<cmd::kind::I64>{kAbsentKey}, input),
                      "a missing optional argument has no value");
    } catch (const CommandError&) {
        // A payload of raw bytes has no keys to look up, so there an optional argument may throw.
        // With a JSON payload the same throw is a failure.
        fuzz::require(std::holds_alternative<fw::Bytes>(input.call.payload),
                      "only a bytes payload fails an optional argument that is missing");
    }
}

// The answer the page would read: the same value, or the same bytes.
void check_answer(const fw::InvokePayload& payload) {
    if (const auto* json = std::get_if<Json>(&payload)) {
        // Parsing without exceptions yields a discarded value on bad JSON. That is not an object,
        // so the check below reports it.
        const auto reply = Json::parse(fw::bridge::encode_answer(fw::InvokeAnswer{*json}), nullptr, false);
        fuzz::require(reply.is_object() && reply.contains("ok"), "an answer is an object with its value");
        return;
    }
    const auto& bytes = std::get<fw::Bytes>(payload);
    const auto reply = Json::parse(fw::bridge::encode_answer(fw::InvokeAnswer{bytes}), nullptr, false);
    fuzz::require(reply.is_object() && reply.contains("bytes") && reply["bytes"].is_string(),
                  "a bytes answer is Base64 text");
    // Sends the Base64 text back through the parser for incoming calls, which makes encoder and
    // decoder check each other. The command name is only filler.
    Json call{{"cmd", "x"}, {"bytes", reply["bytes"]}};
    const auto decoded = fw::bridge::parse_wire_call(call.dump());
    fuzz::require(decoded && std::get<fw::Bytes>(decoded->payload) == bytes, "answered bytes decode to themselves");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Makes GLib criticals abort the process, so the fuzzer sees them as crashes. The comma
    // expression gives the static a value, and its initializer runs once per process.
    static const bool criticals_fatal = (g_log_set_always_fatal(G_LOG_LEVEL_CRITICAL), true);
    (void)criticals_fatal;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto wire = fw::bridge::parse_wire_call(text);
    if (!wire) return 0;
    fw::bridge::parse_plugin_command(wire->command);
    // Must come before the moves into Call, which leave wire's command and payload unusable.
    check_answer(wire->payload);

    const Call call(std::move(wire->command), std::move(wire->payload));
    check_absent_key(call.input);
    if (const auto* json = std::get_if<Json>(&call.invoke.payload); json != nullptr && json->is_object()) {
        std::size_t checked = 0;
        for (const auto& [key, value] : json->items()) {
            // Counts before comparing: the 16th key is still checked and the 17th ends the loop.
            if (++checked > kMaxKeysChecked) break;
            check_arguments(call.input, key);
        }
    } else {
        // With no object there are no keys to walk, so one fixed key drives the decoders over
        // bytes, arrays and plain values.
        check_arguments(call.input, "value");
    }
    return 0;
}
