/*
 * Binds the translation functions to the command names the page invokes. Each row of the table
 * names a command, how it is run, the arguments to extract and a handler that receives them.
 * Handlers whose function can fail pass the result through answer, which makes it either a JSON
 * value or an error; the others return their value directly or nothing. The language and settings
 * helpers here read the shared settings through callbacks and copy out what they need.
 */
#include "translate/commands.hpp"

#include "account/auth.hpp"
#include "settings/settings.hpp"
#include "store/sqlite.hpp"
#include "translate/clipboard_commands.hpp"
#include "translate/image.hpp"
#include "translate/models.hpp"
#include "translate/popup.hpp"
#include "translate/stream.hpp"

namespace larkspurnote {
namespace {

// Takes the outcome by value so that its content can be moved into the JSON. The failure test must
// come first, because a failed outcome has no value to convert.
template <typename T>
fw::InvokeAnswer answer(Outcome<T> outcome) {
    if (outcome.failed()) return fw::InvokeError{outcome.error()};
    return nlohmann::json(std::move(outcome.value()));
}

// A success has nothing to carry, so the page receives null; a failure carries the status's error
// text.
fw::InvokeAnswer answer(const Status& status) {
    if (status.failed()) return fw::InvokeError{status.error()};
    return nlohmann::json(nullptr);
}

}  // namespace

// Resolves both choices to locales and adds a display name for each, so the page needs no language
// table for them.
nlohmann::ordered_json resolve_translate_languages(const SettingsState& settings, std::string_view first,
                                                   std::string_view second, const EnvironmentLookup& getenv) {
    // The application's language is copied out of the settings, so the resolving below works on
    // its own string after the read has ended.
    const std::string language = settings.read([](const Settings& current) { return current.language; });
    const std::string first_locale = resolve_language(first, language, getenv);
    // The second language is resolved against the first one's result, not its raw setting, so the
    // first must be worked out before this call.
    const std::string second_locale = resolve_second_language(second, first_locale);
    return {{"first_locale", first_locale},
            {"first_name", language_display_name(first_locale)},
            {"second_locale", second_locale},
            {"second_name", language_display_name(second_locale)}};
}

// The member names are what the page reads and differ from the settings' own names, which carry a
// translate_ prefix; renaming one changes the command's reply. The object is built inside one
// read, so its six values come from the same state of the settings.
nlohmann::ordered_json translate_get_settings(const SettingsState& settings) {
    return settings.read([](const Settings& current) {
        return nlohmann::ordered_json{{"first_language", current.translate_first_language},
                                      {"model", current.translate_model},
                                      {"prompt", current.translate_prompt},
                                      {"second_language", current.translate_second_language},
                                      {"selection_hotkey", current.translate_selection_hotkey},
                                      {"silent_hotkey", current.translate_silent_hotkey}};
    });
}

// Stores the model name as given, without checking it against the list of models. The status of
// the update is returned, so the page learns when it fails.
Status translate_save_model(SettingsState& settings, const std::string& model) {
    return settings.update([&model](Settings& current) { current.translate_model = model; });
}

// In each row the handler's parameters must follow the order of the entries in args. A shared
// entry is looked up by its string, such as "auth" or "db", so that string must match the name the
// object is registered under.
std::vector<CommandRow> translate_commands() {
    using namespace cmd;
    using enum CommandMode;
    // The rows marked Task include those that wait for the network, the clipboard or the main
    // thread. A handler that blocks should not be marked EventLoop, since the swap behind
    // translate_replace, for example, sleeps for more than 250 ms.
    return {
        command("translate_start", Task,
                args(Application{}, shared<AuthManager>("auth"), shared<SettingsState>("settings"), Text("text"),
                     OptText("model"), OptText("prompt")),
                [](fw::AppHandle& app, AuthManager& auth, SettingsState& settings, const std::string& text,
                   const std::optional<std::string>& model, const std::optional<std::string>& prompt) {
                    // An absent model or prompt is passed on as an empty optional, leaving the
                    // choice of a default to translate_start.
                    return answer(translate_start(app, auth, settings, text, model, prompt));
                }),
        command("translate_image_blocks", Task,
                args(Application{}, shared<AuthManager>("auth"), shared<SettingsState>("settings"),
                     TextList("texts")),
                [](fw::AppHandle& app, AuthManager& auth, SettingsState& settings,
                   const std::vector<std::string>& texts) {
                    // Uses the endpoint held by the translation services, so image blocks go to
                    // the same origin with the same timings.
                    return answer(translate_image_blocks(translation_services(app).endpoint, auth, settings, texts));
                }),
        command("translate_copy", Task, args(Application{}, shared<Database>("db"), Text("text")),
                [](fw::AppHandle& app, Database& db, const std::string& text) {
                    // The overload taking the application is chosen here; it opens the system
                    // clipboard for this one call.
                    return answer(translate_copy(app, db, text));
                }),
        command("translate_replace", Task, args(Application{}, shared<SettingsState>("settings"), Text("text")),
                [](fw::AppHandle& app, SettingsState& settings, const std::string& text) {
                    // A failure reaches the page as an error, which lets it keep showing the
                    // translation.
                    return answer(translate_replace(app, settings, text));
                }),
        command("translate_get_settings", Task, args(shared<SettingsState>("settings")),
                [](SettingsState& settings) { return translate_get_settings(settings); }),
        command("translate_save_model", Task, args(shared<SettingsState>("settings"), Text("model")),
                [](SettingsState& settings, const std::string& model) {
                    return answer(translate_save_model(settings, model));
                }),
        command("resolve_translate_languages", Task,
                args(shared<SettingsState>("settings"), Text("first"), Text("second")),
                [](SettingsState& settings, const std::string& first, const std::string& second) {
                    // The environment lookup is left to its default. No answer wrapper is needed,
                    // because the function returns plain JSON and has no failure result.
                    return resolve_translate_languages(settings, first, second);
                }),
        command("translate_get_models", EventLoop, args(), [] { return translate_models_json(); }),
        command("translate_hide_popup", EventLoop, args(Application{}), close_popup),
        command("translate_popup_ready", EventLoop, args(Application{}), mark_popup_ready),
        // The page's arguments are checked before the application is asked for.
        command("translate_set_pinned", EventLoop, args(Bool("pinned"), Application{}),
                [](bool pinned, fw::AppHandle& app) { set_popup_pinned(app, pinned); }),
        command("translate_resize", EventLoop, args(F64("width"), F64("height"), Application{}),
                [](double width, double height, fw::AppHandle& app) { resize_popup_window(app, width, height); }),
    };
}

}  // namespace larkspurnote
