/*
 * Tests how SpecialFolderPath maps shell folder numbers to XDG locations inside the scratch root.
 * It covers the overrides read from user-dirs.dirs and the fallbacks used when base-dir variables
 * are relative or unset. It also checks that looking up the table creates nothing, while
 * FavoritesFolder and RecentFolder create their folders.
 */
#include "platform/scratch_env.h"
#include "core/platform/specialfolders.h"

#include <filesystem>

#include <gtest/gtest.h>

using namespace vantaro;

class SpecialFolders : public test::ScratchEnv {};

TEST_F(SpecialFolders, TableOfNumbers) {
    const struct {
        int number;
        std::string path; // relative to the scratch root; empty: no folder
    } cases[] = {
        {0, "home/Desktop"},   {2, "data/applications"}, {5, "home/Documents"}, {6, "home/Favorites"},
        {7, "config/autostart"}, {8, "data/RecentDocuments"}, {11, "data/applications"}, {14, "home/Videos"},
        {26, "config"},        {28, "data"},             {32, "cache"},         {37, "config/vantaro"},
        {48, "data/applications"}, {38, ""},             {36, ""},              {-1, ""},
    };
    for (const auto& c : cases) {
        const std::string want = c.path.empty() ? "" : Path(c.path);
        // With false the path has no trailing slash. With true a "/" is appended. Numbers without
        // a folder give an empty string in both forms.
        EXPECT_EQ(SpecialFolderPath(c.number, false), want) << c.number;
        // A folder that does not exist here never turns into the root "/".
        EXPECT_EQ(SpecialFolderPath(c.number, true, 98), c.path.empty() ? "" : want + "/") << c.number;
    }
    EXPECT_EQ(WindowsVersionCode(), 2001);
    EXPECT_EQ(SystemFolder(), Path("config/vantaro/"));
    EXPECT_FALSE(std::filesystem::exists(Path("home/Favorites"))); // the table creates nothing
}

TEST_F(SpecialFolders, UserDirsFileAndBaseDirRules) {
    WriteFile(Path("config/user-dirs.dirs"), "# written by xdg-user-dirs-update\n"
                                             "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                                             "XDG_VIDEOS_DIR=\"/srv/videos/\"\n"
                                             "XDG_DOCUMENTS_DIR=\"relative/docs\"\n");
    // "$HOME" in the file expands to the scratch home, and the absolute videos path is taken as
    // written, trailing slash included.
    EXPECT_EQ(SpecialFolderPath(0, false), Path("home/桌面"));
    EXPECT_EQ(SpecialFolderPath(14, true), "/srv/videos/");
    // A relative entry is ignored, so documents fall back to the default under home.
    EXPECT_EQ(SpecialFolderPath(5, false), Path("home/Documents")); // a relative entry is not used

    Set("XDG_CONFIG_HOME", "relative/config"); // only absolute values count
    // The relative value is ignored and the path falls back to HOME/.config. In the same way, an
    // unset data home falls back to HOME/.local/share.
    EXPECT_EQ(SpecialFolderPath(26, false), Path("home/.config"));
    Set("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(SpecialFolderPath(28, false), Path("home/.local/share"));
}

TEST_F(SpecialFolders, FavoritesAndRecentAreCreated) {
    EXPECT_EQ(FavoritesFolder(), Path("home/Favorites"));
    EXPECT_TRUE(std::filesystem::is_directory(Path("home/Favorites")));
    EXPECT_EQ(RecentFolder(), Path("data/RecentDocuments"));
    EXPECT_TRUE(std::filesystem::is_directory(Path("data/RecentDocuments")));

    WriteFile(Path("cache/blocker"), "x");
    // HOME now names a regular file, so the Favorites folder cannot be created beneath it. The
    // call returns an empty string and fills the error text.
    Set("HOME", Path("cache/blocker"));
    std::string error;
    EXPECT_EQ(FavoritesFolder(&error), "");
    EXPECT_FALSE(error.empty());
}
