#pragma once
// Texts of catalogue rows: the size texts stored in files' rows and the name parts the file list shows.
#include "core/common/paths.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantaro::catalogue {

// "1.50KB  (1536字节)", "999字节", ... ; thresholds decimal, divisors powers of two.
std::string SizeShowText(uint64_t size);
// The size in plain digits.
std::string SizeCalculateText(uint64_t size);

// Lower-cased extension with its dot, from the last dot of the last path component; empty if none.
std::string ExtensionPart(std::string_view path);
// Name without extension: lower-cased part before the first dot, or the whole name unchanged if no dot.
std::string ListName(std::string_view path);
// Folder of the path with a trailing '/', lower-cased (shown only, never used to reach a file).
std::string ListFolder(std::string_view path);
// The one rule of common/paths.h, under the name the catalogue code has always used.
using vantaro::LastPathPart;

// Kind text of a root caption's drive, a mount point ("固定驱动器", "CD-ROM驱动器", ...);
// "无效" when nothing is mounted there now.
std::string DriveKindFor(const std::string& drive);
// Picture of a root node for a drive kind: 5 fixed, 4 removable, 3 CD-ROM, 2 invalid, 6 network, else -1.
int RootPictureFor(const std::string& driveKind);

} // namespace vantaro::catalogue
