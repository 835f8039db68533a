#pragma once
// The tray icon's two images (44 x 44 RGBA PNG) and the private folder the status-notifier host reads them from.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace larkspurnote {

// Compiled in from icons/tray.
std::span<const std::uint8_t> tray_icon_normal_png();
// The same glyph with a red dot in the top-right corner: a downloaded update is ready.
std::span<const std::uint8_t> tray_icon_badge_png();

inline constexpr std::string_view kTrayIconNormal = "larkspurnote-tray";
inline constexpr std::string_view kTrayIconBadge = "larkspurnote-tray-badge";

std::span<const std::uint8_t> tray_icon_png(bool badge);
std::string_view tray_icon_name(bool badge);

// Whether the image decodes; an image that does not is never handed to the host.
bool tray_icon_decodes(bool badge);

// Writes both images into the folder (created owner-only) as "<name>.png", owner-only, after clearing what an
// interrupted earlier write left there.
std::error_code write_tray_icon_files(const std::filesystem::path& folder);

}  // namespace larkspurnote
