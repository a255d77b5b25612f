/*
 * Qt Test cases for the TfrmEverySmallTool panel: its captions and layout, start-with-session on
 * and off, the set of shortcuts, the menu delay setting, and the prompts behind the clearing
 * buttons. Each test builds a fresh panel and clicks a tool button by object name. Where the click
 * opens modal dialogs, a TModalScript is handed to Click, so the dialogs are answered while the
 * click is still running. Results are read back through the registry helpers, the files under the
 * temporary environment and DesktopFileProblems.
 */
#include "app/tempenv.h"
#include "modalscript.h"
#include "treepick.h"
#include "tools/desktopcheck.h"

#include "core/common/paths.h"
#include "core/platform/library.h"
#include "core/platform/registry.h"
#include "core/platform/specialfolders.h"
#include "gui/tools/everysmalltool.h"

#include <QDir>
#include <QTreeWidget>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using namespace vantaro;

namespace {
// Registry key under which the shortcut tool records each path it made, one value per shortcut,
// named by the program's base name followed by 1 to 4.
const char* kRecordKey = "SOFTWARE\\QUORIN_SELF_SOFTWARE";

// Builds a TModalScript step for a QMessageBox. It stores the box's title and text joined by "|"
// in *seen when that is given, then clicks the requested standard button.
auto Answer(QMessageBox::StandardButton button, QString* seen = nullptr) {
    return std::function<void(QMessageBox*)>([button, seen](QMessageBox* box) {
        if (seen) *seen = box->windowTitle() + QLatin1Char('|') + box->text();
        box->button(button)->click();
    });
}
QString Q(const std::string& s) { return QString::fromStdString(s); }
} // namespace

class TestEverySmallTool : public QObject {
    Q_OBJECT
    TTempEnvironment env;

    // The script is started before the click because the click returns only once every modal
    // dialog it opened has closed. Done afterwards checks that each queued step found its dialog.
    void Click(TfrmEverySmallTool& panel, const char* name, TModalScript* script = nullptr) {
        if (script) script->Start();
        panel.findChild<QToolButton*>(QString::fromLatin1(name))->click();
        if (script) QVERIFY(script->Done());
    }

private slots:
    // Runs before each test. SetLibraryFolder({}) undoes the folder set by
    // missingLibrariesDoNothing, and everything in the temporary home except "run" is removed, so
    // nothing an earlier test wrote there carries over.
    void init() {
        SetLibraryFolder({});
        QDir root(env.dir.path());
        for (const QString& name : root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (name != QStringLiteral("run")) QDir(root.filePath(name)).removeRecursively();
    }

    void layoutAndCaptions() {
        TfrmEverySmallTool panel;
        QCOMPARE(panel.windowTitle(), QStringLiteral("每个软件都配备这些小玩意呵呵"));
        QCOMPARE(panel.size(), QSize(688, 453));
        QCOMPARE(panel.PageControl1->count(), 2);
        // The panel opens on its second tab, whose caption is "2", even though the buttons checked
        // below sit on page 0.
        QCOMPARE(panel.PageControl1->tabText(panel.PageControl1->currentIndex()), QStringLiteral("2"));
        // findChildren returns the buttons in the order they were created, so this comparison
        // fixes their order as well as their names.
        const QStringList page1 = {"sbmnuwinup", "sbieyou",  "sbiekuo",    "sbclearsubdir", "sbclearfiles",
                                   "sbclearfav", "sbtmpfiles", "sbsetini", "sb3kuaijie",    "sbdel3kuaijie"};
        QStringList names;
        for (QToolButton* b : panel.PageControl1->widget(0)->findChildren<QToolButton*>()) names << b->objectName();
        QCOMPARE(names, page1);
        QCOMPARE(panel.thiswinuprun->text(), QStringLiteral("本软件随WINDOWS一起启动"));
        QCOMPARE(panel.sb3kuaijie->text(), QStringLiteral("设置本软件的三个常见位置的快捷方式"));
        // Raised like the desktop's other buttons, not flat until hovered.
        for (QToolButton* b : panel.findChildren<QToolButton*>()) QVERIFY2(!b->autoRaise(), qPrintable(b->objectName()));
    }

    void startWithTheSessionAndBack() {
        TfrmEverySmallTool panel;
        // Clicking twice shows that turning the option on again rewrites the Run value rather than
        // appending one: the store must hold exactly one "vantaro_pellory=" line.
        Click(panel, "thiswinuprun");
        Click(panel, "thiswinuprun");
        QCOMPARE(Q(RegReadText(RegRoot::LocalMachine, kRunKey, "vantaro_pellory")), Q(ProgramPath()));
        QFile store(Q(RegistryStorePath()));
        QVERIFY(store.open(QIODevice::ReadOnly));
        QCOMPARE(store.readAll().count("vantaro_pellory="), 1);
        // Turning it on also writes a desktop entry, which has to pass validation and has to
        // disappear when thiswinuprun_no is clicked.
        const QString entry = Q(AutostartEntryPath("vantaro_pellory"));
        QVERIFY(QFileInfo::exists(entry));
        QCOMPARE(DesktopFileProblems(entry), QString());
        Click(panel, "thiswinuprun_no");
        QCOMPARE(Q(RegReadText(RegRoot::LocalMachine, kRunKey, "vantaro_pellory")), QString());
        QVERIFY(!QFileInfo::exists(entry));
    }

    void shortcutsMadeAndRemoved() {
        TfrmEverySmallTool panel;
        Click(panel, "sbdel3kuaijie"); // nothing was ever made: nothing happens
        Click(panel, "sb3kuaijie");
        const std::string base = ProgramBaseName();
        const QString name = QStringLiteral("Vantaro v1.0.2.3.desktop");
        const QString apps = Q(SpecialFolderPath(2, false));
        // Records 1 to 4 hold these paths in this order; the second and fourth name the same file.
        const QString expected[] = {Q(SpecialFolderPath(0, false)) + "/" + name, apps + "/" + name,
                                    apps + "/Vantaro v1.0.2.3/" + name, apps + "/" + name};
        for (int n = 1; n <= 4; ++n) {
            const QString recorded = Q(RegReadText(RegRoot::LocalMachine, kRecordKey, base + std::to_string(n)));
            QCOMPARE(recorded, expected[n - 1]);
            QVERIFY2(QFileInfo(recorded).isFile(), qPrintable(recorded));
            QCOMPARE(DesktopFileProblems(recorded), QString());
            QFile f(recorded);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The Exec line quotes the program path, encoded the way file names are, and passes
            // dropped files through %F.
            QVERIFY(f.readAll().contains("Exec=\"" + QFile::encodeName(Q(ProgramPath())) + "\" %F\n"));
        }
        Click(panel, "sbdel3kuaijie");
        for (const QString& path : expected) QVERIFY(!QFileInfo::exists(path));
        // Removal deletes the subfolder it made, while the shared applications folder it sat in
        // stays.
        QVERIFY(!QFileInfo::exists(apps + "/Vantaro v1.0.2.3"));
        QVERIFY(QFileInfo(apps).isDir());
        // The records stay; a second removal finds nothing to do.
        QCOMPARE(Q(RegReadText(RegRoot::LocalMachine, kRecordKey, base + "1")), expected[0]);
        Click(panel, "sbdel3kuaijie");
    }

    void menuDelay() {
        TfrmEverySmallTool panel;
        Click(panel, "sbsetini");
        QCOMPARE(Q(RegReadText(RegRoot::CurrentUser, "Control Panel\\Desktop", "MenuShowDelay")), QStringLiteral("1"));
    }

    void missingLibrariesDoNothing() {
        // Points the library loader at a folder that holds no libraries, so the tools that need
        // one have nothing to call.
        SetLibraryFolder(QFile::encodeName(env.dir.path()).toStdString() + "/nolibs");
        TfrmEverySmallTool panel;
        // Each would block in a dialog if anything were loaded.
        for (const char* name : {"sbmnuwinup", "sbieyou", "sbiekuo", "sb3kuaijie"}) Click(panel, name);
        // No shortcut was recorded, since the shortcut library never loaded.
        QCOMPARE(Q(RegReadText(RegRoot::LocalMachine, kRecordKey, ProgramBaseName() + "1")), QString());
        TModalScript script;
        script.Then<QMessageBox>(Answer(QMessageBox::Yes));
        // Clearing favorites still asks first and, after Yes, still creates the folder; only the
        // question is scripted, because no delete dialog follows without the library.
        Click(panel, "sbclearfav", &script);
        QVERIFY(QFileInfo(env.dir.path() + "/Favorites").isDir());
    }

    void emptyingFavoritesAsksFirstAndMakesTheFolder() {
        TfrmEverySmallTool panel;
        TModalScript no;
        QString asked;
        // Answering No must leave Favorites uncreated; asked captures the question's title and
        // text for the check below.
        no.Then<QMessageBox>(Answer(QMessageBox::No, &asked));
        Click(panel, "sbclearfav", &no);
        QCOMPARE(asked, QStringLiteral("提示|确定要清空收藏夹吗？"));
        QVERIFY(!QFileInfo::exists(env.dir.path() + "/Favorites"));

        TModalScript yes;
        QString shown;
        yes.Then<QMessageBox>(Answer(QMessageBox::Yes));
        // After Yes, the delete dialog named frmDelDirOrFile opens on the newly made folder; its
        // folder label is read and the dialog is closed without deleting.
        yes.Then<QDialog>([&shown](QDialog* d) {
            shown = d->findChild<QLabel*>(QStringLiteral("lblfolder"))->text();
            d->findChild<QPushButton*>(QStringLiteral("btnclose"))->click();
        }, QStringLiteral("frmDelDirOrFile"));
        Click(panel, "sbclearfav", &yes);
        QVERIFY(QFileInfo(env.dir.path() + "/Favorites").isDir());
        QCOMPARE(shown, QStringLiteral("目录：") + env.dir.path() + QStringLiteral("/Favorites"));
    }

    void cancelledFolderChoiceStops() {
        TfrmEverySmallTool panel;
        TModalScript script;
        QString asked;
        script.Then<QMessageBox>(Answer(QMessageBox::Yes, &asked));
        // Rejecting the folder chooser must end the action with no further dialog, which the null
        // activeModalWidget below confirms.
        script.Then<QDialog>([](QDialog* d) { d->reject(); }, QStringLiteral("ShellBrowse"));
        Click(panel, "sbclearfiles", &script);
        QCOMPARE(asked, QStringLiteral("提示|确定要清空文件吗？（但不包括目录）"));
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void pickedFolderGoesToTheDeleteDialog() {
        const QString folder = env.dir.path() + QStringLiteral("/picked");
        QDir().mkpath(folder + QStringLiteral("/sub"));
        TfrmEverySmallTool panel;
        TModalScript script;
        QString shown;
        script.Then<QMessageBox>(Answer(QMessageBox::Yes));
        script.Then<QDialog>([folder](QDialog* d) {
            OpenInTree(d->findChild<QTreeWidget*>(), folder);
            d->accept();
        }, QStringLiteral("ShellBrowse"));
        script.Then<QDialog>([&shown](QDialog* d) {
            shown = d->windowTitle() + QLatin1Char('|') + d->findChild<QLabel*>(QStringLiteral("lblfolder"))->text();
            d->reject();
        }, QStringLiteral("frmDelDirOrFile"));
        // The expected chain is question, folder chooser, then the delete dialog titled for
        // emptying with subfolders, which is rejected.
        Click(panel, "sbclearsubdir", &script);
        QCOMPARE(shown, QStringLiteral("清空目录包括子目录|目录：") + folder);
        QVERIFY(QFileInfo(folder + QStringLiteral("/sub")).isDir()); // closed without deleting
    }
};

// QTEST_MAIN creates the QApplication the dialogs need and runs each private slot as a test, with
// init before each one.
QTEST_MAIN(TestEverySmallTool)
#include "tst_everysmalltool.moc"
