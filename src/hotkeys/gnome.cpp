/*
 * Puts the configured hotkeys into GNOME's custom key bindings by running gsettings. Each hotkey
 * is translated twice: into the accelerator GNOME listens for and into the key string that the
 * binding's xdotool command sends. The entries' own settings are written or reset first, and only
 * then is the list of binding paths read, filtered and written back, since it also holds bindings
 * of other programs. Failed runs are counted and logged, and do not stop the rest.
 */
#include "hotkeys/gnome.hpp"

#include "base/text.hpp"
#include "hotkeys/tokens.hpp"
#include "logging/logging.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <chrono>

namespace larkspurnote {
namespace {

constexpr std::string_view kHotkeysGnomeLog = "larkspurnote_lib::portal_shortcuts::linux";
constexpr std::string_view kSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr std::string_view kBasePath = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings";
constexpr std::string_view kListKey = "custom-keybindings";
// gsettings may first have to start the settings back end over D-Bus.
constexpr std::chrono::seconds kGsettingsTimeLimit{10};

// `text` is a pointer to a member, so one loop can read the hotkey of every entry from a
// ShortcutConfig.
struct Entry {
    std::string_view id;
    std::string_view name;
    std::string ShortcutConfig::*text;
};

// parse_gsettings_list recognises this program's paths by finding an id within them, so no id may
// occur in another entry's. After an id is changed, a path listed under the old one counts as
// foreign and stays.
constexpr Entry kEntries[] = {
    {"larkspur-toggle", "Larkspurnote Toggle", &ShortcutConfig::toggle_panel},
    {"larkspur-screenshot", "Larkspurnote Screenshot", &ShortcutConfig::screenshot},
    {"larkspur-recording", "Larkspurnote Recording", &ShortcutConfig::recording},
    {"larkspur-scroll", "Larkspurnote Scroll Capture", &ShortcutConfig::scroll_capture},
};

// The closing slash is part of a settings path. The same text is compared with the list entries in
// apply_gnome_keybindings, so another spelling would add a second path for the same entry.
std::string entry_path(const Entry& entry) { return fmt::format("{}/{}/", kBasePath, entry.id); }

// The custom-keybinding schema has no fixed place, so gsettings needs the path after the colon to
// know which binding is meant.
std::string entry_schema(const Entry& entry) {
    return fmt::format("{}.custom-keybinding:{}", kSchema, entry_path(entry));
}

// GLib's own printer, so any text comes out as a value gsettings reads back unchanged.
std::string print_variant(GVariant* value) {
    // GLib's constructors return a floating reference; sinking it makes this function the owner,
    // so the value is freed on return.
    g_autoptr(GVariant) owned = g_variant_ref_sink(value);
    g_autofree char* text = g_variant_print(owned, FALSE);
    return text;
}

std::string gvariant_string(std::string_view text) {
    return print_variant(g_variant_new_string(std::string(text).c_str()));
}

std::string gvariant_string_list(const std::vector<std::string>& items) {
    g_autoptr(GPtrArray) strings = g_ptr_array_new();
    // The array only borrows the strings of `items`; g_variant_new_strv copies them. The length is
    // passed along, so no closing null pointer is needed.
    for (const auto& item : items) g_ptr_array_add(strings, const_cast<char*>(item.c_str()));
    return print_variant(g_variant_new_strv(reinterpret_cast<const char* const*>(strings->pdata), strings->len));
}

// Runs gsettings and counts the runs that did not exit cleanly.
class Gsettings {
public:
    explicit Gsettings(ProcessRunner& runner) : runner_(runner) {}

    ProcessResult run(Argv arguments) {
        arguments.insert(arguments.begin(), "gsettings");
        auto result = runner_.capture_output(arguments, kGsettingsTimeLimit, kUnlimitedOutput);
        ++runs_;
        if (!result.succeeded()) ++failures_;
        return result;
    }

    int runs() const { return runs_; }
    int failures() const { return failures_; }

private:
    ProcessRunner& runner_;
    int runs_ = 0;
    int failures_ = 0;
};

}  // namespace

// Modifiers and key are collected apart, so the modifiers come first wherever the key stands in
// the hotkey. If several tokens are keys, the last one wins.
std::string to_gnome_accelerator(std::string_view hotkey) {
    std::string modifiers;
    std::string key;
    for (const auto& token : hotkey_tokens(hotkey)) {
        if (const auto modifier = hotkey_modifier(token)) {
            // Indexed by the modifier's enum value, so the order must match that enum. The names
            // given in to_xdotool_keys follow the same order.
            constexpr std::string_view names[] = {"<Control>", "<Alt>", "<Shift>", "<Super>"};
            modifiers += names[static_cast<std::size_t>(*modifier)];
        } else {
            key = hotkey_key_name(token);
        }
    }
    return modifiers + key;
}

std::string to_xdotool_keys(std::string_view hotkey) { return map_hotkey_tokens(hotkey, {"ctrl", "alt", "shift", "super"}); }

bool is_safe_xdotool_keys(std::string_view keys) {
    const auto length = static_cast<gssize>(keys.size());
    // The loop below steps with GLib functions that require valid UTF-8, so this test has to come
    // first.
    if (!g_utf8_validate(keys.data(), length, nullptr)) return false;
    for (const char* at = keys.data(); at < keys.data() + keys.size(); at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char(at);
        // The keys are put unquoted into a command line: a space would split them into two
        // arguments, and a quote or backslash would change how the rest is read.
        if (g_unichar_isspace(c) || g_unichar_iscntrl(c) || c == '\'' || c == '"' || c == '\\') return false;
    }
    return true;
}

// An empty result and no result differ: an empty list was read and may be written back, while
// nullopt means the output was not understood and must not be replaced.
std::optional<std::vector<std::string>> parse_gsettings_list(std::string_view output,
                                                             const std::vector<std::string>& ids,
                                                             const std::vector<std::string>& active_ids) {
    const std::string text(trim_unicode_space(output));
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) list =
        g_variant_parse(G_VARIANT_TYPE_STRING_ARRAY, text.c_str(), text.c_str() + text.size(), nullptr, &error);
    if (!list) return std::nullopt;

    std::vector<std::string> kept;
    // Only the pointer array is freed here; the strings belong to `list`, so they are copied into
    // `kept` while it is alive.
    g_autofree const char** items = g_variant_get_strv(list, nullptr);
    for (const char** item = items; *item; ++item) {
        const std::string_view path = *item;
        if (!path.starts_with('/')) continue;
        // A path ending in "/larkspur-scroll/" is dropped when that id is not active, and kept in
        // its place when it is. One ending in "/custom0/" matches no id and always stays.
        const auto owner = std::find_if(ids.begin(), ids.end(),
                                        [&](const std::string& id) { return path.find(id) != std::string_view::npos; });
        if (owner != ids.end() && std::find(active_ids.begin(), active_ids.end(), *owner) == active_ids.end()) {
            continue;
        }
        kept.emplace_back(path);
    }
    return kept;
}

void apply_gnome_keybindings(const ShortcutConfig& config, ProcessRunner& runner) {
    Gsettings gsettings(runner);
    std::vector<std::string> ids;
    std::vector<std::string> active_ids;
    for (const auto& entry : kEntries) {
        // Ids of unused entries are collected too, as the list filter needs them to find paths
        // that should go.
        ids.emplace_back(entry.id);
        const std::string& hotkey = config.*entry.text;
        if (hotkey.empty()) continue;
        const std::string keys = to_xdotool_keys(hotkey);
        if (!is_safe_xdotool_keys(keys)) {
            log_warn(kHotkeysGnomeLog,
                     "[PortalShortcuts] {} left out: its hotkey holds white space, a quote, a backslash or a control "
                     "character, which the key binding's command cannot carry",
                     entry.name);
            continue;
        }
        active_ids.emplace_back(entry.id);
        const std::string schema = entry_schema(entry);
        gsettings.run({"set", schema, "name", gvariant_string(entry.name)});
        gsettings.run({"set", schema, "command", gvariant_string("xdotool key --clearmodifiers " + keys)});
        gsettings.run({"set", schema, "binding", gvariant_string(to_gnome_accelerator(hotkey))});
    }
    for (const auto& entry : kEntries) {
        if (std::find(active_ids.begin(), active_ids.end(), entry.id) != active_ids.end()) continue;
        // Only the accelerator is reset, which is enough to stop an unused entry from reacting;
        // its name and command stay stored.
        gsettings.run({"reset", entry_schema(entry), "binding"});
    }

    // Writing a list built from a failed read would drop every other program's key bindings.
    const auto current = gsettings.run({"get", std::string(kSchema), std::string(kListKey)});
    std::optional<std::vector<std::string>> list;
    if (current.succeeded()) list = parse_gsettings_list(current.output, ids, active_ids);
    if (!list) {
        log_warn(kHotkeysGnomeLog, "[PortalShortcuts] The custom key-binding list is left as it is: reading it {}",
                 current.succeeded() ? std::string("gave no list of paths") : "failed (" + current.describe() + ")");
    } else {
        for (const auto& entry : kEntries) {
            if (std::find(active_ids.begin(), active_ids.end(), entry.id) == active_ids.end()) continue;
            std::string path = entry_path(entry);
            // A path that is already listed is not added again, so applying the same configuration
            // repeatedly leaves the list unchanged.
            if (std::find(list->begin(), list->end(), path) == list->end()) list->push_back(std::move(path));
        }
        gsettings.run({"set", std::string(kSchema), std::string(kListKey), gvariant_string_list(*list)});
    }

    log_info(kHotkeysGnomeLog, "[PortalShortcuts] Registered {} GNOME custom shortcuts via gsettings", active_ids.size());
    // Both figures cover set, reset and get runs alike: with all four hotkeys in use and the list
    // readable there are 12 sets, one get and one list write, 14 in all.
    if (gsettings.failures() > 0) {
        log_warn(kHotkeysGnomeLog, "[PortalShortcuts] {} of {} gsettings commands failed", gsettings.failures(),
                 gsettings.runs());
    }
}

}  // namespace larkspurnote
