#pragma once
// The texts of the plain-text reports; TMixedProcedure (weblauncher.h) writes and opens them.
#include "core/databook/quorinini.h"

#include <string>
#include <vector>

namespace vantaro {

// Every record of the category, one line per field: the record's index, ".<label>： ", the
// value, CR LF. Types without a report (4 and unknown ones) give an empty text.
std::string CategoryReportText(const IniDocument& doc, int categoryId, int type);

// The five fields of one serial key record as its list row shows them (name, version, version
// type, key, note), unnumbered: "软件名： " value CR LF ...
std::string CdKeyReportText(const std::vector<std::string>& fields);

} // namespace vantaro
