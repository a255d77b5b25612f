#pragma once
// Gathering catalogue files for the batch search: by a list of chosen files or by a folder walk.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantaro {

// Two catalogue paths name the same file when SamePath (common/paths.h) says so.
// True when a file name ends in the extension (given in lower case, with its dot), in any letter case.
bool HasExtension(std::string_view name, std::string_view extension);
// True when a file name ends in ".db", in any letter case.
bool HasCatalogueExtension(std::string_view name);

// Walks `folder`: first every subfolder (recursively, in the order the file system lists them),
// then the folder's own files. Each file looked at is named to `looking`; every regular file (or
// link to one) whose extension is ".db" is passed to `found` as a full path. Nothing is opened:
// FIFOs, sockets and devices of that name are left out. Symbolic links are never followed into
// folders; entries that cannot be read are passed over. Stops early when `stop` is set.
void CollectCatalogueFolder(const std::string& folder,
                            const std::atomic<bool>& stop,
                            const std::function<void(const std::string& fileName)>& looking,
                            const std::function<void(const std::string& path)>& found);

// The same walk for the files of another extension (lower case, with its dot).
void CollectFolderFiles(const std::string& folder, std::string_view extension, const std::atomic<bool>& stop,
                        const std::function<void(const std::string& fileName)>& looking,
                        const std::function<void(const std::string& path)>& found);

// Appends `path` to `list` unless an entry names the same file; true when it was appended.
bool AddCatalogueLine(std::vector<std::string>& list, const std::string& path);

} // namespace vantaro
