/*
 * Tests mount-table parsing and drive classification. ParseMountInfo is checked on raw text alone.
 * The Drives fixture writes a mount table, a by-label folder and a small /sys/block-style tree
 * into the scratch root and points the drive lookups at them through SetDriveSources. TearDown
 * restores the earlier sources. Each lookup is checked against the Chinese text the program shows.
 */
#include "core/platform/drives.h"
#include "platform/scratch_env.h"

#include <filesystem>

#include <gtest/gtest.h>

using namespace vantaro;
namespace fs = std::filesystem;

TEST(MountInfo, ParsesFieldsAndEscapes) {
    // The first line's mount point uses octal escapes (\040 is a space, \134 a backslash), giving
    // "/mnt/my disc\x". The optional fields before "-" are skipped. The middle line lacks the
    // fields and is expected to be dropped, leaving two entries.
    const auto table = ParseMountInfo(
        "36 35 98:0 /mnt1 /mnt/my\\040disc\\134x rw,noatime master:1 shared:2 - ext3 /dev/root rw\n"
        "garbage line\n"
        "40 35 0:5 / /net rw - nfs4 server:/export rw\n");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].mountPoint, "/mnt/my disc\\x");
    EXPECT_EQ(table[0].fsType, "ext3");
    EXPECT_EQ(table[0].source, "/dev/root");
    // The major number is the part of the "98:0" device field before the colon.
    EXPECT_EQ(table[0].major, 98u);
    EXPECT_EQ(table[1].mountPoint, "/net");
    EXPECT_EQ(table[1].source, "server:/export");
}

// A mount table with one mount of each kind, a label folder and a /sys/block of our own.
class Drives : public test::ScratchEnv {
protected:
    void SetUp() override {
        ScratchEnv::SetUp();
        for (const char* d : {"cd/sub", "cd2", "net", "ram", "usb", "disk/inner", "diskette", "my disc", "over",
                              "sys/sdb/sdb1", "sys/sda/sda2", "dev/disk/by-label"})
            fs::create_directories(Path(d));
        // The removable flag of 1 for sdb is expected to make the vfat mount of /dev/sdb1
        // removable. With 0 for sda, its partitions count as fixed.
        WriteFile(Path("sys/sdb/removable"), "1\n");
        WriteFile(Path("sys/sda/removable"), "0\n");
        // root_ is already canonical, so the mount points written below match what Path() returns
        // character for character.
        const std::string t = root_;
        // The /over folder is mounted twice, tmpfs and then iso9660, and the later line is
        // expected to decide its kind. The /disk source sits under the scratch root so the "Data"
        // label link can resolve to it.
        WriteFile(Path("mountinfo"),
                  "22 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n"
                  "30 22 11:0 / " + t + "/cd ro - iso9660 /dev/sr0 ro\n"
                  "31 22 0:50 / " + t + "/net rw - nfs4 server:/export rw\n"
                  "32 22 0:51 / " + t + "/ram rw - tmpfs tmpfs rw\n"
                  "33 22 8:17 / " + t + "/usb rw - vfat /dev/sdb1 rw\n"
                  "34 22 8:2 / " + t + "/disk rw - ext4 " + t + "/dev/sda2 rw\n"
                  "35 22 8:3 / " + t + "/my\\040disc rw - ext4 /dev/sda3 rw\n"
                  "36 22 8:32 / " + t + "/cd2 ro - udf /dev/sdc ro\n"
                  "37 22 0:52 / " + t + "/over rw - tmpfs tmpfs rw\n"
                  "38 22 11:1 / " + t + "/over ro - iso9660 /dev/sr1 ro\n");
        // The link name uses the \x20 escape for a space and is expected to read back as the label
        // "MY DISC" of the /dev/sr0 mount.
        fs::create_symlink("/dev/sr0", Path("dev/disk/by-label/MY\\x20DISC"));
        // Resolved from dev/disk/by-label, "../../sda2" names root/dev/sda2, the source of the
        // /disk mount, so that mount gets the label "Data".
        fs::create_symlink("../../sda2", Path("dev/disk/by-label/Data"));
        // Saving the current sources first lets TearDown put them back for later tests.
        saved_ = CurrentDriveSources();
        SetDriveSources({Path("mountinfo"), Path("dev/disk/by-label"), Path("sys")});
    }
    void TearDown() override {
        SetDriveSources(saved_);
        ScratchEnv::TearDown();
    }
    DriveSources saved_;
};

TEST_F(Drives, KindsLabelsAndDrives) {
    const struct {
        std::string path, drive, kind, type, label;
    } cases[] = {
        {"cd/sub", "cd", "CD-ROM驱动器", "光驱", "MY DISC"},
        {"cd2", "cd2", "CD-ROM驱动器", "光驱", "驱动器中没有CDRom"},
        {"net", "net", "网络驱动器", "远程", "没有填写任何卷标"},
        {"ram", "ram", "虚拟驱动器", "RAM", "没有填写任何卷标"},
        {"usb", "usb", "可移动驱动器", "软盘", "没有填写任何卷标"},
        {"disk/inner", "disk", "固定驱动器", "硬盘", "Data"},
        {"my disc", "my disc", "固定驱动器", "硬盘", "没有填写任何卷标"},
        {"over", "over", "CD-ROM驱动器", "光驱", "驱动器中没有CDRom"}, // the later mount covers the earlier
        {"diskette", "", "固定驱动器", "硬盘", "没有填写任何卷标"},      // a name prefix is no mount
        {"missing", "", "无效", "不存在", "没有填写任何卷标"},
    };
    for (const auto& c : cases) {
        const std::string p = Path(c.path);
        // A path maps to its nearest enclosing mount point, and an empty expected drive stands for
        // "/". "diskette" starts with "disk" but still falls to "/", because only whole path
        // components match.
        EXPECT_EQ(DriveOfPath(p), c.drive.empty() ? "/" : Path(c.drive)) << c.path;
        EXPECT_EQ(DriveKindText(p), c.kind) << c.path;
        EXPECT_EQ(DriveTypeName(p), c.type) << c.path;
        EXPECT_EQ(VolumeLabelText(p), c.label) << c.path;
    }
    EXPECT_EQ(DriveOfPath("relative/path"), "");
    EXPECT_EQ(DriveKindText(""), "无效");
}

TEST_F(Drives, UnreadableMountTable) {
    // When the mount table cannot be read, no drive is found, the kind reads as invalid and the
    // label falls back to the no-label text.
    SetDriveSources({Path("no-such-mountinfo"), Path("dev/disk/by-label"), Path("sys")});
    EXPECT_EQ(DriveOfPath(Path("cd")), "");
    EXPECT_EQ(DriveKindText(Path("cd")), "无效");
    EXPECT_EQ(VolumeLabelText(Path("cd")), "没有填写任何卷标");
}

TEST_F(Drives, MountPointsOnceEach) {
    const auto points = MountPoints();
    ASSERT_FALSE(points.empty());
    // Although /over appears twice in the table, it must be listed only once, and "/" comes first.
    EXPECT_EQ(points.front(), "/");
    EXPECT_EQ(std::count(points.begin(), points.end(), Path("over")), 1);
}
