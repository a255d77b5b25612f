// libdirpick loaded with dlopen by a Qt program, its dialogs driven while they are shown.
#include "app/tempenv.h"
#include "gui/common/qtext.h"
#include "modalscript.h"
#include "treepick.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTreeWidget>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using BrowseFn = const char* (*)(const char*, void*, std::int32_t, std::int32_t, std::int32_t);
// Built from a compile-time macro; the test object and the child process both load the library
// from this path.
const QString kLibrary = QStringLiteral(VANTARO_LIBRARY_DIR "/libdirpick.so");
constexpr int kNoRoot = 99; // a special folder number that names no folder: the tree shows "/"

// Finds by objectName; the dialogs' buttons are looked up as dxButton1 to dxButton5.
QPushButton* Button(QWidget* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}
void Press(QWidget* dialog, const char* name) { Button(dialog, name)->click(); }
// Highlights the list entry whose own name is name, without opening it.
void Highlight(QWidget* dialog, const QByteArray& name) {
    // Entries keep their on-disk name bytes under UserRole + 1, so matching those rather than the
    // shown text tells apart names that are not UTF-8 and twins that display alike.
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("dlb1"));
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole + 1).toByteArray() == name) return list->setCurrentRow(i);
    // QFAIL only returns from this helper; the failure is recorded and the calling step goes on.
    QFAIL("no such entry");
}
void Open(QWidget* dialog, const QByteArray& name) {
    Highlight(dialog, name);
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("dlb1"));
    // Emits the activation signal directly, as a double-click or Enter would, so the dialog opens
    // the entry.
    emit list->itemActivated(list->currentItem());
}
auto Answer(const QString& text) {
    return std::function<void(QInputDialog*)>([text](QInputDialog* box) {
        box->setTextValue(text);
        box->accept();
    });
}
QPushButton* OkButton(QDialog* d) {
    return d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}
// Rejecting the prompt is how the cancelled rows are played.
auto CancelInput() { return std::function<void(QInputDialog*)>([](QInputDialog* box) { box->reject(); }); }
auto Press(const char* name) {
    return std::function<void(QDialog*)>([name](QDialog* d) { Press(d, name); });
}
// With text given, records the box as "title|text", the form the tests compare against.
auto BoxAnswer(QMessageBox::StandardButton button, QString* text = nullptr) {
    return std::function<void(QMessageBox*)>([button, text](QMessageBox* box) {
        if (text) *text = box->windowTitle() + QLatin1Char('|') + box->text();
        box->button(button)->click();
    });
}
} // namespace

// The library is loaded once for all slots; init rebuilds the folder tree under root before each
// one.
class TestDirpick : public QObject {
    Q_OBJECT
    TTempEnvironment env;
    // Set by initTestCase and closed by cleanupTestCase.
    void* handle = nullptr;
    BrowseFn browse = nullptr;
    QString root;

    // Start is called before browse because browse blocks in the library's modal dialog and the
    // script's steps must act inside it. QVERIFY returns from the function it sits in, and this
    // one returns a QByteArray, so the check is wrapped in a void lambda. The parameter root is
    // the special folder number passed to browse and hides the member path.
    QByteArray Run(TModalScript& script, const QByteArray& start, int mode, int root = 14) {
        script.Start();
        const QByteArray chosen(browse(start.constData(), nullptr, mode, root, 80));
        [&] { QVERIFY(script.Done()); }();
        return chosen;
    }
    // rel may be empty: At("") gives root followed by a slash, the start used by the list-moving
    // tests.
    QByteArray At(const QString& rel) const { return QFile::encodeName(root + QLatin1Char('/') + rel); }
    // isDir, so a file of that name does not count as existing.
    bool Exists(const QString& rel) const { return QFileInfo(root + QLatin1Char('/') + rel).isDir(); }

private slots:
    void initTestCase() {
        root = env.dir.path() + QStringLiteral("/tree");
        // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here with
        // dlerror's message rather than at the first call; RTLD_LOCAL keeps the library's symbols
        // out of the global namespace.
        handle = ::dlopen(QFile::encodeName(kLibrary).constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(handle, ::dlerror());
        browse = reinterpret_cast<BrowseFn>(::dlsym(handle, "GetQuorinShellBrowse"));
        QVERIFY(browse);
    }
    void cleanupTestCase() {
        if (handle) ::dlclose(handle);
    }
    // Each test starts from the same tree: a/Favorites and a/favorites differ only in case for the
    // guard test, and a/full holds a subfolder and a file so it is never empty.
    void init() {
        QDir(root).removeRecursively();
        for (const char* d : {"a/b", "a/Favorites", "a/favorites", "a/full/inner", "c"}) QDir(root).mkpath(d);
        QFile f(root + QStringLiteral("/a/full/file.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    void browserReturnsAFolderByItsBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("twin"); // a sibling shown with the same name
        QTest::newRow("GBK") << QByteArray("\xb9\xe2\xc5\xcc") << QByteArray("\xc8\xed\xbc\xfe");
        QTest::newRow("Latin-1") << QByteArray("caf\xe9") << QByteArray("caf\xe8");
    }
    // Folders are made with mkdir on the raw bytes so their names on disk are exactly those bytes;
    // the browser must return the chosen one by those bytes although its twin is shown with the
    // same name.
    void browserReturnsAFolderByItsBytes() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, twin);
        const QByteArray folder = At("c") + '/' + name;
        for (const QByteArray& d : {folder, At("c") + '/' + twin, folder + "/inner"})
            QCOMPARE(::mkdir(d.constData(), 0755), 0);
        TModalScript script;
        script.Then<QDialog>([&](QDialog* d) {
            QVERIFY(OpenInTree(d->findChild<QTreeWidget*>(), PathFromBytes(folder)));
            d->accept();
        }, QStringLiteral("ShellBrowse"));
        // Mode 150 shows the folder browser; with kNoRoot its tree starts at "/", so the folder
        // under root can be reached.
        QCOMPARE(Run(script, At("c"), 150, kNoRoot), folder);
        // A folder under it is reached through it.
        TModalScript deeper;
        deeper.Then<QDialog>([&](QDialog* d) {
            QVERIFY(OpenInTree(d->findChild<QTreeWidget*>(), PathFromBytes(folder + "/inner")));
            d->accept();
        }, QStringLiteral("ShellBrowse"));
        QCOMPARE(Run(deeper, At("c"), 150, kNoRoot), folder + "/inner");
        TModalScript cancel;
        cancel.Then<QDialog>([](QDialog* d) { d->reject(); }, QStringLiteral("ShellBrowse"));
        // Cancelling the browser returns empty text, even though the start folder exists.
        QCOMPARE(Run(cancel, folder, 150), QByteArray());
    }

    // Mode 98 shows frmPubDir and dxButton3 confirms the current folder; the start a//b/ comes
    // back as a/b, its doubled and trailing slashes gone.
    void confirmReturnsTheCleanedStartFolder() {
        TModalScript script;
        script.Then<QDialog>(Press("dxButton3"), "frmPubDir");
        QCOMPARE(Run(script, At("a//b/"), 98), At("a/b"));
    }

    // dxButton4 cancels: the folder reached by moving is dropped and empty text comes back.
    void cancelAfterMovingReturnsEmpty() {
        TModalScript script;
        script.Then<QDialog>([](QDialog* d) {
            Open(d, "a");
            Open(d, "full");
            Press(d, "dxButton4");
        }, "frmPubDir");
        QCOMPARE(Run(script, At(""), 98), QByteArray());
    }

    void movingThroughTheListChoosesThatFolder() {
        TModalScript script;
        script.Then<QDialog>([this](QDialog* d) {
            Open(d, "a");
            Open(d, "full");
            // Edit1 follows the current folder as entries are opened.
            QCOMPARE(d->findChild<QLineEdit*>("Edit1")->text(), root + QStringLiteral("/a/full"));
            Press(d, "dxButton3");
        }, "frmPubDir");
        QCOMPARE(Run(script, At(""), 98), At("a/full"));
    }

    // Rows that would make a folder outside a/ expect a message box and nothing made; a nested
    // name makes every level.
    void newFolder_data() {
        QTest::addColumn<QString>("answer"); // empty: the prompt is cancelled
        QTest::addColumn<QString>("made");   // folder expected afterwards, relative to a/
        QTest::addColumn<bool>("refused");
        QTest::newRow("default name") << QStringLiteral("新建目录") << QStringLiteral("新建目录") << false;
        QTest::newRow("nested") << QStringLiteral("x/y/z") << QStringLiteral("x/y/z") << false;
        QTest::newRow("cancelled") << QString() << QString() << false;
        QTest::newRow("leaves upwards") << QStringLiteral("../escaped") << QString() << true;
        QTest::newRow("absolute") << root + QStringLiteral("/escaped") << QString() << true;
        QTest::newRow("up inside") << QStringLiteral("b/../../escaped") << QString() << true;
    }
    // dxButton1 asks for a new folder's name inside the current folder a; the dialog is then
    // confirmed and must still be in a.
    void newFolder() {
        QFETCH(QString, answer);
        QFETCH(QString, made);
        QFETCH(bool, refused);
        const QStringList before = QDir(root + "/a").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        TModalScript script;
        script.Then<QDialog>(Press("dxButton1"), "frmPubDir");
        // An empty answer means the prompt is rejected instead of answered.
        script.Then<QInputDialog>(answer.isEmpty() ? CancelInput() : Answer(answer));
        QString message;
        if (refused) script.Then<QMessageBox>(BoxAnswer(QMessageBox::Ok, &message));
        script.Then<QDialog>(Press("dxButton3"), "frmPubDir");
        QCOMPARE(Run(script, At("a"), 98), At("a"));
        if (!made.isEmpty()) QVERIFY(Exists("a/" + made));
        else QCOMPARE(QDir(root + "/a").entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
        // Checked on every row, not only the refused ones, so no answer may create escaped beside
        // a.
        QVERIFY(!Exists("escaped"));
        // A message must appear exactly on the refused rows.
        QCOMPARE(!message.isEmpty(), refused);
    }

    void newFolderDoesNotFollowALinkOutside() {
        const QString outside = env.dir.path() + QStringLiteral("/outside");
        QDir().mkpath(outside);
        // a/link points at a folder outside the tree; a new folder typed through it must not be
        // made at the link's target.
        QVERIFY(QFile::link(outside, root + QStringLiteral("/a/link")));
        TModalScript script;
        script.Then<QDialog>(Press("dxButton1"), "frmPubDir");
        script.Then<QInputDialog>(Answer(QStringLiteral("link/made")));
        script.Then<QDialog>(Press("dxButton3"), "frmPubDir");
        Run(script, At("a"), 98);
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/made")));
    }

    // Only the exact name Favorites is guarded; the lowercase twin is renamed or deleted like any
    // folder, so the guard compares case-sensitively.
    void favoritesGuard_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<bool>("guarded");
        QTest::newRow("rename Favorites") << QByteArray("Favorites") << QByteArray("dxButton5") << true;
        QTest::newRow("delete Favorites") << QByteArray("Favorites") << QByteArray("dxButton2") << true;
        QTest::newRow("rename favorites") << QByteArray("favorites") << QByteArray("dxButton5") << false;
        QTest::newRow("delete favorites") << QByteArray("favorites") << QByteArray("dxButton2") << false;
    }
    // The entry is opened first, so it is the current folder when the button is pressed and the
    // one returned at the end. A guarded entry gets a refusal box; otherwise rename offers the
    // current name in a prompt that is rejected and delete asks for confirmation answered No, so
    // every row leaves the folder in place.
    void favoritesGuard() {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, button);
        QFETCH(bool, guarded);
        TModalScript script;
        QString message;
        script.Then<QDialog>([entry](QDialog* d) { Open(d, entry); }, "frmPubDir");
        script.Then<QDialog>(Press(button.constData()), "frmPubDir");
        if (guarded) {
            script.Then<QMessageBox>(BoxAnswer(QMessageBox::Ok, &message));
        } else if (button == "dxButton5") {
            script.Then<QInputDialog>([&message](QInputDialog* box) {
                message = box->windowTitle() + QLatin1Char('|') + box->textValue();
                box->reject();
            });
        } else {
            script.Then<QMessageBox>(BoxAnswer(QMessageBox::No, &message));
        }
        script.Then<QDialog>(Press("dxButton3"), "frmPubDir");
        QCOMPARE(Run(script, At("a"), 98), At("a/" + entry));
        if (guarded) QCOMPARE(message, QStringLiteral("*_*|起始目录不能修改"));
        else if (button == "dxButton5") QCOMPARE(message, QStringLiteral("重命名当前文件夹|favorites"));
        else QCOMPARE(message, QStringLiteral("注意|确实要删除该目录 favorites ？？"));
        QVERIFY(Exists("a/" + entry));
    }

    void rename_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("after"); // the folder the dialog returns, relative to the tree
        QTest::addColumn<bool>("refused");
        QTest::newRow("new name") << QStringLiteral("b2") << QStringLiteral("a/b2") << false;
        // Renaming b to the existing full is not done and no message is expected; the folder stays
        // a/b.
        QTest::newRow("name in use") << QStringLiteral("full") << QStringLiteral("a/b") << false;
        QTest::newRow("own name") << QStringLiteral("b") << QStringLiteral("a/b") << false;
        // Names with a slash or .. are refused with a message, so a rename cannot move the folder
        // elsewhere.
        QTest::newRow("slash") << QStringLiteral("x/y") << QStringLiteral("a/b") << true;
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("a/b") << true;
    }
    void rename() {
        QFETCH(QString, answer);
        QFETCH(QString, after);
        QFETCH(bool, refused);
        TModalScript script;
        script.Then<QDialog>(Press("dxButton5"), "frmPubDir");
        script.Then<QInputDialog>(Answer(answer));
        if (refused) script.Then<QMessageBox>(BoxAnswer(QMessageBox::Ok));
        script.Then<QDialog>(Press("dxButton3"), "frmPubDir");
        // The start is a/b, so the returned path shows where the current folder ended up after the
        // rename.
        QCOMPARE(Run(script, At("a/b"), 98), At(after));
        QVERIFY(Exists(after));
        QVERIFY(Exists("a/full/inner")); // a folder in use keeps what it holds
        // Nothing new appears at the top of the tree, so the .. row left no folder beside a.
        QCOMPARE(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"a", "c"}));
    }

    // A confirmed delete of an empty folder moves the dialog to the parent; a folder that is not
    // empty stays even after Yes.
    void deleteFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty, yes") << QStringLiteral("a/b") << true << QStringLiteral("a");
        QTest::newRow("empty, no") << QStringLiteral("a/b") << false << QStringLiteral("a/b");
        QTest::newRow("not empty, yes") << QStringLiteral("a/full") << true << QStringLiteral("a/full");
    }
    void deleteFolder() {
        QFETCH(QString, folder);
        QFETCH(bool, yes);
        QFETCH(QString, after);
        TModalScript script;
        script.Then<QDialog>(Press("dxButton2"), "frmPubDir");
        script.Then<QMessageBox>(BoxAnswer(yes ? QMessageBox::Yes : QMessageBox::No));
        script.Then<QDialog>(Press("dxButton3"), "frmPubDir");
        QCOMPARE(Run(script, At(folder), 98), At(after));
        // A folder is kept when No was answered or when it was a/full.
        QCOMPARE(Exists(folder), !yes || folder == QStringLiteral("a/full"));
    }

    // Rename and delete act on the entry named in the prompt, wherever it is in the list.
    void highlightedEntryIsActedOn_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QByteArray>("entry");  // highlighted, not opened
        QTest::addColumn<QString>("newName");   // empty: delete
        QTest::addColumn<QString>("returned");  // the current folder afterwards
        QTest::addColumn<QStringList>("folders"); // every folder under a/ afterwards
        // The folders under a/ as init makes them, the expected result of rows where nothing
        // changes.
        const QStringList all = {"Favorites", "b", "favorites", "full", "full/inner"};
        QTest::newRow("delete a subfolder") << "a" << QByteArray("b") << QString() << "a"
                                            << QStringList({"Favorites", "favorites", "full", "full/inner"});
        // From a/full/inner the list offers full, an ancestor; it is not empty, so deleting it is
        // not done and everything stays.
        QTest::newRow("delete a folder above, not empty") << "a/full/inner" << QByteArray("full") << QString()
                                                          << "a/full/inner" << all;
        QTest::newRow("delete the current one") << "a/b" << QByteArray("b") << QString() << "a"
                                                << QStringList({"Favorites", "favorites", "full", "full/inner"});
        QTest::newRow("rename a subfolder") << "a" << QByteArray("b") << "b2" << "a"
                                            << QStringList({"Favorites", "b2", "favorites", "full", "full/inner"});
        // Renaming an ancestor of the current folder carries the current folder with it, to
        // a/f2/inner.
        QTest::newRow("rename a folder above") << "a/full/inner" << QByteArray("full") << "f2" << "a/f2/inner"
                                               << QStringList({"Favorites", "b", "f2", "f2/inner", "favorites"});
        QTest::newRow("rename to a name in use") << "a" << QByteArray("b") << "full" << "a" << all;
    }
    // The entry is only highlighted, so the current folder can differ from the entry acted on; the
    // prompt must still name the entry.
    void highlightedEntryIsActedOn() {
        QFETCH(QString, start);
        QFETCH(QByteArray, entry);
        QFETCH(QString, newName);
        QFETCH(QString, returned);
        QFETCH(QStringList, folders);
        TModalScript script;
        QString prompt;
        script.Then<QDialog>([entry](QDialog* d) { Highlight(d, entry); }, "frmPubDir");
        script.Then<QDialog>(Press(newName.isEmpty() ? "dxButton2" : "dxButton5"), "frmPubDir");
        if (newName.isEmpty()) {
            script.Then<QMessageBox>(BoxAnswer(QMessageBox::Yes, &prompt));
        } else {
            // Records the prompt's title and offered text before replacing the text with the new
            // name.
            script.Then<QInputDialog>([&prompt, newName](QInputDialog* box) {
                prompt = box->windowTitle() + QLatin1Char('|') + box->textValue();
                box->setTextValue(newName);
                box->accept();
            });
        }
        script.Then<QDialog>(Press("dxButton3"), "frmPubDir");
        QCOMPARE(Run(script, At(start), 98), At(returned));
        // Delete prompts name the entry in the message text; rename prompts offer it as the
        // starting text.
        QCOMPARE(prompt, newName.isEmpty() ? QStringLiteral("注意|确实要删除该目录 %1 ？？").arg(QString::fromLatin1(entry))
                                           : QStringLiteral("重命名当前文件夹|") + QString::fromLatin1(entry));
        QStringList under;
        // Each path is cut after root plus "/a/", three characters, so root/a/full/inner becomes
        // full/inner.
        QDirIterator it(root + "/a", QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) under << it.next().mid(root.size() + 3);
        under.sort();
        QCOMPARE(under, folders);
    }

    // The name offered for a rename is shown decoded; taken as offered, it keeps its bytes.
    void renameOfferKeepsTheBytes() {
        // Made with mkdir on raw bytes, as in browserReturnsAFolderByItsBytes.
        const QByteArray gbk = At("c") + "/\xB2\xE2\xCA\xD4";
        QCOMPARE(::mkdir(gbk.constData(), 0700), 0);
        TModalScript script;
        script.Then<QDialog>([](QDialog* d) { Highlight(d, "\xB2\xE2\xCA\xD4"); }, "frmPubDir");
        script.Then<QDialog>(Press("dxButton5"), "frmPubDir");
        // Accepted without changing the offered text.
        script.Then<QInputDialog>([](QInputDialog* box) { box->accept(); });
        script.Then<QDialog>(Press("dxButton3"), "frmPubDir");
        QCOMPARE(Run(script, At("c"), 98), At("c"));
        // Returning c shows the dialog stayed there; the stat below, on the raw bytes, shows the
        // folder kept its original name rather than a re-encoded one.
        QVERIFY(QFileInfo(QFile::decodeName(At("c"))).isDir());
        struct stat st {};
        QCOMPARE(::stat(gbk.constData(), &st), 0);
        ::rmdir(gbk.constData());
    }

    void namesThatAreNotUtf8SurviveTheRoundTrip() {
        const QByteArray gbk = At("c") + "/\xB2\xE2\xCA\xD4";
        QCOMPARE(::mkdir(gbk.constData(), 0700), 0);
        TModalScript script;
        script.Then<QDialog>(Press("dxButton3"), "frmPubDir");
        // Starting in a folder whose name is not UTF-8 and confirming at once returns the same
        // bytes.
        QCOMPARE(Run(script, gbk, 98), gbk);
        ::rmdir(gbk.constData()); // Qt cannot name it to remove it
    }

    void folderBrowser() {
        // Mode 150 and mode -1 both show the folder browser here; its tree starts at the
        // root's folder, and opens the start folder when it lies under it.
        const QString videos = env.dir.path() + QStringLiteral("/Videos");
        // With root 14 the top of the tree is this Videos folder; clips lets a start inside it be
        // opened.
        QDir().mkpath(videos + QStringLiteral("/clips"));
        // Each case gives the mode and root number, the start folder, the expected top of the tree
        // and open folder, and whether the dialog is accepted.
        struct Case {
            int mode;
            int root;
            QByteArray start;
            QString top;
            QString opens;
            bool accept;
        } cases[] = {
            {150, 14, At("c"), videos, videos, true},
            {-1, 14, QFile::encodeName(videos + "/clips"), videos, videos + "/clips", true},
            {150, 14, QFile::encodeName(videos + "/clips"), videos, videos + "/clips", false},
            {150, kNoRoot, At("c"), QStringLiteral("/"), root + "/c", true},
        };
        // A start outside Videos opens Videos itself; a start inside it is opened, with mode -1 as
        // with 150; rejecting returns empty; kNoRoot puts "/" at the top and opens the start.
        for (const Case& c : cases) {
            TModalScript script;
            QString opened, top, title, box;
            script.Then<QDialog>([&](QDialog* d) {
                auto* tree = d->findChild<QTreeWidget*>();
                // UserRole holds the item's full path; the path box must show the same folder.
                opened = tree->currentItem()->data(0, Qt::UserRole).toString();
                top = tree->topLevelItem(0)->data(0, Qt::UserRole).toString();
                box = d->findChild<QLineEdit*>(QStringLiteral("path"))->text();
                title = d->windowTitle();
                // Returning the void result of reject ends this step without clicking OK.
                if (!c.accept) return d->reject();
                OkButton(d)->click(); // nothing chosen: the folder shown
            }, QStringLiteral("ShellBrowse"));
            const QByteArray chosen = Run(script, c.start, c.mode, c.root);
            QCOMPARE(title, QStringLiteral("目录选择"));
            QCOMPARE(top, c.top);
            QCOMPARE(opened, c.opens);
            QCOMPARE(box, c.opens);
            QCOMPARE(chosen, c.accept ? QFile::encodeName(c.opens) : QByteArray());
        }
    }

    // A folder typed or pasted into the path box is chosen, inside the root or not; one that
    // is not there is said, and the dialog stays.
    void folderBrowserPathBox_data() {
        // An empty chosen means the path is refused.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen"); // relative to the tree; empty: refused
        // Outside the Videos top of the tree; a typed path is taken even so.
        QTest::newRow("outside the root") << root + "/a/full" << "a/full";
        QTest::newRow("with blanks and slashes") << "  " + root + "//a/b/ " << "a/b";
        // The file URL's scheme is stripped and its percent escape undone to reach a/full.
        QTest::newRow("file URL") << "file://" + root + "/a/%66ull" << "a/full";
        // A missing path, a file and a relative path are all refused with the same message.
        QTest::newRow("not there") << root + "/nothing" << QString();
        QTest::newRow("a file") << root + "/a/full/file.txt" << QString();
        QTest::newRow("relative") << QStringLiteral("a/b") << QString();
    }
    // Starts at "/" with mode -1. A refused path raises a message box and the dialog stays open,
    // so a second step rejects it.
    void folderBrowserPathBox() {
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        // The Videos folder must exist to be the top of root 14's tree.
        QDir().mkpath(env.dir.path() + QStringLiteral("/Videos"));
        TModalScript script;
        QString said;
        script.Then<QDialog>([typed](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("path"))->setText(typed);
            OkButton(d)->click();
        }, QStringLiteral("ShellBrowse"));
        if (chosen.isEmpty()) {
            script.Then<QMessageBox>(BoxAnswer(QMessageBox::Ok, &said));
            script.Then<QDialog>([](QDialog* d) { d->reject(); }, QStringLiteral("ShellBrowse"));
        }
        QCOMPARE(Run(script, "/", -1, 14), chosen.isEmpty() ? QByteArray() : At(chosen));
        // The message's title and text are followed by the path exactly as typed, blanks and all.
        QCOMPARE(said, chosen.isEmpty() ? QStringLiteral("*_*|没有这个目录：") + typed : QString());
    }

    // A home folder whose name is not UTF-8: the tree starts in its Videos and "~/" typed in
    // the path box reaches it, both by the home folder's own bytes.
    void homeFolderByItsBytes() {
        // The home folder's name is not UTF-8; it, its Videos and clips are made with mkdir on raw
        // bytes.
        const QByteArray home = QFile::encodeName(env.dir.path()) + "/h\xe9me";
        for (const QByteArray& folder : {home, home + "/Videos", home + "/Videos/clips"})
            QVERIFY(::mkdir(folder.constData(), 0700) == 0);
        // HOME is changed for the library; the scope guard puts it back even if a check returns
        // early.
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home);
        auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
        QByteArray top;
        TModalScript script;
        script.Then<QDialog>([&](QDialog* d) {
            auto* tree = d->findChild<QTreeWidget*>();
            top = PathBytes(tree->topLevelItem(0)->data(0, Qt::UserRole).toString());
            // "~/" is expanded against HOME's bytes, so the choice lands inside the home folder
            // whose name is not UTF-8.
            d->findChild<QLineEdit*>(QStringLiteral("path"))->setText(QStringLiteral("~/Videos/clips"));
            OkButton(d)->click();
        }, QStringLiteral("ShellBrowse"));
        QCOMPARE(Run(script, "/", -1, 14), home + "/Videos/clips");
        QCOMPARE(top, home + "/Videos");
    }

    // Without a display the library answers "" instead of letting Qt end the program.
    void noDisplayGivesEmptyText_data() {
        QTest::addColumn<QStringList>("set"); // NAME=value; DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are cleared
        QTest::newRow("nothing set") << QStringList();
        // A display number with no server behind it must fail like no display at all.
        QTest::newRow("display that is not there") << QStringList({"DISPLAY=:4711"});
        QTest::newRow("xcb asked for, no display") << QStringList({"QT_QPA_PLATFORM=xcb"});
        QTest::newRow("wayland asked for, no server") << QStringList({"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=none-such"});
    }
    // Runs this same program as a child with a cleaned environment, since a Qt failure to open a
    // display could end the whole process. Exit code 0 with "[]" means the library loaded and both
    // modes returned empty text.
    void noDisplayGivesEmptyText() {
        QFETCH(QStringList, set);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
            environment.remove(QString::fromLatin1(name));
        // Each pair splits at its first '=', the rest being the value.
        for (const QString& pair : set) environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--browse-without-application")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The child prints "[" plus the mode 98 result plus the mode -1 result plus "]", so "[]"
        // means both were empty.
        QCOMPARE(child.readAllStandardOutput(), QByteArray("[]"));
    }

    void otherModesShowNothing() {
        // No script runs here, so a mode that showed a dialog would leave the call waiting; these
        // modes must return empty at once.
        for (int mode : {5, 0, 97, -2}) QCOMPARE(QByteArray(browse("/", nullptr, mode, 14, 80)), QByteArray());
    }
};

// The child of noDisplayGivesEmptyText: a program without any Qt application of its own asks
// for a folder, both dialogs, and prints what it got.
static int BrowseWithoutApplication() {
    // Loaded afresh in the child, which builds no QApplication.
    void* handle = ::dlopen(QFile::encodeName(kLibrary).constData(), RTLD_NOW | RTLD_LOCAL);
    auto browse = handle ? reinterpret_cast<BrowseFn>(::dlsym(handle, "GetQuorinShellBrowse")) : nullptr;
    // Exit code 3 marks a library or symbol that could not be found; the parent expects 0.
    if (!browse) return 3;
    std::string out = "[";
    // Both dialog modes are asked for with the same start and root number as the parent's tests.
    for (int mode : {98, -1}) out += browse("/", nullptr, mode, 14, 80);
    out += "]";
    std::fputs(out.c_str(), stdout);
    ::dlclose(handle);
    return 0;
}

int main(int argc, char** argv) {
    // Checked before QApplication is built, so the child never creates an application of its own.
    if (argc > 1 && std::strcmp(argv[1], "--browse-without-application") == 0) return BrowseWithoutApplication();
    QApplication app(argc, argv);
    TestDirpick test;
    // Records the source folder for QFINDTESTDATA, as QTEST_MAIN would.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_dirpick.moc"
