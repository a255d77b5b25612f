/*
 * Carries out the tools dialog's actions. System dialogs and folder clearing come from the library
 * systweak1, shortcut making from linkmake1; each call binds its library through TBoundLibrary and
 * looks up an export by name, and a missing export makes the action do nothing. Shortcut removal
 * reads the paths recorded under kRecordKey, and starting with the system writes or removes the
 * program path under the run key, both in the local machine root.
 */
#include "gui/tools/smalltoolactions.h"

#include "gui/common/msgbox.h"
#include "core/common/paths.h"
#include "core/common/encoding.h"
#include "core/platform/fileops.h"
#include "core/platform/library.h"
#include "core/platform/pickfolder.h"
#include "core/platform/registry.h"
#include "core/platform/specialfolders.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

namespace smalltools {

namespace {
using OwnerFn = std::int32_t (*)(void* owner);
using DeleteFn = std::int32_t (*)(void* owner, const char* folder, std::int32_t mode);
using LinkFn = std::int32_t (*)(const char* valueName, const char* title, const char* submenu, std::int32_t location,
                                std::int32_t, std::int32_t);

constexpr const char* kRecordKey = "SOFTWARE\\QUORIN_SELF_SOFTWARE";
constexpr const char* kRunValue = "vantaro_pellory";

// A null owner gives a null handle; otherwise the widget's native window id.
void* Handle(QWidget* owner) { return owner ? reinterpret_cast<void*>(owner->winId()) : nullptr; }

bool Confirmed(const QString& question) { return MsgBox(question, QStringLiteral("提示"), 1) == kIdYes; }
} // namespace

void ShowSystweakDialog(QWidget* owner, const char* exportName) {
    vantaro::TBoundLibrary library("systweak1");
    if (auto show = library.Export<OwnerFn>(exportName)) show(Handle(owner));
}

// The question depends on the source first, then on mode; nothing is picked or cleared unless the
// user answers yes.
void ClearFolder(QWidget* owner, TFolderSource source, int mode) {
    const QString question = source == TFolderSource::Favorites ? QStringLiteral("确定要清空收藏夹吗？")
                             : mode == 1 ? QStringLiteral("确定要清空目录和它子目录吗？")
                                         : QStringLiteral("确定要清空文件吗？（但不包括目录）");
    if (!Confirmed(question)) return;
    std::string folder;
    switch (source) {
    case TFolderSource::Picked: folder = vantaro::PickFolder(Handle(owner)); break;
    case TFolderSource::Favorites: folder = vantaro::FavoritesFolder(); break;
    case TFolderSource::Recent: folder = vantaro::RecentFolder(); break;
    }
    folder = vantaro::TrimControl(folder);
    // A folder that is empty after trimming, or does not exist, stops here before the library is
    // loaded.
    if (folder.empty() || !vantaro::FolderExists(folder)) return;
    vantaro::TBoundLibrary library("systweak1");
    if (auto clear = library.Export<DeleteFn>("ShowDelDirOrFile")) clear(Handle(owner), folder.c_str(), mode);
}

void SetBootAndMenuDelay() {
    vantaro::SetMenuShowDelay(1);
    vantaro::SetBootTimeout(3000);
}

// Four shortcuts named after the program's base name with suffixes 1 to 4; only the third gets a
// submenu name, the program title.
void MakeShortcuts() {
    const std::string base = vantaro::ProgramBaseName();
    const std::string title = vantaro::ApplicationTitle();
    vantaro::TBoundLibrary library("linkmake1");
    auto make = library.Export<LinkFn>("CreateSelfAppExeShellLinkDllOut");
    if (!make) return;
    make((base + "1").c_str(), title.c_str(), "", 0, 1, 0);
    make((base + "2").c_str(), title.c_str(), "", 11, 1, 0);
    make((base + "3").c_str(), title.c_str(), title.c_str(), 2, 1, 0);
    make((base + "4").c_str(), title.c_str(), "", 48, 1, 0);
}

void RemoveShortcuts() {
    const std::string base = vantaro::ProgramBaseName();
    // Each of the four recorded paths is deleted when present; a suffix with no recorded path is
    // skipped.
    for (int n = 1; n <= 4; ++n) {
        const std::string path =
            vantaro::RegReadText(vantaro::RegRoot::LocalMachine, kRecordKey, base + std::to_string(n));
        if (path.empty()) continue;
        vantaro::DeleteFileIfExists(path);
        // The third one sits in its own menu folder, which goes when it is empty now.
        if (n == 3) {
            const auto slash = path.rfind('/');
            // slash > 0 keeps a path whose only slash is its first character from removing the
            // root folder.
            if (slash != std::string::npos && slash > 0) vantaro::RemoveDirIfExists(path.substr(0, slash));
        }
    }
}

void StartWithSystem(bool on) {
    if (on) vantaro::RegWriteText(vantaro::RegRoot::LocalMachine, vantaro::kRunKey, kRunValue, vantaro::ProgramPath());
    else vantaro::RegRemoveValue(vantaro::RegRoot::LocalMachine, vantaro::kRunKey, kRunValue);
}

} // namespace smalltools
