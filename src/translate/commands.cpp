#include "translate/commands.hpp"

#include "account/auth.hpp"
#include "settings/settings.hpp"
#include "store/sqlite.hpp"
#include "translate/image.hpp"
#include "translate/popup.hpp"
#include "translate/stream.hpp"

namespace larkspurnote {
namespace {

template <typename T>
fw::InvokeAnswer answer(Outcome<T> outcome) {
    if (outcome.failed()) return fw::InvokeError{outcome.error()};
    return nlohmann::json(std::move(outcome.value()));
}

}  // namespace

nlohmann::ordered_json resolve_translate_languages(const SettingsState& settings, std::string_view first,
                                                   std::string_view second, const EnvironmentLookup& getenv) {
    const std::string language = settings.read([](const Settings& current) { return current.language; });
    const std::string first_locale = resolve_language(first, language, getenv);
    const std::string second_locale = resolve_second_language(second, first_locale);
    return {{"first_locale", first_locale},
            {"first_name", language_display_name(first_locale)},
            {"second_locale", second_locale},
            {"second_name", language_display_name(second_locale)}};
}

std::vector<CommandRow> translate_commands() {
    using namespace cmd;
    using enum CommandMode;
    return {
        command("translate_start", Task,
                args(Application{}, shared<AuthManager>("auth"), shared<SettingsState>("settings"), Text("text"),
                     OptText("model"), OptText("prompt")),
                [](fw::AppHandle& app, AuthManager& auth, SettingsState& settings, const std::string& text,
                   const std::optional<std::string>& model, const std::optional<std::string>& prompt) {
                    return answer(translate_start(app, auth, settings, text, model, prompt));
                }),
        command("translate_image_blocks", Task,
                args(Application{}, shared<AuthManager>("auth"), shared<SettingsState>("settings"),
                     TextList("texts")),
                [](fw::AppHandle& app, AuthManager& auth, SettingsState& settings,
                   const std::vector<std::string>& texts) {
                    return answer(translate_image_blocks(translation_services(app).endpoint, auth, settings, texts));
                }),
        command("translate_copy", Task, args(shared<Database>("db"), Text("text")), not_built),
        command("translate_replace", Task, args(shared<SettingsState>("settings"), Text("text")), not_built),
        command("translate_get_settings", Task, args(shared<SettingsState>("settings")), not_built),
        command("translate_save_model", Task, args(shared<SettingsState>("settings"), Text("model")), not_built),
        command("resolve_translate_languages", Task,
                args(shared<SettingsState>("settings"), Text("first"), Text("second")),
                [](SettingsState& settings, const std::string& first, const std::string& second) {
                    return resolve_translate_languages(settings, first, second);
                }),
        command("translate_get_models", EventLoop, args(), not_built),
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
