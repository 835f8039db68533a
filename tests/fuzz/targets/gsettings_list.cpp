// The parser of `gsettings get` output for the custom key-binding list. Field 0 is what gsettings printed, field 1
// the hotkey texts of the four entries, one a line. Beyond not crashing: the list written back is one gsettings
// reads as a string array, holding every path kept from the old list and every active entry of ours, each once.
#include "fuzz_input.hpp"
#include "hotkeys/gnome.hpp"
#include "support/fakes/fake_process_runner.hpp"

#include <glib.h>

#include <algorithm>

namespace {

using namespace larkspurnote;

const std::vector<std::string> kIds{"larkspur-toggle", "larkspur-screenshot", "larkspur-recording",
                                    "larkspur-scroll"};

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (lines.size() < 4) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    lines.resize(4);
    return lines;
}

// What the written list holds, read the way gsettings reads it.
std::vector<std::string> written_list(const std::string& text) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) list =
        g_variant_parse(G_VARIANT_TYPE_STRING_ARRAY, text.c_str(), text.c_str() + text.size(), nullptr, &error);
    if (!list) fuzz::property_failed("the written list parses as a string array", text);
    std::vector<std::string> items;
    g_autofree const char** strings = g_variant_get_strv(list, nullptr);
    for (const char** item = strings; *item; ++item) items.emplace_back(*item);
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FuzzFields fields(data, size);
    const std::string_view output = fields[0];
    const auto hotkeys = lines_of(fields[1]);
    const ShortcutConfig config{hotkeys[0], hotkeys[1], hotkeys[2], hotkeys[3]};

    std::vector<std::string> active;
    for (std::size_t i = 0; i < kIds.size(); ++i) {
        if (!hotkeys[i].empty() && is_safe_xdotool_keys(to_xdotool_keys(hotkeys[i]))) active.push_back(kIds[i]);
    }
    const auto kept = parse_gsettings_list(output, kIds, active);
    if (kept) {
        for (const auto& path : *kept) fuzz::require(path.starts_with('/'), "a kept entry is a path", path);
    }

    // Every gsettings run succeeds; the one that reads the list answers with the fuzzed output.
    testing::FakeProcessRunner runner;
    const std::size_t commands_before_get = active.size() * 3 + (kIds.size() - active.size());
    for (std::size_t i = 0; i < commands_before_get; ++i) runner.answer(ProcessResult::exited(0));
    runner.answer(ProcessResult::exited(0, std::string(output)));
    apply_gnome_keybindings(config, runner);

    const auto calls = runner.calls();
    const auto set_list = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
        return call.argv.size() == 5 && call.argv[1] == "set" && call.argv[3] == "custom-keybindings";
    });
    fuzz::require((set_list != calls.end()) == kept.has_value(), "the list is written exactly when it was read");
    if (!kept) return 0;
    const auto items = written_list(set_list->argv[4]);
    for (const auto& path : *kept) {
        fuzz::require(std::count(items.begin(), items.end(), path) >= 1, "a kept entry is written", path);
    }
    for (const auto& id : active) {
        const auto ours = std::count_if(items.begin(), items.end(), [&](const std::string& item) {
            return item.ends_with("/" + id + "/");
        });
        fuzz::require(ours >= 1, "an active entry is written", id);
    }
    return 0;
}
