/*
 * Builds the two-line hover hint of a catalogue file item from its path and size text.
 */
#include "core/common/navtext.h"

namespace vantaro {

std::string FileItemHint(std::string_view wholePath, std::string_view fileSizeShow) {
    std::string out = "文件路径： ";
    out += wholePath;
    out += "\r\n文件大小： ";
    out += fileSizeShow;
    return out;
}

} // namespace vantaro
