/*
 * Tests two row text helpers. The first is the picture chosen for a catalogue root from the kind
 * of drive mounted at its caption's drive now. The second is the extension taken from a path,
 * which ignores trailing blanks. The second test also imports a folder with an extension filter,
 * to show that a file whose name ends in a blank still matches.
 */
#include "core/catalogue/importwalk.h"
#include "core/catalogue/rowtext.h"
#include "core/platform/drives.h"

#include "catalogue_fixture.h"

using namespace vantaro;
using namespace cattest;

namespace {

class RowTextTest : public TempFolder {};

} // namespace

TEST_F(RowTextTest, RootPictureComesFromWhatIsMountedAtTheCaptionsDriveNow) {
    fs::create_directory(Path("cd"));
    fs::create_directory(Path("nocd"));
    WriteFile(Path("mountinfo"), "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                 "2 1 11:0 / " + Path("cd") + " ro - iso9660 /dev/sr0 ro\n");
    const DriveSources saved = CurrentDriveSources();
    SetDriveSources({Path("mountinfo"), Path("labels"), Path("sys")});
    struct Case {
        std::string drive;
        int picture;
    };
    // The fake table mounts / and a CD at cd. The cd path with or without a trailing slash gives
    // 3, and the root gives 5. A folder that is not a mount point, or a path that does not exist,
    // falls back to 2, like any folder on /.
    const Case cases[] = {
        {"/", 5},
        {Path("cd"), 3},
        {Path("cd/"), 3},
        {Path("nocd"), 2},  // its disc is gone: an empty folder that "/" holds
        {"/media/gone", 2}, // not even the folder is there
    };
    for (const Case& c : cases) EXPECT_EQ(catalogue::RootPictureFor(catalogue::DriveKindFor(c.drive)), c.picture) << c.drive;
    SetDriveSources(saved);
}

TEST_F(RowTextTest, TrailingBlanksAreNoPartOfTheExtension) {
    EXPECT_EQ(catalogue::ExtensionPart("/cd/Setup.EXE "), ".exe");
    EXPECT_EQ(catalogue::ExtensionPart("/cd/Setup.EXE\t"), ".exe");
    EXPECT_EQ(catalogue::ExtensionPart("/cd/a.b c"), ".b c");

    fs::create_directory(Path("src"));
    WriteFile(Path("src/setup.exe "), "x");
    WriteFile(Path("src/notes.txt"), "x");
    TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
    // Only .exe files are imported. "setup.exe " ends in a blank and must be the one file
    // recorded, while notes.txt is filtered out.
    ImportOptions options{Path("src"), false, true, {".exe"}};
    ImportTarget where;
    std::atomic<bool> stop{false};
    ImportFolderTree(store, options, where, stop, nullptr);
    std::vector<std::string> files;
    store.Scan([&](const CatalogueRow& r) {
        if (r.IsFile()) files.push_back(r.WholePath);
        return true;
    });
    EXPECT_EQ(files, std::vector<std::string>{Path("src/setup.exe ")});
}
