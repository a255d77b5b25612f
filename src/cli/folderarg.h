#pragma once
// A folder or a catalogue named on the command line.
#include <string>

namespace cli {

// The folder as an absolute path without ".", ".." or doubled slashes, worked out on the text as
// the dialog's folder tree shows it (links are not resolved); a relative one is taken from the
// current folder. False with the reason in `error` when the current folder cannot be read.
bool FullFolderPath(const std::string& arg, std::string& path, std::string& error);

// The file that holds the catalogue named by `arg` (the file named, when it exists). False with a
// message naming it when it is missing or not a regular file (a folder, a FIFO, a device).
bool CatalogueArgument(const std::string& arg, std::string& file, std::string& error);

} // namespace cli
