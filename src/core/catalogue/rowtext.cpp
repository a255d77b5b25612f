#include "core/catalogue/rowtext.h"

#include "core/common/encoding.h"
#include "core/common/fileattr.h"
#include "core/platform/drives.h"

#include <algorithm>

namespace vantaro::catalogue {

std::string SizeShowText(uint64_t size) { return vantaro::SizeShowText(size); }
std::string SizeCalculateText(uint64_t size) { return vantaro::SizeCalculateText(size); }

std::string ExtensionPart(std::string_view path) {
    // Paths are trimmed on entry: "setup.exe " has the extension ".exe".
    const std::string trimmed = TrimControl(path);
    std::string_view name = NamePart(trimmed);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return LowerAscii(name.substr(dot));
}

std::string ListName(std::string_view path) {
    std::string_view name = NamePart(path);
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return std::string(name);
    return TrimControl(LowerAscii(name.substr(0, dot)));
}

std::string ListFolder(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return LowerAscii(path.substr(0, slash + 1));
}

std::string DriveKindFor(const std::string& drive) {
    // The drive is the mount point the caption names; with nothing mounted there now the drive is
    // gone, even though some other mount (the root) holds the empty folder.
    std::string point = drive;
    while (point.size() > 1 && point.back() == '/') point.pop_back();
    const auto mounts = MountPoints();
    if (std::find(mounts.begin(), mounts.end(), point) == mounts.end()) return "无效";
    return DriveKindText(point);
}

int RootPictureFor(const std::string& kind) {
    if (kind == "固定驱动器") return 5;
    if (kind == "可移动驱动器") return 4;
    if (kind == "CD-ROM驱动器") return 3;
    if (kind == "无效") return 2;
    if (kind == "网络驱动器") return 6;
    return -1;
}

} // namespace vantaro::catalogue
