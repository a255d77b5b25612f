/*
 * Finds the mount that holds a path by reading the mount table line by line, then derives from it
 * a drive kind text, a volume label and a picture number for a root node. DriveKindText and
 * VolumeLabelText each call DriveOf again. VolumeLabelText matches the mount's device against the
 * resolved links of a label folder and falls back on texts chosen by drive kind. Two environment
 * variables can redirect the mount table and the label folder.
 */
#include "catalogue/driveinfo.h"

#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantaro::catalogue {

namespace {

// Mount table fields escape blanks and backslashes as \ooo.
std::string Unescape(const std::string& s) {
    // Decodes three octal digits after a backslash, e.g. \040 gives code 32, a blank; a backslash
    // not followed by three octal digits is copied as it is.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            int v = 0;
            bool ok = true;
            for (int k = 1; k <= 3; ++k) {
                char c = s[i + k];
                if (c < '0' || c > '7') ok = false;
                v = v * 8 + (c - '0');
            }
            if (ok) {
                out += static_cast<char>(v);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// udev writes blanks and other unsafe bytes of a label as \xHH.
std::string UnescapeHex(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // E.g. My\x20Disk becomes "My Disk"; other backslashes pass through unchanged.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
            continue;
        }
        out += s[i];
    }
    return out;
}

// True when path is mount or lies below it on a component boundary: /mnt/a is under /mnt, /mnt2 is
// not; the root mount holds every absolute path.
bool Under(const std::string& path, const std::string& mount) {
    if (mount == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

// Exact match of the filesystem type against a fixed list of network filesystems.
bool IsNetwork(const std::string& t) {
    static const char* kinds[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs", "9p", "afs",
                                  "ncpfs", "ceph", "glusterfs", "fuse.glusterfs", "davfs", "fuse.davfs2"};
    for (auto* k : kinds)
        if (t == k) return true;
    return false;
}

} // namespace

DriveInfo DriveOf(const std::string& path) {
    // An empty variable counts as unset.
    const char* table = std::getenv("VANTARO_MOUNTINFO");
    std::ifstream in(table && *table ? table : "/proc/self/mountinfo");
    DriveInfo best;
    std::string line;
    // In each mountinfo line field 4 (counting from 0) is the mount point; optional fields end at
    // a lone '-', after which come the filesystem type and the source.
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<std::string> f;
        std::string w;
        while (ls >> w) f.push_back(w);
        size_t dash = 0;
        // The search starts at field 6, past the fixed fields; lines without a '-' or with fewer
        // than five fields are skipped.
        for (size_t i = 6; i < f.size(); ++i)
            if (f[i] == "-") {
                dash = i;
                break;
            }
        if (f.size() < 5 || dash == 0) continue;
        std::string mount = Unescape(f[4]);
        // Keeps the longest matching mount point; a later line of equal length replaces the
        // earlier one.
        if (!Under(path, mount) || mount.size() < best.mountPoint.size()) continue;
        best.mountPoint = mount;
        // Fields missing after the '-' leave empty texts.
        best.fsType = dash + 1 < f.size() ? f[dash + 1] : "";
        best.source = dash + 2 < f.size() ? Unescape(f[dash + 2]) : "";
    }
    return best;
}

std::string DriveKindText(const std::string& path) {
    struct stat st {};
    // A path that cannot be stat'ed or lies on no mount gets the invalid kind.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return "无效";
    DriveInfo d = DriveOf(path);
    if (d.mountPoint.empty()) return "无效";
    // Optical: an optical filesystem type or a /dev/sr device.
    if (d.fsType == "iso9660" || d.fsType == "udf" || d.source.rfind("/dev/sr", 0) == 0) return "CD-ROM驱动器";
    if (IsNetwork(d.fsType)) return "网络驱动器";
    if (d.fsType == "tmpfs" || d.fsType == "ramfs") return "虚拟驱动器";
    // Block devices are tested for removability through sysfs.
    if (d.source.rfind("/dev/", 0) == 0) {
        char real[PATH_MAX];
        if (::realpath(d.source.c_str(), real)) {
            // Drops the five characters of the '/dev/' prefix of the resolved device.
            std::string dev = std::string(real).substr(5); // e.g. sdb1
            std::string disk = dev;
            while (!disk.empty() && disk.back() >= '0' && disk.back() <= '9') disk.pop_back();
            for (const std::string& name : {dev, disk}) {
                std::ifstream rem("/sys/block/" + name + "/removable");
                int v = 0;
                if (rem >> v && v == 1) return "可移动驱动器";
            }
        }
    }
    return "固定驱动器";
}

std::string VolumeLabelText(const std::string& path) {
    DriveInfo d = DriveOf(path);
    const char* labels = std::getenv("VANTARO_LABEL_DIR");
    std::string dir = labels && *labels ? labels : "/dev/disk/by-label";
    char real[PATH_MAX];
    // The device is resolved through links so it can be compared with the resolved targets of the
    // label links.
    std::string device = !d.source.empty() && ::realpath(d.source.c_str(), real) ? real : d.source;
    if (DIR* dp = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(dp)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            char target[PATH_MAX];
            // The link whose target is the device carries the label in its escaped name.
            if (::realpath((dir + "/" + name).c_str(), target) && !device.empty() && device == target) {
                ::closedir(dp);
                return UnescapeHex(name);
            }
        }
        ::closedir(dp);
    }
    // No label found: the fallback text depends on whether the drive is optical.
    return DriveKindText(path) == "CD-ROM驱动器" ? "驱动器中没有CDRom" : "没有填写任何卷标";
}

// Kinds without a picture, such as the virtual drive text, give -1.
int RootPictureFor(const std::string& kind) {
    if (kind == "固定驱动器") return 5;
    if (kind == "可移动驱动器") return 4;
    if (kind == "CD-ROM驱动器") return 3;
    if (kind == "无效") return 2;
    if (kind == "网络驱动器") return 6;
    return -1;
}

} // namespace vantaro::catalogue
