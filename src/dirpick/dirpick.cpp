#include "dirpick/dirpick.h"

#include "dirpick/folderpaths.h"
#include "dirpick/pubdialogs.h"
#include "dirpick/tfrmpubdir.h"

#include "core/platform/specialfolders.h"
#include "gui/common/foldertree.h"
#include "gui/common/qtext.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <cstdlib>
#include <dlfcn.h>

namespace {

using dirpick::TfrmPubDir;

// Everything the library keeps while it is loaded; gone when it is unloaded.
struct TLibraryState {
    QByteArray remembered;
    QByteArray browseResult;
    QByteArray pathResult;
    QPointer<QWidget> owner;
    QList<QPointer<TfrmPubDir>> dialogs;
    QApplication* ownApp = nullptr;

    ~TLibraryState() {
        // Our widgets must not outlive our code; without an application they are gone already.
        if (!QCoreApplication::instance()) return;
        for (const QPointer<TfrmPubDir>& d : dialogs) delete d.data();
        delete ownApp;
    }
};
TLibraryState gState;

// The version of the system as the library tells it: the modern branch everywhere here.
constexpr int kLibraryVersionCode = 2001;

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A display counts when a connection through the client library the platform plugin uses
// opens, so one that is named but not there counts as missing too.
class TClientLibrary {
public:
    explicit TClientLibrary(const char* name) : handle(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}
    ~TClientLibrary() {
        if (handle) ::dlclose(handle);
    }
    TClientLibrary(const TClientLibrary&) = delete;
    TClientLibrary& operator=(const TClientLibrary&) = delete;
    template <typename Fn>
    Fn Get(const char* name) const {
        return handle ? reinterpret_cast<Fn>(::dlsym(handle, name)) : nullptr;
    }

private:
    void* handle;
};

bool XcbReachable() {
    if (!Set("DISPLAY")) return false;
    const TClientLibrary xcb("libxcb.so.1");
    const auto connect = xcb.Get<void* (*)(const char*, int*)>("xcb_connect");
    const auto failed = xcb.Get<int (*)(void*)>("xcb_connection_has_error");
    const auto disconnect = xcb.Get<void (*)(void*)>("xcb_disconnect");
    if (!connect || !failed || !disconnect) return false;
    void* connection = connect(nullptr, nullptr); // never null: a failed one carries its error
    const bool reached = connection && failed(connection) == 0;
    if (connection) disconnect(connection);
    return reached;
}

bool WaylandReachable() {
    const TClientLibrary wayland("libwayland-client.so.0");
    const auto connect = wayland.Get<void* (*)(const char*)>("wl_display_connect");
    const auto disconnect = wayland.Get<void (*)(void*)>("wl_display_disconnect");
    if (!connect || !disconnect) return false;
    void* display = connect(nullptr);
    if (display) disconnect(display);
    return display != nullptr;
}

// Qt ends the whole process when it cannot open its platform, and here the process is the
// host's: the library declines instead. The platforms that need a display server are checked
// for one; any other named platform (offscreen, vnc, ...) is left to Qt.
bool PlatformUsable() {
    const QByteArray named = qgetenv("QT_QPA_PLATFORM");
    if (named.isEmpty()) {
        const bool waylandSession = qgetenv("XDG_SESSION_TYPE") == "wayland";
        return XcbReachable() || (waylandSession && WaylandReachable());
    }
    // Qt tries a list "a;b" in order, each with its ":options".
    for (const QByteArray& entry : named.split(';')) {
        const QByteArray name = entry.split(':').first().trimmed();
        if (name.isEmpty()) continue;
        if (name == "xcb" ? XcbReachable() : name.startsWith("wayland") ? WaylandReachable() : true) return true;
    }
    return false;
}

QApplication* Application() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    if (QCoreApplication::instance()) return nullptr; // a program without widgets
    if (!PlatformUsable()) return nullptr;
    static int argc = 1;
    static char name[] = "dirpick";
    static char* argv[] = {name, nullptr};
    gState.ownApp = new QApplication(argc, argv);
    return gState.ownApp;
}

QWidget* OwnerWidget(void* owner) {
    return owner ? QWidget::find(static_cast<WId>(reinterpret_cast<quintptr>(owner))) : nullptr;
}

// Taken as bytes from the platform layer: a home folder whose name is not UTF-8 keeps it.
QByteArray SpecialFolder(int number) {
    return QByteArray::fromStdString(vantaro::SpecialFolderPath(number, false));
}

bool Inside(const QByteArray& path, const QByteArray& folder) {
    return folder == "/" || path == folder || path.startsWith(folder + '/');
}

QByteArray RunFolderManager(const QByteArray& start, void* owner) {
    if (QWidget* w = OwnerWidget(owner)) gState.owner = w;
    QPointer<TfrmPubDir> dialog = new TfrmPubDir(gState.owner);
    gState.dialogs.append(dialog);
    dialog->SetFolder(start);
    dialog->exec();
    // The owner may have gone, and the dialog with it, while the dialog was open.
    const QByteArray chosen = dialog && dialog->Confirmed() ? dialog->ChosenFolder() : QByteArray();
    // One dialog per call: kept until the library went, every call would leave one behind.
    gState.dialogs.removeAll(dialog);
    delete dialog.data();
    return chosen;
}

QString Shown(const QByteArray& bytes) { return ShownText(std::string_view(bytes.constData(), size_t(bytes.size()))); }

// The folder a typed or pasted text names: an absolute path, or a file URL a file manager
// copies; empty for anything else.
QByteArray TypedFolder(const QString& text) {
    QByteArray typed = QFile::encodeName(text.trimmed());
    if (typed.startsWith("file://")) {
        typed = QByteArray::fromPercentEncoding(typed.mid(7));
        if (!typed.startsWith('/')) return {}; // file://host/...
    }
    if (typed == "~" || typed.startsWith("~/")) typed = QByteArray::fromStdString(vantaro::HomeDir()) + typed.mid(1);
    if (!typed.startsWith('/')) return {};
    return dirpick::CleanFolderPath(typed);
}

QByteArray RunFolderBrowser(int root) {
    // A tree of our own: Qt's file dialog decodes names and cannot reach or return a folder
    // whose name is not UTF-8.
    QDialog dialog(gState.owner);
    dialog.setObjectName(QStringLiteral("ShellBrowse"));
    dialog.setWindowTitle(QStringLiteral("目录选择"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* tree = new TFolderTree(&dialog);
    tree->setObjectName(QStringLiteral("folders"));
    auto* pathRow = new QHBoxLayout;
    auto* pathLabel = new QLabel(QStringLiteral("目录："), &dialog);
    auto* pathBox = new QLineEdit(&dialog);
    pathBox->setObjectName(QStringLiteral("path"));
    pathLabel->setBuddy(pathBox);
    pathRow->addWidget(pathLabel);
    pathRow->addWidget(pathBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(tree);
    layout->addLayout(pathRow);
    layout->addWidget(buttons);
    dialog.resize(460, 500);

    // The tree starts at the root's folder; a root that names no folder here shows it all.
    QByteArray rootBytes = "/";
    if (const QByteArray rootFolder = SpecialFolder(root); !rootFolder.isEmpty()) {
        const QByteArray candidate = dirpick::CleanFolderPath(rootFolder);
        if (dirpick::IsFolder(candidate)) rootBytes = candidate;
    }
    tree->SetRootFolder(PathFromBytes(rootBytes));
    tree->topLevelItem(0)->setExpanded(true);

    // The box shows the tree's folder; what it shows stands for that folder's own bytes.
    QByteArray treeFolder;
    auto showFolder = [&](const QByteArray& folder) {
        treeFolder = folder;
        pathBox->setText(Shown(folder));
    };
    auto boxFolder = [&] { return pathBox->text() == Shown(treeFolder) ? treeFolder : TypedFolder(pathBox->text()); };
    QObject::connect(tree, &TFolderTree::folderChanged, &dialog,
                     [&](const QString& folder) { showFolder(PathBytes(folder)); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (dirpick::IsFolder(boxFolder())) return dialog.accept();
        dirpick::PubMsgBox(&dialog, QStringLiteral("没有这个目录：") + pathBox->text(), QStringLiteral("*_*"), 2);
        pathBox->setFocus();
    });

    QByteArray open = gState.remembered.isEmpty() ? rootBytes : dirpick::CleanFolderPath(gState.remembered);
    // The remembered folder opens when it lies under the root; otherwise the root does.
    if (!Inside(open, rootBytes)) open = rootBytes;
    tree->SelectFolder(PathFromBytes(dirpick::NearestFolder(open)));
    showFolder(PathBytes(tree->CurrentFolder()));
    if (dialog.exec() != QDialog::Accepted) return {};
    const QByteArray chosen = boxFolder();
    if (chosen.isEmpty() || !dirpick::IsFolder(chosen)) return {};
    gState.remembered = chosen;
    return chosen;
}

} // namespace

const char* GetQuorinShellBrowse(const char* startFolder, void* owner, std::int32_t mode, std::int32_t root,
                                 std::int32_t /*options: the browser here has one style*/) {
    gState.remembered = startFolder ? QByteArray(startFolder) : QByteArray();
    gState.browseResult.clear();
    const int version = mode == -1 ? kLibraryVersionCode : mode;
    const bool manager = version == 98;
    const bool browser = version > 98;
    if ((!manager && !browser) || !Application()) return gState.browseResult.constData();
    gState.browseResult = manager ? RunFolderManager(gState.remembered, owner) : RunFolderBrowser(root);
    return gState.browseResult.constData();
}

const char* MySHDPath3(std::int32_t number, bool withSlash) {
    gState.pathResult = SpecialFolder(number);
    if (withSlash && !gState.pathResult.isEmpty() && !gState.pathResult.endsWith('/')) gState.pathResult += '/';
    return gState.pathResult.constData();
}
