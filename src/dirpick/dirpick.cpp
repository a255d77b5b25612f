#include "dirpick.h"

#include "folderpaths.h"
#include "tfrmpubdir.h"

#include "common/foldertree.h"
#include "common/qtext.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>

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

QApplication* Application() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    if (QCoreApplication::instance()) return nullptr; // a program without widgets
    static int argc = 1;
    static char name[] = "dirpick";
    static char* argv[] = {name, nullptr};
    gState.ownApp = new QApplication(argc, argv);
    return gState.ownApp;
}

QWidget* OwnerWidget(void* owner) {
    return owner ? QWidget::find(static_cast<WId>(reinterpret_cast<quintptr>(owner))) : nullptr;
}

QString GenericFolder(QStandardPaths::StandardLocation location, const char* sub = nullptr) {
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty() || !sub) return base;
    return base + QLatin1Char('/') + QLatin1String(sub);
}

QString SpecialFolder(int number) {
    using S = QStandardPaths;
    switch (number) {
    case 0: return GenericFolder(S::DesktopLocation);
    case 2:
    case 11:
    case 48: return GenericFolder(S::GenericDataLocation, "applications");
    case 5: return GenericFolder(S::DocumentsLocation);
    case 6: return QDir::homePath() + QStringLiteral("/Favorites");
    case 7: return GenericFolder(S::GenericConfigLocation, "autostart");
    case 8: return GenericFolder(S::GenericDataLocation, "RecentDocuments");
    case 14: return GenericFolder(S::MoviesLocation);
    case 26: return GenericFolder(S::GenericConfigLocation);
    case 28: return GenericFolder(S::GenericDataLocation);
    case 32: return GenericFolder(S::GenericCacheLocation);
    case 37: return GenericFolder(S::GenericConfigLocation, "vantaro");
    default: return {};
    }
}

bool Inside(const QByteArray& path, const QByteArray& folder) {
    return folder == "/" || path == folder || path.startsWith(folder + '/');
}

QByteArray RunFolderManager(const QByteArray& start, void* owner) {
    if (QWidget* w = OwnerWidget(owner)) gState.owner = w;
    auto* dialog = new TfrmPubDir(gState.owner);
    gState.dialogs.append(dialog);
    dialog->SetFolder(start);
    dialog->exec();
    return dialog->Confirmed() ? dialog->ChosenFolder() : QByteArray();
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
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(tree);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.resize(420, 480);

    const QString rootFolder = SpecialFolder(root);
    QByteArray open = gState.remembered.isEmpty() ? QByteArray("/") : dirpick::CleanFolderPath(gState.remembered);
    if (!rootFolder.isEmpty()) {
        const QByteArray rootBytes = dirpick::CleanFolderPath(QFile::encodeName(rootFolder));
        // The remembered folder opens when it lies under the root; otherwise the root does.
        if (!Inside(open, rootBytes) && dirpick::IsFolder(rootBytes)) open = rootBytes;
    }
    tree->SelectFolder(PathFromBytes(dirpick::NearestFolder(open)));
    if (dialog.exec() != QDialog::Accepted) return {};
    const QByteArray chosen = PathBytes(tree->CurrentFolder());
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
    gState.pathResult = QFile::encodeName(SpecialFolder(number));
    if (withSlash && !gState.pathResult.isEmpty() && !gState.pathResult.endsWith('/')) gState.pathResult += '/';
    return gState.pathResult.constData();
}
