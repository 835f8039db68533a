/*
 * Registers one TranslationServices object in the application's shared state, so start_translate
 * must run before the first call of translation_services, which throws std::logic_error when it
 * finds none.
 */
#include "translate/start.hpp"

#include "desktop/process.hpp"
#include "net/service.hpp"
#include "translate/services.hpp"

#include <memory>
#include <stdexcept>

namespace larkspurnote {

void start_translate(fw::AppHandle& app, const VendorService& service) {
    app.state().manage<TranslationServices>(std::make_shared<TranslationServices>(
        TranslateEndpoint{service.origin, service.app_version, {}}, system_process_runner()));
    prepare_hud_window(app);
}

TranslationServices::TranslationServices(TranslateEndpoint endpoint_, ProcessRunner& programs_)
    : endpoint(std::move(endpoint_)), programs(programs_), swap(desktop_swap_steps(programs_)) {
    // The lambda keeps this object's address, so the object must stay where it was built; a copy
    // or move would leave translate_text using the old object's endpoint.
    translate_text = [this](std::string_view token, std::string model, std::string system,
                            std::string_view instructions, std::string_view text) {
        return translate_blocking(endpoint, token, std::move(model), std::move(system), instructions, text);
    };
}

std::optional<std::string> read_no_selection() { return std::nullopt; }

TranslationServices& translation_services(fw::AppHandle& app) {
    const auto services = app.state().try_get<TranslationServices>();
    if (!services) throw std::logic_error("translation services are not registered");
    // The local pointer ends here; the reference stays valid because the registry still holds the
    // object.
    return *services;
}

}  // namespace larkspurnote
