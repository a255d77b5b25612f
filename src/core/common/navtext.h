#pragma once
// Hints of the catalogue file items of a navigation menu.
#include <string>
#include <string_view>

namespace vantaro {

// Hint of a catalogue file item: its path and size text on two lines (CR LF between).
std::string FileItemHint(std::string_view wholePath, std::string_view fileSizeShow);

} // namespace vantaro
