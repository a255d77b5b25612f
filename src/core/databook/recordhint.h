#pragma once
// Captions and hints of the record items of a navigation menu.
#include <string>
#include <vector>

namespace vantaro {

// Caption of a record item: the record's first field (its name), empty when there is none.
std::string RecordItemCaption(const std::vector<std::string>& fields);
// Hint of a record item of a web address, contact or serial key category, from the record's
// fields in key order: one labelled line per field, joined by CR LF. Empty for other types.
std::string RecordItemHint(int type, const std::vector<std::string>& fields);

} // namespace vantaro
