/*
 * Wraps the vantaro path and folder helpers for QByteArray paths, copying bytes one to one so no
 * name is decoded, and adds the checks the folder manager needs to create and rename.
 * NearestFolder climbs with ParentPath until IsFolder holds; MountPoints filters and sorts the
 * platform list that MountPointOf then searches; MakeFoldersInside and RenameInParent refuse to
 * leave the folder or to overwrite an entry.
 */
#include "dirpick/folderpaths.h"

#include "core/common/folderentries.h"
#include "core/common/paths.h"
#include "core/platform/drives.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dirpick {

namespace {

std::string Bytes(const QByteArray& path) { return path.toStdString(); }
QByteArray Bytes(const std::string& path) { return QByteArray::fromStdString(path); }

// The system's own mounts hold no user files and stay out of the drive box.
bool SystemMount(const std::string& point) {
    // The prefix must end in '/': "/dev/shm" is left out but "/devx" is kept.
    for (const std::string system : {"/dev", "/proc", "/sys", "/var/run", "/var/lock"})
        if (point == system || point.rfind(system + '/', 0) == 0) return true;
    return false;
}

} // namespace

QByteArray CleanFolderPath(const QByteArray& path) { return Bytes(vantaro::CleanAbsolutePath(Bytes(path))); }

QByteArray JoinPath(const QByteArray& folder, const QByteArray& name) {
    return Bytes(vantaro::JoinPath(Bytes(folder), Bytes(name)));
}

QByteArray ParentPath(const QByteArray& path) { return Bytes(vantaro::FolderOf(Bytes(path))); }

bool IsFolder(const QByteArray& path) { return vantaro::FolderExists(Bytes(path)); }

QByteArray NearestFolder(const QByteArray& path) {
    QByteArray p = CleanFolderPath(path);
    while (p != "/" && !IsFolder(p)) p = ParentPath(p);
    return p;
}

QList<QByteArray> MountPoints() {
    QList<QByteArray> mounts;
    for (const std::string& point : vantaro::MountPoints())
        if (!SystemMount(point)) mounts.append(Bytes(point));
    // The root is added when the platform list lacks it, so the drive box always offers it.
    if (!mounts.contains("/")) mounts.append("/");
    std::sort(mounts.begin(), mounts.end());
    return mounts;
}

QByteArray MountPointOf(const QByteArray& path, const QList<QByteArray>& mounts) {
    std::vector<std::string> points;
    for (const QByteArray& m : mounts) points.push_back(Bytes(m));
    const std::string point = vantaro::MountPointOf(Bytes(path), points);
    // A path under no listed mount falls to the root.
    return point.empty() ? QByteArray("/") : Bytes(point);
}

QList<QByteArray> SubfolderNames(const QByteArray& folder) {
    QList<QByteArray> names;
    std::vector<vantaro::FolderEntry> entries;
    // A link to a folder is offered as the folder it leads to.
    vantaro::ReadFolderEntries(Bytes(folder), vantaro::LinkRule::Follow, entries);
    for (const auto& e : entries)
        if (e.kind == vantaro::EntryKind::Folder) names.append(Bytes(e.name));
    return names;
}

bool StaysInside(const QByteArray& relative) {
    // "a/b" passes while "a/../b" and "/x" fail; "a//b" passes, its empty part being skipped when
    // folders are made.
    if (relative.isEmpty() || relative.startsWith('/')) return false;
    for (const QByteArray& part : relative.split('/'))
        if (part == "..") return false;
    return true;
}

bool MakeFoldersInside(const QByteArray& folder, const QByteArray& relative) {
    if (!StaysInside(relative)) return false;
    QByteArray path = folder;
    for (const QByteArray& part : relative.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        path = JoinPath(path, part);
        struct stat st {};
        // lstat does not follow links, so a link, even to a folder, is not a folder here and stops
        // the walk.
        if (::lstat(path.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        // Parts made before a failing one stay in place.
        if (::mkdir(path.constData(), 0777) != 0) return false;
    }
    return true;
}

bool IsPlainName(const QByteArray& name) {
    return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

bool RenameInParent(const QByteArray& folder, const QByteArray& newName) {
    // The root has no parent to rename within.
    if (!IsPlainName(newName) || folder == "/") return false;
    const QByteArray target = JoinPath(ParentPath(folder), newName);
    // The same name succeeds without touching the file system.
    if (target == folder) return true;
    // RENAME_NOREPLACE makes the call fail when the target exists.
    return ::renameat2(AT_FDCWD, folder.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0;
}

} // namespace dirpick
