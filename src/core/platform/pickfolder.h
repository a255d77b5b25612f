#pragma once
// The binding to libdirpick: loaded for one folder choice and unloaded again.
#include <cstdint>
#include <string>
#include <vector>

namespace vantaro {

// The export libdirpick gives by name. Paths are bytes; the returned text belongs to the
// library and stays valid until the next call or until it is unloaded.
extern "C" {
using GetQuorinShellBrowseFn = const char* (*)(const char* startFolder, void* owner, std::int32_t mode,
                                               std::int32_t root, std::int32_t options);
}

// Asks libdirpick (next to the executable first, then the platform's library search) for a
// folder, starting at "/" with mode -1, root 14 and options 80. Empty when the user cancels,
// or the library or its export is missing.
std::string PickFolder(void* owner = nullptr);
// The same with the library files to try, in order.
std::string PickFolderFrom(const std::vector<std::string>& libraries, void* owner = nullptr);
// Where PickFolder looks: libdirpick.so in the library folder (library.h), then by name.
std::vector<std::string> DirpickCandidates();

} // namespace vantaro
