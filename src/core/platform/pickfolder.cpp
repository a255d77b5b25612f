#include "platform/pickfolder.h"

#include "common/paths.h"

#include <dlfcn.h>

namespace vantaro {

std::vector<std::string> DirpickCandidates() {
    std::vector<std::string> candidates;
    const std::string exe = ProgramPath();
    const auto slash = exe.rfind('/');
    if (slash != std::string::npos) candidates.push_back(exe.substr(0, slash + 1) + "libdirpick.so");
    candidates.push_back("libdirpick.so");
    return candidates;
}

std::string PickFolderFrom(const std::vector<std::string>& libraries, void* owner) {
    void* handle = nullptr;
    for (const auto& name : libraries) {
        // A bare name goes through the platform's search; a path is taken only if it is a file.
        if (name.find('/') != std::string::npos && !FileExists(name)) continue;
        handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) break;
    }
    if (!handle) return {};
    std::string result;
    auto browse = reinterpret_cast<GetQuorinShellBrowseFn>(::dlsym(handle, "GetQuorinShellBrowse"));
    if (browse) {
        // Copied at once: the text belongs to the library.
        if (const char* chosen = browse("/", owner, -1, 14, 80)) result = chosen;
    }
    ::dlclose(handle);
    return result;
}

std::string PickFolder(void* owner) { return PickFolderFrom(DirpickCandidates(), owner); }

} // namespace vantaro
