/*
 * Picks the normal or badge tray image by a flag, tests that it decodes, and writes both as PNG
 * files for the tray host.
 */
#include "ui/tray_icons.hpp"

#include "base/image_codec.hpp"
#include "desktop/private_fs.hpp"

#include <string>

namespace larkspurnote {

std::span<const std::uint8_t> tray_icon_png(bool badge) {
    return badge ? tray_icon_badge_png() : tray_icon_normal_png();
}

std::string_view tray_icon_name(bool badge) { return badge ? kTrayIconBadge : kTrayIconNormal; }

bool tray_icon_decodes(bool badge) {
    try {
        (void)decode_image(tray_icon_png(badge));
        return true;
    } catch (const ImageError&) {
        return false;
    }
}

std::error_code write_tray_icon_files(const std::filesystem::path& folder) {
    // The folder must exist before leftovers are swept and files written. The first error ends the
    // work, so a failure on the badge leaves the normal image already written.
    if (auto error = create_private_dir(folder)) return error;
    sweep_private_write_leftovers(folder);
    for (bool badge : {false, true}) {
        const auto bytes = tray_icon_png(badge);
        // The view carries an explicit size because PNG data contains zero bytes.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (auto error = write_private_file(folder / (std::string(tray_icon_name(badge)) + ".png"), text)) {
            return error;
        }
    }
    return {};
}

}  // namespace larkspurnote
