// Import dialog: defaults, import into a new window (same rows as the core walk the CLI runs),
// the default name, refusals, import into the current window, closing mid-import.
#include "gui/app/cdchild.h"
#include "gui/app/cdmain.h"
#include "app/tempenv.h"
#include "gui/catalogue/cataloguepanel.h"
#include "core/catalogue/cataloguestore.h"
#include "gui/catalogue/cdnewtable.h"
#include "gui/common/filechooser.h"
#include "gui/common/foldertree.h"
#include "core/catalogue/filehash.h"
#include "core/catalogue/importwalk.h"
#include "core/catalogue/sidetables.h"
#include "gui/common/appstate.h"
#include "gui/common/qtext.h"
#include "../boxanswerer.h"
#include "../modalscript.h"
#include "../treepick.h"

#include <QLabel>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <sys/resource.h>

static TTempEnvironment g_env;

using vantaro::CatalogueRow;

namespace {

// Reads every row of the catalogue at `path` in the order the store scans them, opening it
// read-only. The callback returns true so the scan goes on to the end. The tests compare these
// vectors whole, so row order matters as much as row content.
std::vector<CatalogueRow> Rows(const QString& path) {
    std::vector<CatalogueRow> rows;
    vantaro::TCatalogueStore::Open(fromQ(path), vantaro::TCatalogueStore::Access::ReadOnly)
        .Scan([&](const CatalogueRow& r) {
            rows.push_back(r);
            return true;
        });
    return rows;
}

// A file of `size` bytes at a path given as bytes.
void TouchBytes(const std::string& path, int size) {
    // O_TRUNC cuts an existing file down to `size`. The path bytes go to the system call
    // unchanged, so names that are not valid UTF-8 reach the file system exactly as given. If the
    // open fails, nothing is written and no error is reported.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    const std::string data(static_cast<size_t>(size), 'x');
    // The file holds `size` copies of 'x'; the byte count written is not checked.
    [[maybe_unused]] auto n = ::write(fd, data.data(), data.size());
    ::close(fd);
}

// The QFile counterpart of TouchBytes, for names Qt can express. The open result is not checked,
// and the file is closed when `f` is destroyed.
void Touch(const QString& path, int size) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(size, 'x'));
}

} // namespace

// QtTest calls init before each slot and cleanup after it, and runs the slots in the order
// declared here. The quit test relies on that order to come last.
class TestCdNewTable : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void showsTheDefaults();
    void importIntoANewWindowWritesTheWalksRows();
    void defaultNameGoesToTheProgramFolder();
    void existingFileWithoutOverwriteIsKept();
    void currentWindowImportGoesUnderTheSelectedFolder();
    void searchAndDataWindowsAreRefused();
    void closingMidImportFinishesCleanly();
    void currentWindowChoiceGoneFallsBackToANewWindow();
    void overwriteThatDoesNotSucceedKeepsTheOldCatalogue();
    void manyBatchesGrowTheTreeAsTheStoreHoldsIt();
    void foreignNamesAreImportedWithTheirBytes_data();
    void foreignNamesAreImportedWithTheirBytes();
    void longPathsAreElidedAndTheStopButtonStaysPut();
    void checksumBoxRecordsTheContentOfEveryFile_data();
    void checksumBoxRecordsTheContentOfEveryFile();
    // Last: once the application has quit, every later worker runs to its end at once.
    void quittingDuringAnImportLeavesNoWorkerRunning();

private:
    // Clears the recorded boxes so only this import's messages count, then starts the import. It
    // waits up to 20 s for the completion box. BusyFlag must already be down by the time that box
    // shows, so the box cannot come before the import has finished.
    void RunImport(TBoxAnswerer& boxes) {
        boxes.clear();
        dialog_->BitBtn1Click();
        QTRY_VERIFY_WITH_TIMEOUT(boxes.texts().contains(QString::fromUtf8("导入完毕")), 20000);
        QVERIFY(!BusyFlag);
    }
    // Built once per run, because big_ stays set after the first call. It makes 300 folders d<i>,
    // each holding a folder e with five files of sizes 0 to 4. That gives 600 folder rows plus the
    // root, and 1500 file rows: enough work that an import can be stopped part-way.
    void MakeBigFolder() {
        if (!big_.isEmpty()) return;
        big_ = g_env.dir.path() + "/big";
        for (int i = 0; i < 300; ++i) {
            const QString d = big_ + QString("/d%1/e").arg(i);
            QDir().mkpath(d);
            for (int k = 0; k < 5; ++k) Touch(d + QString("/f%1").arg(k), k);
        }
    }
    QString src_;
    QString big_;
    std::unique_ptr<TfrmCdMain> main_;
    // QPointer becomes null once the dialog is deleted. closingMidImportFinishesCleanly waits on
    // exactly that, and cleanup skips closing a dialog that is already gone.
    QPointer<TfrmCdNewTable> dialog_;
};

// The source tree: README and Setup.EXE at the top, Program Files holding a.ini and Sub (with
// b.hpp and c.txt), and an empty folder. A top-level import gives 3 folder rows (root, Program
// Files, empty) and 2 files. Taking subfolders adds Sub and its three files below it.
void TestCdNewTable::initTestCase() {
    src_ = g_env.dir.path() + "/src";
    QDir d;
    QVERIFY(d.mkpath(src_ + "/Program Files/Sub"));
    QVERIFY(d.mkpath(src_ + "/empty"));
    Touch(src_ + "/Setup.EXE", 1536);
    Touch(src_ + "/README", 3);
    Touch(src_ + "/Program Files/a.ini", 10);
    Touch(src_ + "/Program Files/Sub/b.hpp", 0);
    Touch(src_ + "/Program Files/Sub/c.txt", 2000000);
}

// Each test gets a fresh main window with Timer1 stopped, so the timer cannot fire mid-test. The
// dialog is registered as the main window's ImportDialog and starts on the small source tree.
void TestCdNewTable::init() {
    main_ = std::make_unique<TfrmCdMain>();
    main_->Timer1->stop();
    main_->show();
    dialog_ = new TfrmCdNewTable(main_.get());
    main_->ImportDialog = dialog_;
    dialog_->show();
    dialog_->SelectFolder(src_);
}

// Waiting for BusyFlag to drop before destroying the main window means no import from one test
// still runs when the next test starts.
void TestCdNewTable::cleanup() {
    if (dialog_) dialog_->close();
    QTRY_VERIFY(!BusyFlag);
    main_.reset();
}

void TestCdNewTable::showsTheDefaults() {
    QCOMPARE(dialog_->windowTitle(), QString::fromUtf8("导入"));
    QCOMPARE(dialog_->Edit1->text(), QStringLiteral("a"));
    QVERIFY(dialog_->newone->isChecked());
    QVERIFY(!dialog_->currentone->isEnabled()); // no document window yet
    QVERIFY(dialog_->mulu->isChecked());
    QVERIFY(dialog_->chkfugai->isChecked());
    QVERIFY(!dialog_->includesubdir->isChecked());
    QVERIFY(!dialog_->chkclearyuan->isChecked());
    QVERIFY(!dialog_->chkzhiding->isChecked());
    QVERIFY(dialog_->BitBtn1->isEnabled());
    QVERIFY(!dialog_->BitBtn2->isEnabled());
    QStringList ext, ticked;
    for (int i = 0; i < dialog_->clbzhiding->count(); ++i) {
        ext << dialog_->clbzhiding->item(i)->text();
        if (dialog_->clbzhiding->item(i)->checkState() == Qt::Checked) ticked << ext.last();
    }
    // The first four ticked extensions are the same list the core walk gets in
    // importIntoANewWindowWritesTheWalksRows. The rest are offered but unticked.
    QCOMPARE(ext, (QStringList{".exe", ".dcu", ".ini", ".hpp", ".doc", ".xls", ".ppt", ".htm", ".html", ".xml", ".dll",
                               ".rar", ".zip", ".ace"}));
    QCOMPARE(ticked, (QStringList{".exe", ".dcu", ".ini", ".hpp"}));
    QCOMPARE(dialog_->RzFileListBox1->count(), 2); // README, Setup.EXE
}

void TestCdNewTable::importIntoANewWindowWritesTheWalksRows() {
    struct Case {
        const char* file;
        bool subfolders;
        bool filter;
    };
    // Three cases cover the import with subfolders, top level only, and subfolders with the
    // extension filter. Each case goes to its own file.
    for (const Case& c : {Case{"whole.db", true, false}, Case{"top.db", false, false}, Case{"ext.db", true, true}}) {
        TBoxAnswerer boxes(QMessageBox::Ok);
        const QString target = g_env.dir.path() + "/" + c.file;
        dialog_->Edit1->setText(target);
        dialog_->includesubdir->setChecked(c.subfolders);
        dialog_->chkzhiding->setChecked(c.filter);
        RunImport(boxes);

        // The rows the core walk (and so cdvault-cli import) writes for the same choices.
        const QString expectedPath = g_env.dir.path() + "/expected-" + c.file;
        {
            // The block scope closes the expected store before Rows reopens it for reading.
            vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(fromQ(expectedPath));
            vantaro::ImportTarget where;
            where.rootCaption = vantaro::RootCaptionFor(fromQ(src_));
            std::atomic<bool> stop{false};
            // stop is never set, so the walk runs to its end, as the dialog's import does when
            // nobody stops it.
            vantaro::ImportFolderTree(store, {fromQ(src_), c.subfolders, c.filter, {".exe", ".dcu", ".ini", ".hpp"}},
                                      where, stop, nullptr);
        }
        const auto rows = Rows(target);
        QCOMPARE(rows, Rows(expectedPath));

        TfrmCdChild* w = qobject_cast<TfrmCdChild*>(dialog_->Target());
        QVERIFY(w);
        QCOMPARE(w->CataloguePath, target);
        QCOMPARE(w->windowTitle(), QString::fromUtf8(c.file));
        QVERIFY(w->CloseBoxEnabled());
        // The tree grew with one node per root or folder row.
        int nodes = 0;
        // The iterator visits every node at every depth, not only top-level items.
        for (QTreeWidgetItemIterator it(w->panelpi->tvpi); *it; ++it) ++nodes;
        int folders = 0;
        for (const auto& r : rows) folders += r.IsFile() ? 0 : 1;
        QCOMPARE(nodes, folders);
        // Folder rows are numbered from 0. For top.db there are 3 folder rows, so the panel ends
        // with 3 nodes and LastAssocInd 2. With 2 file rows, pb1's maximum is 5 - 1 = 4.
        QCOMPARE(w->panelpi->LastAssocInd, folders - 1);
        QCOMPARE(dialog_->pb1->maximum(), static_cast<int>(rows.size()) - 1);
    }
}

// Edit1 starts as the bare name "a". The import turns it into VANTARO_HOME/a.db and writes that
// full path back into the edit. Once a document window exists, currentone becomes enabled.
void TestCdNewTable::defaultNameGoesToTheProgramFolder() {
    TBoxAnswerer boxes(QMessageBox::Ok);
    RunImport(boxes);
    const QString expected = QString::fromLocal8Bit(qgetenv("VANTARO_HOME")) + "/a.db";
    QCOMPARE(dialog_->Edit1->text(), expected);
    QVERIFY(QFile::exists(expected));
    QCOMPARE(dialog_->Target()->windowTitle(), QStringLiteral("a.db"));
    QVERIFY(dialog_->currentone->isEnabled());
}

// With overwrite off, the existing file is left byte for byte. The refusal shows one box and opens
// no document window.
void TestCdNewTable::existingFileWithoutOverwriteIsKept() {
    const QString target = g_env.dir.path() + "/kept.db";
    Touch(target, 5);
    TBoxAnswerer boxes(QMessageBox::Ok);
    dialog_->Edit1->setText(target);
    dialog_->chkfugai->setChecked(false);
    dialog_->BitBtn1Click();
    QTRY_COMPARE(boxes.texts(), QStringList{QString::fromUtf8("文件已经存在,请直接打开导入就可以了")});
    QCOMPARE(main_->DocumentWindowCount(), 0);
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray(5, 'x'));

    // A folder part that does not exist is not a usable name.
    dialog_->Edit1->setText(g_env.dir.path() + "/no/such/folder/x.db");
    dialog_->BitBtn1Click();
    // Each refused name adds exactly one box, so the count rising to 2 means this name was
    // refused.
    QTRY_COMPARE(boxes.texts().size(), 2);
    QCOMPARE(main_->DocumentWindowCount(), 0);

    // A folder without a file name is not a usable name either: no hidden ".db" is made in it.
    dialog_->Edit1->setText(g_env.dir.path() + "/");
    dialog_->BitBtn1Click();
    QTRY_COMPARE(boxes.texts().size(), 3);
    QCOMPARE(main_->DocumentWindowCount(), 0);
    QVERIFY(!QFile::exists(g_env.dir.path() + "/.db"));
}

// The first import is top-level: root 0, Program Files 1, empty 2, and two files. FindNode(1) is
// therefore the Program Files node, and it becomes the target of the second import.
void TestCdNewTable::currentWindowImportGoesUnderTheSelectedFolder() {
    TBoxAnswerer boxes(QMessageBox::Ok);
    const QString target = g_env.dir.path() + "/current.db";
    dialog_->Edit1->setText(target);
    RunImport(boxes); // root, Program Files, empty, two files
    TfrmCdChild* w = qobject_cast<TfrmCdChild*>(dialog_->Target());
    QTreeWidgetItem* programFiles = w->panelpi->FindNode(1);
    QVERIFY(programFiles);
    w->panelpi->tvpi->setCurrentItem(programFiles);

    dialog_->currentone->setChecked(true);
    dialog_->SelectFolder(src_ + "/Program Files");
    RunImport(boxes);
    auto rows = Rows(target);
    QCOMPARE(rows.size(), size_t(5 + 2)); // Sub and a.ini under folder 1, no root, no row for the folder itself
    // Indices 0 to 2 are taken, so Sub gets 3, with parent 1. a.ini in rows[6] also hangs under
    // folder 1.
    QCOMPARE(rows[5], (CatalogueRow{3, 1, fromQ(src_) + "/Program Files/Sub", "", ""}));
    QCOMPARE(rows[6].PAssocInd, 1);
    QCOMPARE(programFiles->childCount(), 1);

    // Clearing first: a new root numbered above everything used before.
    dialog_->chkclearyuan->setChecked(true);
    RunImport(boxes);
    rows = Rows(target);
    QVERIFY(!rows.empty());
    QCOMPARE(rows[0].SAssocInd, 4);
    QCOMPARE(rows[0].PAssocInd, -1);
    QCOMPARE(w->panelpi->tvpi->topLevelItemCount(), 1);
}

void TestCdNewTable::searchAndDataWindowsAreRefused() {
    // A window is created and its Kind is then overwritten. currentone is enabled and checked by
    // hand, so the import reaches the kind check. The start button must stay usable and nothing
    // may be left busy afterwards.
    for (int kind : {int(dkCatalogueSearch), int(dkData)}) {
        TfrmCdChild* w = main_->CreateDocumentWindow("x");
        w->Kind = kind;
        TBoxAnswerer boxes(QMessageBox::Ok);
        dialog_->SetCurrentOneEnabled(true);
        dialog_->currentone->setChecked(true);
        dialog_->BitBtn1Click();
        QTRY_COMPARE(boxes.texts().size(), 1);
        QVERIFY(boxes.texts()[0].contains(QString::fromUtf8("不可以接受导入数据")));
        QVERIFY(dialog_->BitBtn1->isEnabled());
        QVERIFY(!BusyFlag);
        w->close();
    }
}

void TestCdNewTable::closingMidImportFinishesCleanly() {
    MakeBigFolder();
    TBoxAnswerer boxes(QMessageBox::Ok);
    dialog_->Edit1->setText(g_env.dir.path() + "/big.db");
    dialog_->includesubdir->setChecked(true);
    dialog_->SelectFolder(big_);
    dialog_->BitBtn1Click();
    // QPointer lets the later checks notice if the window itself has been deleted.
    QPointer<TfrmCdChild> w = qobject_cast<TfrmCdChild*>(dialog_->Target());
    // Right after the click, the import is already marked busy. Its target window cannot be closed
    // until the import ends.
    QVERIFY(BusyFlag);
    QVERIFY(!w->CloseBoxEnabled());
    dialog_->close(); // before the count has been handed over: the walk stops at its first look
    QTRY_VERIFY(!dialog_);
    QTRY_VERIFY_WITH_TIMEOUT(!BusyFlag, 20000);
    QTRY_VERIFY(w->CloseBoxEnabled());
    QVERIFY(boxes.texts().isEmpty()); // the gone dialog shows nothing
    // A stop during the count still passes through the import: the root row and nothing else.
    const auto rows = Rows(g_env.dir.path() + "/big.db");
    // The only row is the root: index 0, no parent. The tree matches it, with one top-level node
    // and no children.
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].SAssocInd, 0);
    QCOMPARE(rows[0].PAssocInd, -1);
    QCOMPARE(w->panelpi->tvpi->topLevelItemCount(), 1);
    QCOMPARE(w->panelpi->tvpi->topLevelItem(0)->childCount(), 0);
}

void TestCdNewTable::currentWindowChoiceGoneFallsBackToANewWindow() {
    // The last document window closed while "导入到当前窗口" was chosen: the import must still go somewhere.
    dialog_->SetCurrentOneEnabled(true);
    dialog_->currentone->setChecked(true);
    dialog_->SetCurrentOneEnabled(false);
    QVERIFY(!dialog_->currentone->isEnabled());
    QVERIFY(dialog_->newone->isChecked());
}

// precious.db holds two known rows, written and closed inside the block. Its bytes are kept in
// oldBytes. Both failure paths below must leave it identical to those bytes.
void TestCdNewTable::overwriteThatDoesNotSucceedKeepsTheOldCatalogue() {
    MakeBigFolder();
    const QString target = g_env.dir.path() + "/precious.db";
    {
        auto store = vantaro::TCatalogueStore::Prepare(fromQ(target));
        store.Append({0, -1, "/media/cd 卷标： OLD", "", ""});
        store.Append({1, 0, "/media/cd/keep", "", ""});
    }
    const QByteArray oldBytes = [&] {
        QFile f(target);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The check lists hidden files too, because the leftover name starts with a dot. A file whose
    // name starts with ".cdvault-tmp" left in the folder means a failed import left its working
    // file behind.
    auto onlyTarget = [&] {
        for (const QString& name : QDir(g_env.dir.path()).entryList(QDir::Files | QDir::Hidden))
            if (name.startsWith(".cdvault-tmp")) return false;
        return true;
    };

    // Stopped by the user.
    TBoxAnswerer boxes(QMessageBox::Ok);
    // The import ended saying the file stays as it was, which it does.
    auto keptAsItWas = [&] {
        QVERIFY2(boxes.texts().last().contains(QString::fromUtf8("保持不变")), qPrintable(boxes.texts().last()));
        QTRY_VERIFY(!BusyFlag);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), oldBytes);
        QVERIFY(onlyTarget());
    };
    dialog_->Edit1->setText(target);
    dialog_->includesubdir->setChecked(true);
    dialog_->SelectFolder(big_);
    // Stop is pressed straight after start, so the import is stopped before it can finish.
    dialog_->BitBtn1Click();
    dialog_->BitBtn2Click();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.texts().isEmpty(), 20000);
    keptAsItWas();
    // The QVERIFY and QCOMPARE failures inside keptAsItWas only leave the lambda, so the test has
    // to return here itself.
    if (QTest::currentTestFailed()) return;
    // The window shows what the file holds, not the rows of the stopped import.
    TDocumentWindow* w = dialog_->Target();
    QVERIFY(w);
    // The tree is rebuilt from the old rows: the root caption as stored, and the child shown by
    // its last path part, "keep".
    QCOMPARE(w->panelpi->tvpi->topLevelItem(0)->text(0), QString::fromUtf8("/media/cd 卷标： OLD"));
    QCOMPARE(w->panelpi->tvpi->topLevelItem(0)->child(0)->text(0), QStringLiteral("keep"));

    // A device that fills up part-way.
    boxes.clear();
    // RLIMIT_FSIZE is cut to 48 KiB, so writes past that size fail. SIGXFSZ is ignored so that
    // such a write returns an error instead of ending the process.
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 48 * 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    dialog_->BitBtn1Click();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.texts().isEmpty(), 20000);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY2(!boxes.texts().contains(QString::fromUtf8("导入完毕")), "a failed import reported as done");
    keptAsItWas();
}

// There are 1500 folders, each with a folder x inside, so 3000 folder rows plus the root. That is
// enough rows for the tree to be built in many batches.
void TestCdNewTable::manyBatchesGrowTheTreeAsTheStoreHoldsIt() {
    const QString wide = g_env.dir.path() + "/wide";
    for (int i = 0; i < 1500; ++i) QDir().mkpath(wide + QString("/w%1/x").arg(i));
    TBoxAnswerer boxes(QMessageBox::Ok);
    const QString target = g_env.dir.path() + "/wide.db";
    dialog_->Edit1->setText(target);
    dialog_->includesubdir->setChecked(true);
    dialog_->SelectFolder(wide);
    RunImport(boxes);
    // Every folder row has its node, under the node of its parent, in row order.
    TDocumentWindow* w = dialog_->Target();
    std::vector<std::pair<int32_t, int32_t>> fromTree, fromStore;
    for (QTreeWidgetItemIterator it(w->panelpi->tvpi); *it; ++it) {
        QTreeWidgetItem* parent = (*it)->parent();
        // NodeData of a node must equal its row's SAssocInd. Parentless nodes pair with -1, as
        // root rows do.
        fromTree.emplace_back(TCataloguePanel::NodeData(*it), parent ? TCataloguePanel::NodeData(parent) : -1);
    }
    for (const auto& r : Rows(target))
        if (!r.IsFile()) fromStore.emplace_back(r.SAssocInd, r.PAssocInd);
    QCOMPARE(fromStore.size(), size_t(1 + 3000));
    QCOMPARE(fromTree, fromStore); // depth-first rows are tree order
}

// Each row names the chosen folder and the folder inside it by their raw bytes.
void TestCdNewTable::foreignNamesAreImportedWithTheirBytes_data() {
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("inner");
    // GBK 光盘 and 软件 decode to the same four replacement characters.
    QTest::newRow("GBK") << QByteArray("\xb9\xe2\xc5\xcc") << QByteArray("caf\xe9");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << QByteArray("\xc8\xed\xbc\xfe");
}

void TestCdNewTable::foreignNamesAreImportedWithTheirBytes() {
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, inner);
    // A separate base per data row keeps the rows' folders apart. mkdir then returns 0 only
    // because none of them exists yet.
    const std::string base = fromQ(g_env.dir.path()) + "/odd-" + QTest::currentDataTag();
    const std::string chosen = base + "/" + folder.toStdString();
    // A sibling whose name is shown the same way must not be taken for the chosen folder.
    const std::string decoy = base + "/" + (folder.startsWith("caf") ? "caf\xe8" : "\xc8\xed\xbc\xfe");
    for (const std::string& d : {base, chosen, chosen + "/" + inner.toStdString(), decoy})
        QCOMPARE(::mkdir(d.c_str(), 0755), 0);
    TouchBytes(decoy + "/decoy.exe", 1);
    TouchBytes(chosen + "/" + inner.toStdString() + "/deep\xff.ini", 7);
    const std::vector<std::string> files{"Setup\xb9\xe2.EXE", "caf\xe9.txt", "plain.doc"};
    for (const std::string& f : files) TouchBytes(chosen + "/" + f, 10);

    // Chosen in the folder tree as the user does it: open the parent, click the folder.
    dialog_->SelectFolder(toQ(base));
    TFolderTree* tree = dialog_->RzDirectoryTree1;
    tree->currentItem()->setExpanded(true);
    // The child is looked up by its bytes, not by its shown text, which the decoy shares.
    QTreeWidgetItem* node = TFolderTree::ChildNamed(tree->currentItem(), folder.toStdString());
    QVERIFY(node);
    QCOMPARE(node->text(0), ShownText(folder.toStdString()));
    tree->setCurrentItem(node);
    QCOMPARE(fromQ(dialog_->CurrentFolder()), chosen);
    // The three files in `chosen` are listed. deep\xff.ini sits in the inner folder and is not.
    QCOMPARE(dialog_->RzFileListBox1->count(), int(files.size()));

    // The target is named in the save dialog, in a folder whose name is not UTF-8 either.
    TModalScript save;
    // The script answers the modal file chooser opened by Button1Click. It picks the decoy folder
    // and types a name, and Done confirms the script ran. The dialog adds ".db" to that name.
    save.Then<TFileChooser>([&](TFileChooser* d) {
        QVERIFY(OpenInTree(d->folders, toQ(decoy)));
        d->fileName->setText(QStringLiteral("目标"));
        d->accept();
    });
    save.Start();
    dialog_->Button1Click();
    QVERIFY(save.Done());
    const QString target = dialog_->Edit1->text();
    QCOMPARE(fromQ(target), decoy + "/目标.db");

    // Folder mode: the rows of the core walk over the same bytes.
    TBoxAnswerer boxes(QMessageBox::Ok);
    dialog_->includesubdir->setChecked(true);
    RunImport(boxes);
    const QString expectedPath = g_env.dir.path() + "/odd-" + QTest::currentDataTag() + ".expected";
    {
        vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(fromQ(expectedPath));
        vantaro::ImportTarget where;
        where.rootCaption = vantaro::RootCaptionFor(chosen);
        std::atomic<bool> stop{false};
        vantaro::ImportFolderTree(store, {chosen, true, false, {}}, where, stop, nullptr);
    }
    const auto rows = Rows(target);
    QCOMPARE(rows.size(), size_t(1 + 1 + 1 + files.size())); // root, inner folder, its file, the files
    QCOMPARE(rows, Rows(expectedPath));

    // File mode: each selected name as its bytes.
    dialog_->wenjian->setChecked(true);
    for (int i = 0; i < dialog_->RzFileListBox1->count(); ++i) dialog_->RzFileListBox1->item(i)->setSelected(true);
    const QString files2 = g_env.dir.path() + "/odd-" + QTest::currentDataTag() + "-files.db";
    dialog_->Edit1->setText(files2);
    RunImport(boxes);
    std::vector<std::string> paths;
    for (const auto& r : Rows(files2))
        if (r.IsFile()) paths.push_back(r.WholePath);
    std::vector<std::string> expected;
    for (const std::string& f : files) expected.push_back(chosen + "/" + f);
    QCOMPARE(paths, expected);
}

namespace {

// Lists this process's threads through /proc/self/task, keeping those whose comm is TCountThread
// or TImportThread. A thread that exits between the listing and the open has no comm left, so it
// is skipped.
QStringList WorkerThreadsRunning() {
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly)) continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name == QLatin1String("TCountThread") || name == QLatin1String("TImportThread")) names << name;
    }
    return names;
}

} // namespace

// SetProgressRange and Advance show a path far wider than the dialog. Neither the dialog's size
// nor the stop button's geometry may change. The label must shorten the path in the middle,
// keeping its start and the file name, with an ellipsis between them.
void TestCdNewTable::longPathsAreElidedAndTheStopButtonStaysPut() {
    QVERIFY(QTest::qWaitForWindowExposed(dialog_));
    const QSize size = dialog_->size();
    const QRect stop = dialog_->BitBtn2->geometry();
    QString path = QStringLiteral("/media/cdrom");
    for (int i = 0; i < 60; ++i) path += QStringLiteral("/a rather long folder name %1").arg(i);
    path += QStringLiteral("/last file.txt");
    dialog_->SetProgressRange(10);
    dialog_->Advance(1, path);
    // Lets the layout settle before the geometry is compared.
    QApplication::processEvents();
    QCOMPARE(dialog_->size(), size);
    QCOMPARE(dialog_->BitBtn2->geometry(), stop);
    auto* shown = dialog_->findChild<QLabel*>(QStringLiteral("showinfo"));
    QVERIFY(shown);
    const QString text = shown->text();
    QVERIFY2(text.startsWith(QStringLiteral("/media/cdrom/")) && text.endsWith(QStringLiteral("last file.txt")) &&
                 text.contains(QChar(0x2026)),
             qPrintable(text));
    QVERIFY(shown->fontMetrics().horizontalAdvance(text) <= shown->contentsRect().width());
}

void TestCdNewTable::quittingDuringAnImportLeavesNoWorkerRunning() {
    MakeBigFolder();
    TBoxAnswerer boxes(QMessageBox::Ok);
    dialog_->Edit1->setText(g_env.dir.path() + "/quit.db");
    dialog_->includesubdir->setChecked(true);
    dialog_->SelectFolder(big_);
    dialog_->BitBtn1Click();
    // The queued quit runs as soon as exec starts its loop, while the import begun just before is
    // still working. exec returns once the application has quit.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    // A worker waited for has ended its work but may still be leaving the system's thread list
    // for a moment; one that runs on needs about ten times as long to walk the big folder.
    const auto noneLeft = [] { return QTest::qWaitFor([] { return WorkerThreadsRunning().isEmpty(); }, 20); };
    QVERIFY2(noneLeft(), qPrintable(WorkerThreadsRunning().join(' ')));
    // The count's end, handed over after the quit, starts no thread that runs on.
    QCoreApplication::processEvents();
    QVERIFY2(noneLeft(), qPrintable(WorkerThreadsRunning().join(' ')));
}

void TestCdNewTable::checksumBoxRecordsTheContentOfEveryFile_data() {
    QTest::addColumn<bool>("hash");
    QTest::addColumn<bool>("fileMode");
    QTest::newRow("folder") << true << false;
    QTest::newRow("chosen files") << true << true;
    QTest::newRow("box unticked") << false << false;
}

// chkhash starts unticked. Each data row sets the box and the mode, and writes to a target named
// after both.
void TestCdNewTable::checksumBoxRecordsTheContentOfEveryFile() {
    QFETCH(bool, hash);
    QFETCH(bool, fileMode);
    QVERIFY(!dialog_->chkhash->isChecked());
    TBoxAnswerer boxes(QMessageBox::Ok);
    const QString target = g_env.dir.path() + QStringLiteral("/hash-%1-%2.db").arg(hash).arg(fileMode);
    dialog_->Edit1->setText(target);
    dialog_->includesubdir->setChecked(true);
    dialog_->chkhash->setChecked(hash);
    if (fileMode) {
        dialog_->wenjian->setChecked(true);
        for (int i = 0; i < dialog_->RzFileListBox1->count(); ++i) dialog_->RzFileListBox1->item(i)->setSelected(true);
    }
    RunImport(boxes);
    QCOMPARE(boxes.texts(), QStringList{QString::fromUtf8("导入完毕")});
    // After the import ends, the progress label shows its plain caption again.
    QCOMPARE(dialog_->progressLabel->text(), QString::fromUtf8("进度："));

    const vantaro::TCatalogueStore store =
        vantaro::TCatalogueStore::Open(fromQ(target), vantaro::TCatalogueStore::Access::ReadOnly);
    QCOMPARE(vantaro::SideTablesOf(store).hashes, hash);
    int files = 0;
    std::string problem;
    vantaro::ScanWithSideRows(store, [&](const CatalogueRow& row, const vantaro::TSideRow& side) {
        if (!row.IsFile()) return true;
        ++files;
        // QCOMPARE and QVERIFY return from the function they sit in, which must return void. They
        // are therefore wrapped in a lambda called at once, and the scan callback can still return
        // true.
        [&] {
            QCOMPARE(side.hasHash, hash);
            if (!hash) return;
            // The checksum of the bytes on disc, as verify will read them again.
            std::atomic<bool> stop{false};
            std::atomic<std::int64_t> bytes{0};
            vantaro::THashJob job;
            job.path = row.WholePath;
            job.size = QFileInfo(toQ(row.WholePath)).size();
            // Each file is hashed again from disc and checked against the checksum and size stored
            // in its side row.
            const vantaro::THashResult read = vantaro::HashFile(job, stop, bytes);
            QCOMPARE(read.outcome, vantaro::THashResult::Hashed);
            QVERIFY(read.hash == side.hash);
            QCOMPARE(side.hashSize, job.size);
        }();
        return true;
    }, problem);
    QVERIFY(problem.empty());
    // In folder mode with subfolders there are 5 files. In file mode only README and Setup.EXE
    // from the root's list are chosen, so there are 2.
    QCOMPARE(files, fileMode ? 2 : 5);
}

// QTEST_MAIN creates the QApplication and runs the slots in declaration order.
QTEST_MAIN(TestCdNewTable)
#include "tst_cdnewtable.moc"
