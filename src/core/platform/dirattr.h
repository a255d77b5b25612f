#pragma once
// Questions about one folder path: its name, the drive it is on and that drive's label and kind.
// The path is kept as it is given (bytes, case kept).
#include <string>
#include <string_view>

namespace vantaro {

class TErDirAttribute {
public:
    // The path is trimmed and loses one trailing '/' (the root "/" stays "/").
    // readDetails true: not Valid (and the path empty) unless the folder exists and can be listed.
    TErDirAttribute(std::string_view path, bool readDetails);

    bool Valid() const { return valid_; }
    const std::string& Path() const { return path_; }

    // The folder's own name, or its drive for a drive root ("/media/cd" gives "cd", "/" gives "/").
    std::string OwnName() const;
    // The mount point holding the folder, whether or not Valid.
    std::string DrivePart() const;
    // AncestorFolder(path, levels), ending in '/' if asked; empty when there is no such folder.
    std::string AncestorPath(int levels, bool withSlash) const;
    std::string VolumeLabel() const;
    std::string DriveKind() const;

private:
    std::string path_;
    bool valid_ = false;
};

} // namespace vantaro
