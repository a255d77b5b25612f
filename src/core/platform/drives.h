#pragma once
// Drives on Linux: the drive of a path is the mount point that holds it (longest prefix in
// the mount table), its kind comes from the mount's file system and device, its label from
// the /dev/disk/by-label link that resolves to the mount's device.
#include <string>
#include <string_view>
#include <vector>

namespace vantaro {

// Where the drive facts are read; tests point these at fixtures.
struct DriveSources {
    std::string mountInfo = "/proc/self/mountinfo";
    std::string labelFolder = "/dev/disk/by-label";
    std::string sysBlock = "/sys/block";
};
void SetDriveSources(const DriveSources& sources);
DriveSources CurrentDriveSources();

struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint; // octal escapes decoded
    std::string fsType;
    std::string source;     // the device, e.g. /dev/sr0
};

// Parses the text of a mountinfo file; malformed lines are passed over.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
std::vector<MountEntry> ReadMountTable();
// Mount points in table order, without repeats (for drive boxes).
std::vector<std::string> MountPoints();

// Of `points`, the longest that holds path as it is written (path itself or a folder above it,
// no link resolved); empty when none does.
std::string MountPointOf(std::string_view path, const std::vector<std::string>& points);

// The mount point holding an absolute path (the last mount of the longest prefix);
// empty for an empty or relative path or when the table cannot be read.
std::string DriveOfPath(std::string_view path);

enum class DriveKind { Invalid, Removable, Fixed, Network, CdRom, Ram };

// Invalid when the path does not exist or no mount holds it.
DriveKind DriveKindOf(std::string_view path);

// "可移动驱动器", "固定驱动器", "网络驱动器", "CD-ROM驱动器", "虚拟驱动器" or "无效".
std::string DriveKindText(std::string_view path);
// "软盘", "硬盘", "远程", "光驱", "RAM" or "不存在".
std::string DriveTypeName(std::string_view path);

// The volume label of the mount holding path; when no label can be found,
// "驱动器中没有CDRom" for a CD-ROM drive and "没有填写任何卷标" otherwise.
std::string VolumeLabelText(std::string_view path);

} // namespace vantaro
