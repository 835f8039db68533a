/*
 * Checks what the application hands its framework: which files pages may read, how declared
 * windows become framework windows, which page commands are permitted, and the default icon. The
 * file-scope test works on real files in a temporary home, while the others build their values
 * from the embedded assets, a declared window or the icon itself. The context test walks framework
 * windows and declared windows by the same index, so it also fixes their order.
 */
#include "app/app_context.hpp"

#include "pages/server.hpp"

#include <fw/file_scheme.hpp>

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;

TEST(AppContext, AssetScopeServesTheSevenFoldersOnly) {
    g_autofree char* dir = g_dir_make_tmp("lk-scope-XXXXXX", nullptr);
    const fs::path home = fs::path(dir) / "home";
    const fs::path data_home = home / ".local/share";
    const fs::path app_data = data_home / "com.tollmere.larkspurnote";
    const struct {
        fs::path file;
        bool served;
    } cases[] = {
        {app_data / "recordings/rec-1.mp4", true},
        {app_data / "screenshots-tmp/shot.png", true},
        {app_data / "clip-images-tmp/thumbs/c.png", true},
        {home / "Desktop/a.png", true},
        {home / "Downloads/a.png", true},
        {home / "Documents/deep/er/a.pdf", true},
        {home / "Movies/film.mp4", true},
        {home / "Videos/film.mp4", false},
        {home / "Pictures/a.png", false},
        {home / ".bashrc", false},
        {app_data / "larkspurnote.db", false},
        {app_data / "settings.json", false},
        {app_data / "auth_session.json", false},
    };
    for (const auto& c : cases) {
        // Each file really exists before it is requested, so a served path can answer 200 and a
        // refused one is not simply absent.
        fs::create_directories(c.file.parent_path());
        std::ofstream(c.file) << "x";
    }
    const auto scope = app_asset_scope(builtin_app_config(), home.string(), data_home.string());
    // The filter holds a reference to `scope`, which therefore has to outlive the requests below.
    const fw::PathFilter filter = [&](const fs::path& p) { return scope.allows(p); };
    for (const auto& c : cases) {
        // With no reserved characters allowed, slashes are escaped too, so `/a/b` travels as the
        // single segment `%2Fa%2Fb` behind the leading slash.
        g_autofree char* escaped = g_uri_escape_string(c.file.c_str(), nullptr, FALSE);
        EXPECT_EQ(fw::open_requested_file(std::string("/") + escaped, filter).status, c.served ? 200 : 403) << c.file;
    }
    fs::remove_all(dir);
}

TEST(AppContext, FrameworkContextFromTheBuiltInConfiguration) {
    const auto context = build_app_context(embedded_assets());
    const auto& fw_context = context.framework;
    EXPECT_EQ(fw_context.package.version, "0.19.74");
    EXPECT_EQ(fw_context.package.identifier, "com.tollmere.larkspurnote");

    // An assertion rather than an expectation, because the loop indexes both lists by `i`.
    ASSERT_EQ(fw_context.windows.size(), context.config.windows.size());
    for (size_t i = 0; i < fw_context.windows.size(); ++i) {
        const auto& made = fw_context.windows[i];
        const auto& declared = context.config.windows[i];
        SCOPED_TRACE(declared.label);
        EXPECT_EQ(made.label, declared.label);
        // Only windows whose page is built load it; the others stay empty rather than run the panel page.
        EXPECT_EQ(made.url, has_own_page(embedded_assets(), declared.url) ? declared.url : fw::kBlankPageUrl);
        EXPECT_EQ(made.title, declared.title);
        EXPECT_EQ(made.inner_size, (fw::LogicalSize{double(declared.width), double(declared.height)}));
        EXPECT_EQ(made.position.has_value(), declared.label != "main");
        // A missing position passes here through the fallback, so this line only adds that a
        // position which is set must be the origin.
        EXPECT_EQ(made.position.value_or(fw::LogicalPosition{0, 0}), (fw::LogicalPosition{0, 0}));
        EXPECT_EQ(made.resizable, declared.label == "main");
        EXPECT_EQ(made.always_on_top, declared.always_on_top);
        EXPECT_EQ(made.focusable, declared.focusable);
        // The recording frame is shaped to its ring later; its page shows through the shape only if built so.
        EXPECT_EQ(made.shaped, declared.label == "capture-frame-overlay");
        EXPECT_FALSE(made.visible || made.decorations || made.center);
        EXPECT_TRUE(made.transparent && made.skip_taskbar && made.focus);
    }

    // The label has to be one of the windows, since the found iterator is dereferenced directly.
    const auto url_of = [&](std::string_view label) {
        return std::ranges::find(fw_context.windows, label, &fw::WindowConfig::label)->url;
    };
    EXPECT_EQ(url_of("main"), "index.html");
    EXPECT_EQ(url_of("screenshot-overlay"), "/screenshot-overlay.html");
    EXPECT_EQ(url_of("recording-controls"), "/recording-controls.html");

    const auto own = fw::PageOrigin::own_page();
    EXPECT_TRUE(fw_context.permission_check("plugin:event|listen", {"main", "main", own}).allowed());
    // The same command from the same origin is refused for another window, so the decision depends
    // on the window label. The refusal text is compared whole.
    EXPECT_EQ(fw_context.permission_check("plugin:event|listen", {"keystroke-overlay", "keystroke-overlay", own}).refusal,
              "Command plugin:event|listen not allowed by ACL");

    const auto page = fw_context.pages("/index.html");
    ASSERT_TRUE(page);
    const auto policy = std::find_if(page->headers.begin(), page->headers.end(),
                                     [](const auto& h) { return h.first == "Content-Security-Policy"; });
    ASSERT_NE(policy, page->headers.end());
    // Only the beginning of the policy is fixed, so directives after the image sources can change
    // without touching this test.
    EXPECT_TRUE(policy->second.starts_with("default-src 'self'; img-src 'self' asset:")) << policy->second;
}

// Both values are tried because a conversion that ignored the declaration and returned a constant
// would pass one of them.
TEST(AppContext, AWindowDeclaredNotFocusableIsBuiltNotFocusable) {
    DeclaredWindow declared;
    declared.label = "hud";
    declared.focusable = false;
    EXPECT_FALSE(window_config(declared).focusable);
    declared.focusable = true;
    EXPECT_TRUE(window_config(declared).focusable);
}

TEST(AppContext, DefaultWindowIconIsThe32PixelIconAsRgba) {
    const auto icon = default_window_icon();
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    // 32 * 32 pixels of four bytes make 4096. The size is asserted first because the lines below
    // index into the buffer.
    ASSERT_EQ(icon.pixels.size(), 4096u);
    // Transparent corners, an opaque middle.
    EXPECT_EQ(icon.pixels[3], 0);
    // Row 16, column 16 is pixel 16 * 32 + 16 = 528; its alpha byte is at 528 * 4 + 3 = 2115.
    EXPECT_EQ(icon.pixels[(16 * 32 + 16) * 4 + 3], 255);
}

}  // namespace
}  // namespace larkspurnote
