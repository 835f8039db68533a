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
}

std::optional<std::string> read_no_selection() { return std::nullopt; }

TranslationServices& translation_services(fw::AppHandle& app) {
    const auto services = app.state().try_get<TranslationServices>();
    if (!services) throw std::logic_error("translation services are not registered");
    return *services;
}

}  // namespace larkspurnote
