/*
 * Writes a desktop entry that starts the running program into a folder chosen by a location code,
 * then records the entry's path in the registry store. FolderFor maps the code to a folder,
 * ShortcutText builds the file's text, and the export ties them together, returning 0 at the first
 * step that fails.
 */
#include "toollibs/linkmake1/linkmake1.h"

#include "core/common/paths.h"
#include "core/platform/desktopentry.h"
#include "core/platform/registry.h"
#include "core/platform/specialfolders.h"

namespace {
constexpr const char* kRecordKey = "SOFTWARE\\QUORIN_SELF_SOFTWARE";

// Any code other than 0, 2, 11 and 48 gives an empty path, which the export turns into 0. A null
// submenu with code 2 is passed on as an empty name.
std::string FolderFor(int location, const char* submenu) {
    switch (location) {
    case 0: return vantaro::SpecialFolderPath(0, false);
    case 11:
    case 48: return vantaro::SpecialFolderPath(location, false);
    case 2: return vantaro::PathInFolder(vantaro::SpecialFolderPath(2, false), submenu ? submenu : "");
    default: return {};
    }
}
} // namespace

namespace linkmake1 {
std::string ShortcutText(const std::string& program, const std::string& title) {
    // The icon the program installs into the hicolor theme; %F takes the files dropped on it.
    return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + vantaro::DesktopString(title) +
           "\nIcon=" + kIconName + "\nExec=" + vantaro::ExecArgument(program) +
           " %F\nTerminal=false\nCategories=Utility;\n";
}
} // namespace linkmake1

std::int32_t CreateSelfAppExeShellLinkDllOut(const char* valueName, const char* title, const char* submenu,
                                             std::int32_t location, std::int32_t, std::int32_t) {
    if (!valueName || !title) return 0;
    const std::string folder = FolderFor(location, submenu);
    const std::string program = vantaro::ProgramPath();
    if (folder.empty() || program.empty()) return 0;
    const std::string file = vantaro::PathInFolder(folder, std::string(title) + ".desktop");
    if (file.empty()) return 0;
    // Executable, so desktops that ask for it trust the launcher on the desktop.
    if (!vantaro::ReplaceFileWhole(file, linkmake1::ShortcutText(program, title), 0755)) return 0;
    // The written file stays on disk even when recording its path fails; the result is then 0.
    return vantaro::RegWriteText(vantaro::RegRoot::LocalMachine, kRecordKey, valueName, file) ? 1 : 0;
}
