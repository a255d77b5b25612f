/*
 * Answers questions about one folder path by passing its kept path to the mount-table helpers. The
 * constructor fixes path_ and valid_ once. DrivePart, VolumeLabel and DriveKind reread the mount
 * table on every call.
 */
#include "core/platform/dirattr.h"

#include "core/common/encoding.h"
#include "core/common/paths.h"
#include "core/platform/drives.h"

#include <dirent.h>

namespace vantaro {

namespace {

std::string_view DropOneTrailingSlash(std::string_view path) {
    // Only one slash goes, and never from "/" itself: "/a//" becomes "/a/".
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

} // namespace

TErDirAttribute::TErDirAttribute(std::string_view path, bool readDetails) {
    const std::string held(DropOneTrailingSlash(TrimControl(path)));
    // Without readDetails nothing is checked, and the object is valid even for an empty path.
    if (!readDetails) {
        path_ = held;
        valid_ = true;
        return;
    }
    if (held.empty() || !FolderExists(held)) return;
    path_ = held;
    if (DIR* dir = ::opendir(held.c_str())) {
        // Valid only when at least one entry can be read. A folder that cannot be opened leaves
        // path_ set but valid_ false.
        valid_ = ::readdir(dir) != nullptr;
        ::closedir(dir);
    }
}

std::string TErDirAttribute::OwnName() const {
    if (!valid_) return {};
    std::string name = LastPathPart(path_);
    // A path whose last part is empty, such as "/", takes its mount point instead.
    if (name.empty()) name = DrivePart();
    return name;
}

std::string TErDirAttribute::DrivePart() const { return DriveOfPath(path_); }

std::string TErDirAttribute::AncestorPath(int levels, bool withSlash) const {
    std::string folder = AncestorFolder(path_, levels);
    if (folder.empty() || !withSlash) return folder;
    return AddTrailingBackslash(folder);
}

std::string TErDirAttribute::VolumeLabel() const { return VolumeLabelText(DrivePart()); }

std::string TErDirAttribute::DriveKind() const { return DriveKindText(DrivePart()); }

} // namespace vantaro
