#pragma once
// Folder paths as bytes: a name need not be valid UTF-8, so paths are decoded only to be shown.
#include <QByteArray>
#include <QList>

namespace dirpick {

// Absolute, without "//", "." or ".." parts and without a trailing '/' (except "/").
QByteArray CleanFolderPath(const QByteArray& path);
// path + '/' + name, without doubling the '/' after "/".
QByteArray JoinPath(const QByteArray& folder, const QByteArray& name);
// The part before the last '/': "/" for "/x", "/" for "/" itself.
QByteArray ParentPath(const QByteArray& path);
bool IsFolder(const QByteArray& path);
// The folder itself when it exists, else its nearest existing parent.
QByteArray NearestFolder(const QByteArray& path);
// Mount points of the machine (and "/") but the system's own (/proc, /sys, /dev...), sorted by
// their bytes.
QList<QByteArray> MountPoints();
// The mount point that holds path: the longest one that is a prefix of it.
QByteArray MountPointOf(const QByteArray& path, const QList<QByteArray>& mounts);
// The subfolders of folder (links to folders too), sorted by their bytes.
QList<QByteArray> SubfolderNames(const QByteArray& folder);

// A typed new-folder name: parts separated by '/', none of them "..", not absolute.
bool StaysInside(const QByteArray& relative);
// Makes folder/relative part by part; refuses to pass through anything but a real folder,
// so a link inside cannot lead the new folders elsewhere.
bool MakeFoldersInside(const QByteArray& folder, const QByteArray& relative);
// A plain name for a rename: not empty, no '/', not "." or "..".
bool IsPlainName(const QByteArray& name);
// Renames the folder within its parent; never replaces an existing entry.
bool RenameInParent(const QByteArray& folder, const QByteArray& newName);

} // namespace dirpick
