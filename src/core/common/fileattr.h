#pragma once
// Questions about one file path (TErFileAttribute); a folder's are in platform/dirattr.h.
// Path parts keep their case and are used as they are; NamePart and ExtensionPart are
// lower-cased because they are only compared and shown as texts.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantaro {

// Size display text as stored in catalogues: "999字节", "1.50KB  (1536字节)",
// "0.95MB  (1000001字节)", "1.00GB  (1073741824字节)". Thresholds are decimal, divisors
// binary; exactly 1000 bytes gives "1000字节".
std::string SizeShowText(std::uint64_t size);
// Plain decimal digits.
std::string SizeCalculateText(std::uint64_t size);

class TErFileAttribute {
public:
    TErFileAttribute() = default;
    // readDetails false: as SetPath. true: the file (not a folder) is looked up and its
    // size read; a missing file leaves the object not Valid with an empty path.
    TErFileAttribute(std::string_view path, bool readDetails);

    void SetPath(std::string_view path);
    bool Valid() const { return valid_; }
    const std::string& Path() const { return path_; }
    std::uint64_t Size() const { return size_; }

    // Up to the last '/': "/Dir/F.db" gives "/Dir/" or "/Dir"; "/F.db" gives "/" either way.
    std::string FolderPart(bool withSlash) const;
    // The file name, lower-cased; without extension the part before its first dot
    // ("Setup.Pro.EXE" gives "setup"), a name without dot whole and as it stands ("README").
    std::string NamePart(bool withExtension) const;
    // Lower-cased, from the last dot of the name: ".exe"; empty without one.
    std::string ExtensionPart() const;
    std::string SizeShowText() const { return vantaro::SizeShowText(size_); }
    std::string SizeCalculateText() const { return vantaro::SizeCalculateText(size_); }

private:
    std::string path_;
    bool valid_ = false;
    std::uint64_t size_ = 0;
};

} // namespace vantaro
