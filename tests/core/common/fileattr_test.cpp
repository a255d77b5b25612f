/*
 * Tests the size texts and the file and folder attribute classes. SizeShowText and
 * SizeCalculateText are checked against a table of byte counts. TErFileAttribute splits paths,
 * with and without reading the disk. TErDirAttribute reports names, ancestors and drive details;
 * the drive details are read from sources redirected to scratch files.
 */
#include "core/common/fileattr.h"
#include "core/platform/dirattr.h"
#include "core/platform/drives.h"
#include "platform/scratch_env.h"

#include <filesystem>

#include <gtest/gtest.h>

using namespace vantaro;

// Up to 1000 the count is shown in bytes; above that it moves up a unit and divides by 1024. For
// example, 1001/1024 = 0.977 gives 0.98KB, 1000001/1048576 = 0.954 gives 0.95MB, and
// 4700000000/1073741824 = 4.377 gives 4.38GB.
TEST(SizeText, FormsAndRounding) {
    const struct {
        std::uint64_t size;
        std::string show;
    } cases[] = {
        {0, "0字节"},
        {999, "999字节"},
        {1000, "1000字节"},
        {1001, "0.98KB  (1001字节)"},
        {1536, "1.50KB  (1536字节)"},
        {1152, "1.13KB  (1152字节)"}, // exactly 1.125: half away from zero
        {1000000, "976.56KB  (1000000字节)"},
        {1000001, "0.95MB  (1000001字节)"},
        {1048576, "1.00MB  (1048576字节)"},
        {1000000001, "0.93GB  (1000000001字节)"},
        {1073741824, "1.00GB  (1073741824字节)"},
        {4294967295ULL, "4.00GB  (4294967295字节)"},
        // A DVD image beyond 32 bits keeps its real size.
        {4700000000ULL, "4.38GB  (4700000000字节)"},
        {5368709120ULL, "5.00GB  (5368709120字节)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SizeShowText(c.size), c.show) << c.size;
        // The calculation text is always the plain decimal count.
        EXPECT_EQ(SizeCalculateText(c.size), std::to_string(c.size));
    }
}

TEST(FileAttribute, PartsWithoutDetails) {
    const struct {
        // The name without its extension ends at the first dot. The extension starts at the last
        // dot and is lower-cased. The a.b case shows that a dot in the folder is not an extension.
        std::string path, nameNoExt, nameExt, ext, folderSlash, folder;
    } cases[] = {
        {"/Soft/Setup.Pro.EXE", "setup", "setup.pro.exe", ".exe", "/Soft/", "/Soft"},
        {"/Soft/README", "README", "readme", "", "/Soft/", "/Soft"},
        {" /F.db\t", "f", "f.db", ".db", "/", "/"},
        {"/a.b/file", "file", "file", "", "/a.b/", "/a.b"},
        {"name.txt", "name", "name.txt", ".txt", "", ""},
    };
    for (const auto& c : cases) {
        // With the second argument false the disk is not consulted: none of these paths exist, yet
        // each is valid with size zero.
        const TErFileAttribute f(c.path, false);
        EXPECT_TRUE(f.Valid());
        EXPECT_EQ(f.NamePart(false), c.nameNoExt) << c.path;
        EXPECT_EQ(f.NamePart(true), c.nameExt) << c.path;
        EXPECT_EQ(f.ExtensionPart(), c.ext) << c.path;
        EXPECT_EQ(f.FolderPart(true), c.folderSlash) << c.path;
        EXPECT_EQ(f.FolderPart(false), c.folder) << c.path;
        EXPECT_EQ(f.SizeShowText(), "0字节");
        EXPECT_EQ(f.SizeCalculateText(), "0");
    }
    const TErFileAttribute empty;
    EXPECT_FALSE(empty.Valid());
    EXPECT_EQ(empty.NamePart(true), "");
}

class AttributesOnDisk : public test::ScratchEnv {};

TEST_F(AttributesOnDisk, FileDetails) {
    WriteFile(Path("disc/Big File.ISO"), std::string(1536, 'x'));
    // The surrounding spaces are trimmed, and the size is read from the real 1536-byte file.
    const TErFileAttribute f(" " + Path("disc/Big File.ISO") + " ", true);
    EXPECT_TRUE(f.Valid());
    EXPECT_EQ(f.Path(), Path("disc/Big File.ISO"));
    EXPECT_EQ(f.SizeShowText(), "1.50KB  (1536字节)");
    EXPECT_EQ(f.SizeCalculateText(), "1536");

    // Both a missing path and a folder are invalid and report no path.
    for (const std::string& p : {Path("disc/missing"), Path("disc")}) {
        const TErFileAttribute none(p, true);
        EXPECT_FALSE(none.Valid()) << p;
        EXPECT_EQ(none.Path(), "");
        EXPECT_EQ(none.FolderPart(true), "");
        EXPECT_EQ(none.SizeShowText(), "0字节");
    }

    // A link is a file; one pointing at a folder still is.
    std::filesystem::create_symlink(Path("disc"), Path("disc/up"));
    EXPECT_TRUE(TErFileAttribute(Path("disc/up"), true).Valid());
}

TEST_F(AttributesOnDisk, FolderNames) {
    const TErDirAttribute plain("/Media/CD/Setup/", false);
    EXPECT_TRUE(plain.Valid());
    // The trailing slash is dropped from the stored path.
    EXPECT_EQ(plain.Path(), "/Media/CD/Setup");
    EXPECT_EQ(plain.OwnName(), "Setup");

    const TErDirAttribute empty("", false);
    EXPECT_TRUE(empty.Valid());
    EXPECT_EQ(empty.OwnName(), "");
    EXPECT_EQ(empty.DrivePart(), "");

    const TErDirAttribute missing(Path("nothing"), true);
    EXPECT_FALSE(missing.Valid());
    EXPECT_EQ(missing.OwnName(), "");

    std::filesystem::create_directories(Path("x/y"));
    const TErDirAttribute real(Path("x/y/"), true);
    EXPECT_TRUE(real.Valid());
    EXPECT_EQ(real.OwnName(), "y");
    EXPECT_EQ(real.AncestorPath(1, false), Path("x"));
    EXPECT_EQ(real.AncestorPath(1, true), Path("x/"));
    // Asking for more levels than the path has gives an empty string.
    EXPECT_EQ(real.AncestorPath(1000, true), "");
}

TEST_F(AttributesOnDisk, RootFolderNamesItsDrive) {
    // Two mount entries: the root on an ext4 disk, and Path("cd") on an iso9660 device; the drive
    // kind below comes from the second.
    WriteFile(Path("mountinfo"), "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                 "2 1 11:0 / " + Path("cd") + " ro - iso9660 /dev/sr0 ro\n");
    std::filesystem::create_directories(Path("cd/Setup"));
    const DriveSources saved = CurrentDriveSources();
    // The labels and sys sources are never created in this test. The saved sources are restored at
    // the end.
    SetDriveSources({Path("mountinfo"), Path("labels"), Path("sys")});

    const TErDirAttribute root("/", false);
    EXPECT_EQ(root.Path(), "/");
    EXPECT_EQ(root.OwnName(), "/");
    const TErDirAttribute cd(Path("cd/"), true);
    EXPECT_EQ(cd.OwnName(), "cd");
    EXPECT_EQ(TErDirAttribute(Path("cd/Setup"), false).DrivePart(), Path("cd"));
    EXPECT_EQ(cd.DriveKind(), "CD-ROM驱动器");
    EXPECT_EQ(cd.VolumeLabel(), "驱动器中没有CDRom");

    SetDriveSources(saved);
}
