#pragma once
// A folder named on the command line, as the rows of a catalogue hold it.
#include <string>

namespace cli {

// The folder as an absolute path without ".", ".." or doubled slashes, worked out on the text as
// the dialog's folder tree shows it (links are not resolved); a relative one is taken from the
// current folder. False with the reason in `error` when the current folder cannot be read.
bool FullFolderPath(const std::string& arg, std::string& path, std::string& error);

} // namespace cli
