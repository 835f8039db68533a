/*
 * Checks how a dragged popup's corner travels from a pending slot in memory to the settings file.
 * Remembering a corner tells the caller whether to start a save, taking it empties the slot, and
 * saving reports whether it wrote, found nothing new, met busy settings or failed to write.
 * Corners are kept per monitor key.
 */
#include "translate/popup_position.hpp"

#include "settings/settings.hpp"
#include "support/popup_app.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace larkspurnote {
namespace {

TEST(PopupPositionMemory, ABurstOfMovesStartsOneSaveOfTheLastCorner) {
    PopupPositionMemory memory;
    int saves_started = 0;
    // The first call alone finds the slot empty and answers true; the other four replace the
    // corner, which ends at 50,100.
    for (int i = 1; i <= 5; ++i) saves_started += memory.remember({"1920x1080@0,0", {10 * i, 20 * i}}) ? 1 : 0;
    EXPECT_EQ(saves_started, 1);
    EXPECT_EQ(memory.peek("1920x1080@0,0"), (fw::PhysicalPosition{50, 100}));
    // Another monitor's pending corner is not this monitor's.
    EXPECT_EQ(memory.peek("1280x1024@1920,0"), std::nullopt);
    EXPECT_EQ(memory.take(), (PendingPosition{"1920x1080@0,0", {50, 100}}));
    EXPECT_EQ(memory.take(), std::nullopt);
    // Once taken, the next move starts a save of its own.
    EXPECT_TRUE(memory.remember({"1920x1080@0,0", {1, 2}}));
}

TEST(PopupPositionSave, WritesOnlyAChangeAndNeverWaits) {
    testing::TempDir dir;
    SettingsState settings(default_settings(), dir.path());
    const auto file = dir.path() / "settings.json";
    const PendingPosition moved{"1920x1080@0,0", {300, 200}};

    EXPECT_EQ(save_popup_position(settings, moved), PositionSave::Saved);
    // Read back from disk, while the next check asks the settings in memory.
    EXPECT_EQ(load_settings(dir.path()).translate_popup_positions.at("1920x1080@0,0"), (PopupPosition{300, 200}));
    EXPECT_EQ(saved_popup_position(settings, "1920x1080@0,0"), (fw::PhysicalPosition{300, 200}));
    EXPECT_EQ(saved_popup_position(settings, "800x600@0,0"), std::nullopt);

    // With the file gone, a needless write would show up as a new file.
    std::filesystem::remove(file);
    EXPECT_EQ(save_popup_position(settings, moved), PositionSave::Unchanged);
    EXPECT_FALSE(std::filesystem::exists(file));

    {
        const testing::SettingsHeld held(settings);
        EXPECT_EQ(save_popup_position(settings, {"1920x1080@0,0", {1, 1}}), PositionSave::Busy);
        // A layout while the settings are busy finds no saved corner and takes the default.
        EXPECT_EQ(saved_popup_position(settings, "1920x1080@0,0"), std::nullopt);
    }
    // Runs after the hold has ended and shows that the refused save left the old corner alone.
    EXPECT_EQ(settings.snapshot().translate_popup_positions.at("1920x1080@0,0"), (PopupPosition{300, 200}));
}

TEST(PopupPositionSave, AFailedWriteKeepsTheCornerInMemory) {
    testing::TempDir dir;
    // The folder is not created, so the write has nowhere to go.
    SettingsState settings(default_settings(), dir.path() / "missing");
    EXPECT_EQ(save_popup_position(settings, {"1920x1080@0,0", {7, 8}}), PositionSave::WriteFailed);
    EXPECT_EQ(saved_popup_position(settings, "1920x1080@0,0"), (fw::PhysicalPosition{7, 8}));
}

}  // namespace
}  // namespace larkspurnote
