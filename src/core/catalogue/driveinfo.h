#pragma once
// The drive of a path on Linux: the mount that holds it, its kind and its label.
#include <string>

namespace vantaro::catalogue {

struct DriveInfo {
    std::string mountPoint; // empty when the path lies on no known mount
    std::string fsType;
    std::string source;     // device or remote name
};

// Longest mount-point prefix of path in the mount table (VANTARO_MOUNTINFO may name another table).
DriveInfo DriveOf(const std::string& path);
// "CD-ROM驱动器", "网络驱动器", "虚拟驱动器", "可移动驱动器", "固定驱动器" or "无效".
std::string DriveKindText(const std::string& path);
// The label of the drive's device, or the fallback texts.
std::string VolumeLabelText(const std::string& path);
// Picture of a root node for a drive kind: 5 fixed, 4 removable, 3 CD-ROM, 2 invalid, 6 network, else -1.
int RootPictureFor(const std::string& driveKind);

} // namespace vantaro::catalogue
