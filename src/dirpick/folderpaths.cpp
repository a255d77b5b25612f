#include "folderpaths.h"

#include <QDir>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dirpick {

QByteArray CleanFolderPath(const QByteArray& path) {
    QByteArray full = path;
    if (!full.startsWith('/')) full = JoinPath(QFile::encodeName(QDir::currentPath()), full);
    QList<QByteArray> parts;
    for (const QByteArray& part : full.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") {
            if (!parts.isEmpty()) parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return "/" + parts.join('/');
}

QByteArray JoinPath(const QByteArray& folder, const QByteArray& name) {
    if (folder.endsWith('/')) return folder + name;
    return folder + '/' + name;
}

QByteArray ParentPath(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0) return "/";
    return path.left(slash);
}

bool IsFolder(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QByteArray NearestFolder(const QByteArray& path) {
    QByteArray p = CleanFolderPath(path);
    while (p != "/" && !IsFolder(p)) p = ParentPath(p);
    return p;
}

QList<QByteArray> MountPoints() {
    QList<QByteArray> mounts;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid()) mounts.append(QFile::encodeName(volume.rootPath()));
    if (!mounts.contains("/")) mounts.append("/");
    std::sort(mounts.begin(), mounts.end());
    mounts.erase(std::unique(mounts.begin(), mounts.end()), mounts.end());
    return mounts;
}

QByteArray MountPointOf(const QByteArray& path, const QList<QByteArray>& mounts) {
    QByteArray best = "/";
    for (const QByteArray& m : mounts) {
        const bool holds = path == m || (path.startsWith(m) && (m.endsWith('/') || path.at(m.size()) == '/'));
        if (holds && m.size() > best.size()) best = m;
    }
    return best;
}

QList<QByteArray> SubfolderNames(const QByteArray& folder) {
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (IsFolder(JoinPath(folder, name))) names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool StaysInside(const QByteArray& relative) {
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
        if (::lstat(path.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        if (::mkdir(path.constData(), 0777) != 0) return false;
    }
    return true;
}

bool IsPlainName(const QByteArray& name) {
    return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

bool RenameInParent(const QByteArray& folder, const QByteArray& newName) {
    if (!IsPlainName(newName) || folder == "/") return false;
    const QByteArray target = JoinPath(ParentPath(folder), newName);
    if (target == folder) return true;
    return ::renameat2(AT_FDCWD, folder.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0;
}

} // namespace dirpick
