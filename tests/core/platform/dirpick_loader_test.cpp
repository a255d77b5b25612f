// libdirpick loaded by a program that has no Qt of its own, the way any outside caller would.
#ifdef VANTARO_DIRPICK_PATH
#include "core/platform/pickfolder.h"
#include "platform/scratch_env.h"
#include "core/platform/specialfolders.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

using namespace vantaro;

namespace {
using PathFn = const char* (*)(std::int32_t, bool);

struct TLoaded {
    void* handle = ::dlopen(VANTARO_DIRPICK_PATH, RTLD_NOW | RTLD_LOCAL);
    TLoaded() {
        // Qt brings in libgomp (through libb2), whose start-up code keeps a small block for the
        // life of the process and never frees it. A caller without Qt unloads libgomp with our
        // library, and LeakSanitizer then reports that block from a module that is gone (no frame
        // left to name in a suppression). Keeping libgomp loaded keeps the block reachable; our
        // own library and Qt still load and unload as before.
        if (handle) ::dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    ~TLoaded() {
        if (handle) ::dlclose(handle);
    }
    template <typename Fn>
    Fn Get(const char* name) const {
        return reinterpret_cast<Fn>(::dlsym(handle, name));
    }
};
} // namespace

class DirpickLoader : public test::ScratchEnv {};

TEST_F(DirpickLoader, SpecialFoldersAgreeWithTheProgram) {
    WriteFile(Path("config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_VIDEOS_DIR=\"/srv/videos/\"\n");
    TLoaded lib;
    ASSERT_NE(lib.handle, nullptr) << ::dlerror();
    const auto path = lib.Get<PathFn>("MySHDPath3");
    ASSERT_NE(path, nullptr);
    for (int number = -1; number <= 60; ++number) {
        EXPECT_EQ(std::string(path(number, false)), ShellFolderPath(number, false)) << number;
        EXPECT_EQ(std::string(path(number, true)), ShellFolderPath(number, true)) << number;
    }
    EXPECT_EQ(std::string(path(6, true)), Path("home/Favorites/"));
}

TEST_F(DirpickLoader, ModesWithoutDialogAnswerEmptyAtOnce) {
    for (int round = 0; round < 2; ++round) { // loads and unloads cleanly, twice
        TLoaded lib;
        ASSERT_NE(lib.handle, nullptr) << ::dlerror();
        const auto browse = lib.Get<GetQuorinShellBrowseFn>("GetQuorinShellBrowse");
        ASSERT_NE(browse, nullptr);
        for (int mode : {5, 0, 97, -2}) {
            const char* chosen = browse("/tmp", nullptr, mode, 14, 80);
            ASSERT_NE(chosen, nullptr);
            EXPECT_STREQ(chosen, "") << mode;
        }
    }
}
#endif
