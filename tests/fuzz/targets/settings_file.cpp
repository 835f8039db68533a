// The settings file reader: any text is a record or a SettingsError, and an accepted record written out and read
// back is the same record.
#include "fuzz_input.hpp"
#include "settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace larkspurnote;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Settings settings;
    try {
        settings = parse_settings(text);
    } catch (const SettingsError&) {
        return 0;
    }
    const std::string written = serialize_settings(settings);
    try {
        fuzz::require(parse_settings(written) == settings, "a written record reads back unchanged", written);
    } catch (const SettingsError& error) {
        fuzz::property_failed("a written record reads back", error.what());
    }
    return 0;
}
