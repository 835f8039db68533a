#pragma once
// What the page harness answers: per command, a list of answers given in order with the last one repeating, and
// an optional delay before each; and the record of every call the pages made.
#include <fw/invoke.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace larkspurnote::harness {

struct ScriptedAnswer {
    fw::InvokeAnswer answer;
    std::chrono::milliseconds delay{0};
};

// {"commands": {"name": {"answers": [{"ok": value} | {"error": "text"} | {"bytesOf": "file"}, ...], "delayMs": 0}}}
// ({"bytesOf"} answers the file's bytes, read when the scenario is loaded, as a raw binary answer.)
class Scenario {
public:
    // Throws std::runtime_error naming what is wrong with the text.
    static Scenario parse(const nlohmann::json& scenario);
    static Scenario load(const std::filesystem::path& file);

    // The next answer for a command; none for a command the scenario does not name.
    std::optional<ScriptedAnswer> next(const std::string& command);

private:
    struct Script {
        std::vector<fw::InvokeAnswer> answers;
        std::chrono::milliseconds delay{0};
        std::size_t given = 0;
    };
    std::map<std::string, Script, std::less<>> scripts_;
};

// Every call in arrival order: {"window", "command", "args"} (binary arguments as a list of byte values).
class CallLog {
public:
    void record(const fw::InvokeCall& call);
    const nlohmann::json& calls() const { return calls_; }

private:
    nlohmann::json calls_ = nlohmann::json::array();
};

}  // namespace larkspurnote::harness
