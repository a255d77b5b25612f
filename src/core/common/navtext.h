#pragma once
// Captions and hints of the items of a navigation menu.
#include <string>
#include <string_view>
#include <vector>

namespace vantaro {

// Hint of a catalogue file item: its path and size text on two lines (CR LF between).
std::string FileItemHint(std::string_view wholePath, std::string_view fileSizeShow);

// Caption of a record item: the record's first field (its name), empty when there is none.
std::string RecordItemCaption(const std::vector<std::string>& fields);
// Hint of a record item of a web address, contact or serial key category, from the record's
// fields in key order: one labelled line per field, joined by CR LF. Empty for other types.
std::string RecordItemHint(int type, const std::vector<std::string>& fields);

} // namespace vantaro
