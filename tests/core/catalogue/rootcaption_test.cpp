/*
 * Checks that a root caption joins a drive and a volume label around a fixed separator, and that
 * SplitRootCaption recovers both exactly. This must hold even when either part holds the
 * separator's characters or bytes that are not valid UTF-8. The on-disk test points the drive
 * sources at a fake mount table and label folder. It checks that RootCaptionFor reports the mount
 * point rather than the subfolder, with the label's escaped space decoded.
 */
#include "core/catalogue/rootcaption.h"
#include "core/platform/drives.h"
#include "platform/scratch_env.h"

#include <filesystem>

#include <gtest/gtest.h>

using namespace vantaro;
namespace fs = std::filesystem;

TEST(RootCaption, MadeAndTakenApartAgain) {
    const struct {
        const char* what;
        std::string drive, label;
    } cases[] = {
        {"plain", "/media/cd", "MY DISC"},
        {"the root", "/", "没有填写任何卷标"},
        {"drive not valid UTF-8", "/media/\xb9\xe2\xc5\xcc", "\xb9\xe2"},
        {"label holding the separator", "/mnt/a", " 卷标： x 卷标： "},
        {"drive holding its characters", "/mnt/卷标：/ 卷标/x：", "L"},
        {"empty label", "/mnt/b", ""},
    };
    for (const auto& c : cases) {
        const std::string caption = MakeRootCaption(c.drive, c.label);
        EXPECT_EQ(caption, c.drive + " 卷标： " + c.label) << c.what;
        // Splitting must recover exactly the drive and label that were joined, even when either of
        // them holds the separator's text.
        const TRootCaption parts = SplitRootCaption(caption);
        EXPECT_EQ(parts.drive, c.drive) << c.what;
        EXPECT_EQ(parts.label, c.label) << c.what;
    }
    // A caption written by hand without the separator is all drive.
    EXPECT_EQ(SplitRootCaption("/media/cd").drive, "/media/cd");
    EXPECT_EQ(SplitRootCaption("/media/cd").label, "");
}

class RootCaptionOnDisk : public test::ScratchEnv {};

TEST_F(RootCaptionOnDisk, CaptionOfAFolderKeepsTheMountPointsBytes) {
    const std::string point = Path("\xb9\xe2");
    fs::create_directories(point + "/sub");
    fs::create_directories(Path("labels"));
    WriteFile(Path("mountinfo"), "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                 "30 22 11:0 / " + point + " ro - iso9660 /dev/sr0 ro\n");
    fs::create_symlink("/dev/sr0", Path("labels/\xb9\xe2\\x20CD"));
    const DriveSources saved = CurrentDriveSources();
    // Mount and label lookups are redirected to the scratch files, and the saved sources are
    // restored right after the call, before any expectation can fail.
    SetDriveSources({Path("mountinfo"), Path("labels"), Path("sys")});
    const std::string caption = RootCaptionFor(point + "/sub");
    SetDriveSources(saved);
    const TRootCaption parts = SplitRootCaption(caption);
    EXPECT_EQ(parts.drive, point);
    EXPECT_EQ(parts.label, "\xb9\xe2 CD");
}
