#pragma once
// The entries of one folder with their names as bytes, for the pickers that let the user choose
// a folder or files: a name that is not valid UTF-8 is listed as it is on disk.
#include <string>
#include <vector>

namespace vantaro {

struct FolderEntry {
    std::string name;
    bool folder = false; // a folder, or a link to one
};

// The entries of `folder` but "." and "..", in byte order of their names. false when the
// folder cannot be read; an entry that vanishes meanwhile is left out.
bool ReadFolderEntries(const std::string& folder, std::vector<FolderEntry>& out);

} // namespace vantaro
