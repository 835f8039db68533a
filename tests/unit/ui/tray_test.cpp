/*
 * Checks the tray's menu entries and its two icons. The menu tests set the interface language,
 * build the entries from update state and version, and compare ids, texts and enabled marks. The
 * icon tests decode the embedded PNGs to compare single pixels, then write them to a temporary
 * folder and check contents, permissions and the failure path.
 */
#include "base/i18n.hpp"
#include "base/image_codec.hpp"
#include "support/temp_dir.hpp"
#include "ui/tray.hpp"
#include "ui/tray_icons.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace larkspurnote {
namespace {

using fw::TrayMenuEntry;

class TrayMenuTest : public ::testing::Test {
protected:
    // apply_language() acts beyond the fixture, so the language is set back for the tests that run
    // later in this process.
    void TearDown() override { apply_language("en-US"); }
};

TEST_F(TrayMenuTest, ListsTheItemsInTheInterfaceLanguage) {
    // Empty strings are the entries with neither id nor text; they count as enabled, so only index
    // 0 is not.
    const std::vector<std::string> ids_in_order = {"version_info", "", "toggle", "user_guide", "settings", "", "quit"};
    struct Case {
        std::string language;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"en-US",
         {"Larkspurnote v0.19.74", "", "Show/Hide Larkspurnote", "User Guide", "Settings...", "", "Quit Larkspurnote"}},
        {"de-DE",
         {"Larkspurnote v0.19.74", "", "Larkspurnote ein-/ausblenden", "Benutzerhandbuch", "Einstellungen...", "",
          "Larkspurnote beenden"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        apply_language(c.language);
        const auto menu = tray_menu_entries(false, std::nullopt, "0.19.74");
        // Must stop on a mismatch, since the loop indexes the expected lists by the menu's size.
        ASSERT_EQ(menu.size(), ids_in_order.size());
        for (std::size_t i = 0; i < menu.size(); ++i) {
            EXPECT_EQ(menu[i].id, ids_in_order[i]);
            EXPECT_EQ(menu[i].text, c.texts[i]);
            EXPECT_EQ(menu[i].enabled, i != 0) << "only the version line is greyed";
        }
    }
}

TEST_F(TrayMenuTest, OffersTheRestartOnlyOnceAnUpdateIsReady) {
    struct Case {
        std::string language;
        bool update_ready;
        std::optional<std::string> version;
        TrayMenuEntry first;
    };
    // A known version is not enough: with update_ready false the first entry shows the running
    // 1.0.0, not 2.0.0. When ready but without a version, the text ends with no trailing "v" or
    // blank.
    const Case cases[] = {
        {"en-US", false, "2.0.0", {"version_info", "Larkspurnote v1.0.0", false}},
        {"en-US", true, "2.0.0", {"update_restart", "⬆️ Restart to Update v2.0.0", true}},
        {"en-US", true, std::nullopt, {"update_restart", "⬆️ Restart to Update", true}},
        {"de-DE", true, "2.0.0", {"update_restart", "⬆️ Neu starten zum Aktualisieren v2.0.0", true}},
        {"de-DE", true, std::nullopt, {"update_restart", "⬆️ Neu starten zum Aktualisieren", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language + (c.version ? " " + *c.version : " no version"));
        apply_language(c.language);
        const auto menu = tray_menu_entries(c.update_ready, c.version, "1.0.0");
        EXPECT_EQ(menu.front(), c.first);
        // The restart entry takes the place of the version line, so the count stays the same.
        EXPECT_EQ(menu.size(), 7u);
    }
}

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

Rgba pixel(const RgbaImage& image, int x, int y) {
    // Rows follow one another with 4 bytes per pixel. For (37, 7) in a 44 wide image: (7 * 44 +
    // 37) * 4 = 1380. The coordinates are not checked, so they must lie inside the image.
    const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(TrayIcons, AreTheSameGlyphAndOnlyTheBadgeCarriesTheRedDot) {
    const RgbaImage normal = decode_image(tray_icon_png(false));
    const RgbaImage badge = decode_image(tray_icon_png(true));
    for (const auto* image : {&normal, &badge}) {
        EXPECT_EQ(image->width, 44);
        EXPECT_EQ(image->height, 44);
    }
    const Rgba red{255, 59, 48, 255};
    EXPECT_EQ(pixel(badge, 37, 7), red);
    // Alpha 0 shows that the normal icon has nothing at the dot's place.
    EXPECT_EQ(pixel(normal, 37, 7).a, 0);
    // Away from the dot the two images agree.
    EXPECT_EQ(pixel(normal, 10, 30), pixel(badge, 10, 30));
    EXPECT_EQ(pixel(normal, 10, 30).a, 255) << "the board's outline";
    EXPECT_TRUE(tray_icon_decodes(false));
    EXPECT_TRUE(tray_icon_decodes(true));
}

TEST(TrayIcons, AreWrittenOwnerOnlyUnderTheirNames) {
    testing::TempDir temp;
    const auto folder = temp.path() / "data" / "tray-icons";
    // A false result means success. The "data" level does not exist beforehand, so missing parents
    // must be created as well.
    ASSERT_FALSE(write_tray_icon_files(folder));

    struct stat info{};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask keeps only the permission bits, since st_mode also holds the file type.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (bool badge : {false, true}) {
        const auto file = folder / (std::string(tray_icon_name(badge)) + ".png");
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::ifstream in(file, std::ios::binary);
        // Reads raw bytes; an ordinary stream iterator would skip bytes that look like white
        // space.
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const auto expected = tray_icon_png(badge);
        // With both end iterators given, a file that is too short or too long fails as well.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end())) << file;
    }
}

TEST(TrayIcons, ReportAFolderThatCannotBeMade) {
    testing::TempDir temp;
    // The temporary stream closes at the end of the statement, so a regular file stands where a
    // parent folder is needed and no folder can be made below it.
    std::ofstream(temp.path() / "file") << "x";
    EXPECT_TRUE(write_tray_icon_files(temp.path() / "file" / "tray-icons"));
}

}  // namespace
}  // namespace larkspurnote
