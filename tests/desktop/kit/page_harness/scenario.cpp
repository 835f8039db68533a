/*
 * Reads a JSON scenario into one answer script per command, plays the scripts back, and keeps a
 * JSON list of the calls it is handed. load passes the parsed text to parse, which checks each
 * entry and turns its answers into their final form, so a bad scenario fails before next is ever
 * called. From then on next changes only the count of answers given. The delay travels with each
 * answer; nothing here waits.
 */
#include "scenario.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace larkspurnote::harness {
namespace {

using nlohmann::json;

// A raw binary answer, as a command that answers bytes gives it.
fw::Bytes file_bytes(const std::string& command, const std::string& path) {
    // A relative path is resolved against the working directory, not the folder of the scenario
    // file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(fmt::format("scenario: {} answers the bytes of {}, which cannot be read", command, path));
    return fw::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each form must be an object with exactly one key, so {"ok": 1, "error": "x"} matches none and
// throws. Under "ok" any value passes, null included; "error" and "bytesOf" need a string.
fw::InvokeAnswer answer_from(const std::string& command, const json& entry) {
    if (entry.is_object() && entry.size() == 1 && entry.contains("ok")) return entry.at("ok");
    if (entry.is_object() && entry.size() == 1 && entry.contains("bytesOf") && entry.at("bytesOf").is_string()) {
        return file_bytes(command, entry.at("bytesOf").get<std::string>());
    }
    if (entry.is_object() && entry.size() == 1 && entry.contains("error") && entry.at("error").is_string()) {
        return fw::InvokeError{entry.at("error").get<std::string>()};
    }
    throw std::runtime_error(fmt::format("scenario: an answer of {} is neither {{\"ok\": value}} nor "
                                         "{{\"error\": \"text\"}} nor {{\"bytesOf\": \"file\"}}: {}",
                                         command, entry.dump()));
}

}  // namespace

Scenario Scenario::parse(const json& scenario) {
    if (!scenario.is_object() || !scenario.contains("commands") || !scenario.at("commands").is_object()) {
        throw std::runtime_error("scenario: expected an object with a \"commands\" object");
    }
    Scenario result;
    for (const auto& [command, entry] : scenario.at("commands").items()) {
        if (!entry.is_object() || !entry.contains("answers") || !entry.at("answers").is_array() ||
            entry.at("answers").empty()) {
            throw std::runtime_error(fmt::format("scenario: {} needs a non-empty \"answers\" list", command));
        }
        Script script;
        for (const auto& answer : entry.at("answers")) script.answers.push_back(answer_from(command, answer));
        // A missing delayMs counts as 0; 1.5 and "20" fail the integer test, -1 the range test.
        const json delay = entry.value("delayMs", json(0));
        if (!delay.is_number_integer() || delay.get<long long>() < 0) {
            throw std::runtime_error(fmt::format("scenario: delayMs of {} must be a whole number >= 0", command));
        }
        script.delay = std::chrono::milliseconds(delay.get<long long>());
        result.scripts_.emplace(command, std::move(script));
    }
    return result;
}

Scenario Scenario::load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("scenario: cannot read " + file.string());
    // With exceptions turned off, bad JSON comes back as a discarded value, so the error can name
    // the file.
    json scenario = json::parse(in, nullptr, false);
    if (scenario.is_discarded()) throw std::runtime_error("scenario: " + file.string() + " is not JSON");
    return parse(scenario);
}

std::optional<ScriptedAnswer> Scenario::next(const std::string& command) {
    auto found = scripts_.find(command);
    if (found == scripts_.end()) return std::nullopt;
    Script& script = found->second;
    // With two answers, calls one to four use index 0, 1, 1, 1. parse refuses empty lists, so
    // size() - 1 cannot wrap.
    const std::size_t index = std::min(script.given, script.answers.size() - 1);
    ++script.given;
    return ScriptedAnswer{script.answers[index], script.delay};
}

void CallLog::record(const fw::InvokeCall& call) {
    json args;
    if (const auto* value = std::get_if<nlohmann::ordered_json>(&call.payload)) {
        // Converting to plain json sorts object keys, so the record does not keep the order they
        // were sent in.
        args = *value;
    } else {
        args = std::get<fw::Bytes>(call.payload);
    }
    calls_.push_back({{"window", call.window_label}, {"command", call.command}, {"args", std::move(args)}});
}

}  // namespace larkspurnote::harness
