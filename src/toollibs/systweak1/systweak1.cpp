/*
 * Implements the libsystweak1 exports. Each needs a running QApplication, turns the owner's window
 * id into a widget, and shows a modal dialog. It returns 1 once the dialog has been shown and 0
 * when nothing was shown. ShowDelDirOrFile checks the folder with IsRefusedFolder before the
 * emptying dialog can open.
 */
#include "toollibs/systweak1/systweak1.h"

#include "toollibs/systweak1/folderempty.h"
#include "core/platform/drives.h"
#include "core/platform/specialfolders.h"
#include "toollibs/systweak1/tfrmdeldirorfile.h"
#include "toollibs/systweak1/tfrmwinup.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

namespace {

QWidget* Owner(void* owner) {
    // QWidget::find only finds widgets of this process. Any other id gives null, and the dialog
    // then has no parent.
    return owner ? QWidget::find(static_cast<WId>(reinterpret_cast<quintptr>(owner))) : nullptr;
}

// A QCoreApplication without widgets cannot show dialogs, so it counts as no application.
bool HaveApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

std::int32_t NoSuchSettings(void* owner, const QString& caption, const QString& what) {
    if (!HaveApplication()) return 0;
    QMessageBox box(QMessageBox::Information, caption,
                    QStringLiteral("这个系统里没有 Internet Explorer，也就没有%1可以整理。").arg(what), QMessageBox::Ok,
                    Owner(owner));
    box.setObjectName(QStringLiteral("frmNoIe"));
    box.exec();
    return 1;
}

} // namespace

std::int32_t ShowWinup(void* owner) {
    if (!HaveApplication()) return 0;
    // The folder from code 7 is the one TfrmWinup lists as autostart entries.
    systweak1::TfrmWinup dialog(vantaro::SpecialFolderPath(7, false), Owner(owner));
    dialog.exec();
    return 1;
}

std::int32_t ShowIeYou(void* owner) { return NoSuchSettings(owner, QStringLiteral("IE右键整理"), QStringLiteral("右键菜单")); }

std::int32_t ShowIeKuoZhan(void* owner) {
    return NoSuchSettings(owner, QStringLiteral("IE扩展栏整理"), QStringLiteral("扩展栏"));
}

std::int32_t ShowDelDirOrFile(void* owner, const char* folder, std::int32_t mode) {
    if (!HaveApplication() || !folder || !*folder) return 0;
    // The check runs on the path as given, which is the same string the dialog later walks.
    if (systweak1::IsRefusedFolder(folder, vantaro::HomeDir(), vantaro::MountPoints())) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("*_*"),
                        QStringLiteral("不能清空这个目录：它是系统目录、挂载点、主目录或者包含主目录的目录。\n") +
                            QFile::decodeName(QByteArray(folder)),
                        QMessageBox::Ok, Owner(owner));
        box.setObjectName(QStringLiteral("frmRefused"));
        box.exec();
        return 0;
    }
    // Any mode other than 1 becomes 0, which empties the files only.
    systweak1::TfrmDelDirOrFile dialog(folder, mode == 1 ? 1 : 0, Owner(owner));
    dialog.exec();
    return 1;
}
