/*
 * Reads the mount table in mountinfo format, plus the block and label-link folders named in the
 * shared DriveSources, to tell which mount holds a path, what kind of drive it is and its label. A
 * path is made absolute, resolved with realpath and matched against every mount point, and the
 * longest match wins. The kind comes from the filesystem type, the device name and the removable
 * flag. The label is the name of a link in the label folder that points at the mount's device.
 * Nothing is cached: each query rereads the table, and the sources are copied out under a mutex.
 */
#include "core/platform/drives.h"

#include "core/common/encoding.h"
#include "core/common/folderentries.h"
#include "core/common/paths.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vantaro {

namespace {

// gSources is only read or written under this mutex, and callers always get a copy.
std::mutex gSourcesMutex;
DriveSources gSources;

int OctalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// The mount table writes blanks, tabs, newlines and backslashes as \ooo.
std::string DecodeOctal(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded; anything else is copied as
        // is. Example: "\040" gives 0*64+4*8+0 = 32, a blank.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const int a = OctalDigit(s[i + 1]), b = OctalDigit(s[i + 2]), c = OctalDigit(s[i + 3]);
            if (a >= 0 && b >= 0 && c >= 0) {
                out += static_cast<char>(a * 64 + b * 8 + c);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// udev names label links with unsafe bytes written as \xHH.
std::string DecodeHex(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Example: "\x41" gives 4*16+1 = 65, 'A'. A backslash without 'x' and two hex digits stays
        // literal.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            const int hi = HexDigitValue(s[i + 2]), lo = HexDigitValue(s[i + 3]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool Holds(const std::string& mount, const std::string& path) {
    // Matches whole path components: "/mnt" holds "/mnt" and "/mnt/a" but not "/mnt2". The root
    // holds every absolute path.
    if (mount == "/") return !path.empty() && path.front() == '/';
    return path.size() >= mount.size() && path.compare(0, mount.size(), mount) == 0 &&
           (path.size() == mount.size() || path[mount.size()] == '/');
}

std::string RealPathOr(const std::string& path) {
    char buf[PATH_MAX];
    // Falls back to the input when realpath fails, for example on a missing file, so lookups can
    // still go by text.
    if (::realpath(path.c_str(), buf)) return buf;
    return path;
}

// Resolves "." and ".." by text alone.
// A device name is taken from the root, never from the current folder ("tmpfs" is "/tmpfs").
std::string LexicalNormal(const std::string& path) { return CleanAbsolutePath(JoinPath("/", path)); }

const MountEntry* Holder(const std::vector<MountEntry>& table, const std::string& path) {
    const MountEntry* best = nullptr;
    for (const auto& e : table) {
        // A later mount on the same point covers the earlier one.
        if (Holds(e.mountPoint, path) && (!best || e.mountPoint.size() >= best->mountPoint.size()))
            best = &e;
    }
    return best;
}

std::string AbsoluteForLookup(std::string_view path) {
    // A relative path gives empty, which every caller treats as no drive.
    if (path.empty() || path.front() != '/') return {};
    return RealPathOr(NormalizePath(path));
}

bool ReadsOne(const std::string& file) {
    std::ifstream in(file);
    std::string value;
    // True only when the first whitespace-separated word of the file is exactly "1".
    return in && (in >> value) && value == "1";
}

bool IsRemovableDevice(const std::string& source, const std::string& sysBlock) {
    // Only sources under /dev count. The source link is resolved first, so an alias such as a
    // by-label link maps to the real node's name.
    if (source.rfind("/dev/", 0) != 0) return false;
    const std::string name = NameAfterLastBackslash(RealPathOr(source));
    if (name.empty()) return false;
    // A whole disk has its own folder under the block folder, and its removable flag is read
    // there.
    if (FolderExists(sysBlock + "/" + name)) return ReadsOne(sysBlock + "/" + name + "/removable");
    // A partition lies in its disk's folder: /sys/block/sdb/sdb1.
    // The disks there are links into /sys/devices; FolderExists goes through them.
    TFolderReader disks(sysBlock, LinkRule::NoFollow);
    FolderEntry disk;
    while (disks.Next(disk))
        if (FolderExists(sysBlock + "/" + disk.name + "/" + name)) return ReadsOne(sysBlock + "/" + disk.name + "/removable");
    return false;
}

bool IsNetworkType(const std::string& type) {
    static const char* const kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p",
                                         "afs", "ncpfs", "coda", "ceph", "glusterfs", "fuse.glusterfs",
                                         "lustre", "davfs", "fuse.davfs2", "fuse.rclone", "fuse.s3fs",
                                         "fuse.curlftpfs", "ocfs2", "gfs2", "beegfs", "orangefs", "virtiofs"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

DriveKind KindOfEntry(const MountEntry& e, const std::string& sysBlock) {
    // The order of checks matters: optical first, then network, RAM and removable; anything left
    // is Fixed.
    if (e.fsType == "iso9660" || e.fsType == "udf" || e.source.rfind("/dev/sr", 0) == 0) return DriveKind::CdRom;
    if (IsNetworkType(e.fsType)) return DriveKind::Network;
    if (e.fsType == "tmpfs" || e.fsType == "ramfs") return DriveKind::Ram;
    if (IsRemovableDevice(e.source, sysBlock)) return DriveKind::Removable;
    return DriveKind::Fixed;
}

bool LinkNamesDevice(const std::string& folder, const std::string& name, const MountEntry& e) {
    const std::string link = folder + "/" + name;
    char buf[PATH_MAX];
    // One byte of the buffer is kept free. readlink does not terminate the text, so exactly n
    // bytes are copied.
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        const std::string target(buf, static_cast<std::size_t>(n));
        // A relative link target is joined to the label folder before normalizing. It is compared
        // with the mount source both as text and as its real path.
        const std::string resolved = LexicalNormal(target.front() == '/' ? target : folder + "/" + target);
        if (!e.source.empty() && (resolved == LexicalNormal(e.source) || resolved == RealPathOr(e.source)))
            return true;
    }
    struct stat st {};
    // If the target text does not match, the link is followed and the block node's device numbers
    // are compared with the mount's major:minor.
    return ::stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && major(st.st_rdev) == e.major &&
           minor(st.st_rdev) == e.minor;
}

} // namespace

void SetDriveSources(const DriveSources& sources) {
    std::lock_guard lock(gSourcesMutex);
    gSources = sources;
}

DriveSources CurrentDriveSources() {
    std::lock_guard lock(gSourcesMutex);
    return gSources;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> table;
    std::vector<std::string_view> f;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;

        f.clear();
        // Fields are split on blanks and tabs. Before "-" come the mount id, parent id,
        // major:minor, root, mount point and options; after it come the filesystem type and
        // source.
        for (std::size_t i = 0; i < line.size();) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            const std::size_t b = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            if (i > b) f.push_back(line.substr(b, i - b));
        }
        const auto dash = std::find(f.begin(), f.end(), "-");
        // A line is skipped when it has fewer than six fields before the separator, or lacks both
        // a type and a source after it.
        if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3) continue;

        const std::string_view dev = f[2];
        const auto colon = dev.find(':');
        // The device field needs digits on each side of one colon, like "8:17"; "8:" and ":17" are
        // rejected.
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == dev.size()) continue;
        unsigned maj = 0, min = 0;
        bool ok = true;
        for (std::size_t i = 0; i < dev.size(); ++i) {
            if (i == colon) continue;
            if (dev[i] < '0' || dev[i] > '9') ok = false;
            unsigned& v = i < colon ? maj : min;
            // Example: "8:17" gives maj 8 and min 17. Any non-digit clears ok and drops the line.
            v = v * 10 + static_cast<unsigned>(dev[i] - '0');
        }
        // Only absolute mount points are kept; escaped characters in them and in the type and
        // source are decoded next.
        if (!ok || f[4].empty() || f[4].front() != '/') continue;
        MountEntry e;
        e.major = maj;
        e.minor = min;
        e.mountPoint = DecodeOctal(f[4]);
        e.fsType = DecodeOctal(dash[1]);
        e.source = DecodeOctal(dash[2]);
        table.push_back(std::move(e));
    }
    return table;
}

std::vector<MountEntry> ReadMountTable() {
    const std::string file = CurrentDriveSources().mountInfo;
    // The "e" mode flag asks for close-on-exec, so launched programs do not inherit the handle. A
    // file that cannot be opened gives an empty table.
    std::FILE* in = std::fopen(file.c_str(), "rbe");
    if (!in) return {};
    std::string text;
    char buf[8192];
    // The whole file is read in 8 KiB chunks until fread returns 0.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
    std::fclose(in);
    return ParseMountInfo(text);
}

std::vector<std::string> MountPoints() {
    std::vector<std::string> points;
    for (const auto& e : ReadMountTable())
        if (std::find(points.begin(), points.end(), e.mountPoint) == points.end()) points.push_back(e.mountPoint);
    return points;
}

std::string MountPointOf(std::string_view path, const std::vector<std::string>& points) {
    const std::string p(path);
    const std::string* best = nullptr;
    for (const auto& point : points)
        if (Holds(point, p) && (!best || point.size() > best->size())) best = &point;
    return best ? *best : std::string();
}

std::string DriveOfPath(std::string_view path) {
    const std::string abs = AbsoluteForLookup(path);
    if (abs.empty()) return {};
    const auto table = ReadMountTable();
    const MountEntry* e = Holder(table, abs);
    return e ? e->mountPoint : std::string();
}

DriveKind DriveKindOf(std::string_view path) {
    const std::string abs = AbsoluteForLookup(path);
    struct stat st {};
    // A path that does not exist, or that no mount holds, is Invalid rather than Fixed.
    if (abs.empty() || ::stat(abs.c_str(), &st) != 0) return DriveKind::Invalid;
    const auto table = ReadMountTable();
    const MountEntry* e = Holder(table, abs);
    return e ? KindOfEntry(*e, CurrentDriveSources().sysBlock) : DriveKind::Invalid;
}

std::string DriveKindText(std::string_view path) {
    switch (DriveKindOf(path)) {
    case DriveKind::Removable: return "可移动驱动器";
    case DriveKind::Fixed: return "固定驱动器";
    case DriveKind::Network: return "网络驱动器";
    case DriveKind::CdRom: return "CD-ROM驱动器";
    case DriveKind::Ram: return "虚拟驱动器";
    case DriveKind::Invalid: break;
    }
    return "无效";
}

std::string DriveTypeName(std::string_view path) {
    // The same kinds as DriveKindText in shorter words; Invalid falls through to the final text.
    switch (DriveKindOf(path)) {
    case DriveKind::Removable: return "软盘";
    case DriveKind::Fixed: return "硬盘";
    case DriveKind::Network: return "远程";
    case DriveKind::CdRom: return "光驱";
    case DriveKind::Ram: return "RAM";
    case DriveKind::Invalid: break;
    }
    return "不存在";
}

std::string VolumeLabelText(std::string_view path) {
    // The sources are copied once, so the block folder and label folder come from the same
    // setting.
    const DriveSources sources = CurrentDriveSources();
    const std::string abs = AbsoluteForLookup(path);
    DriveKind kind = DriveKind::Invalid;
    std::string label;
    bool found = false;
    struct stat st {};
    if (!abs.empty() && ::stat(abs.c_str(), &st) == 0) {
        const auto table = ReadMountTable();
        if (const MountEntry* e = Holder(table, abs)) {
            kind = KindOfEntry(*e, sources.sysBlock);
            std::vector<FolderEntry> names;
            // Label links are listed without being followed. The first whose target is this
            // mount's device wins, and its name is decoded from \xHH form.
            ReadFolderEntries(sources.labelFolder, LinkRule::NoFollow, names);
            for (const auto& entry : names) {
                if (LinkNamesDevice(sources.labelFolder, entry.name, *e)) {
                    label = DecodeHex(entry.name);
                    found = true;
                    break;
                }
            }
        }
    }
    if (found) return label;
    // Without a matching link, an optical drive gets the no-disc text; every other case, including
    // a missing path, gets the no-label text.
    return kind == DriveKind::CdRom ? "驱动器中没有CDRom" : "没有填写任何卷标";
}

} // namespace vantaro
