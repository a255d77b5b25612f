// Catalogue batch search dialog: searches into new and same windows, result rows, messages,
// close box during a search, list of result windows, collection.
#include "gui/app/cdchild.h"
#include "gui/app/cdmain.h"
#include "app/tempenv.h"
#include "gui/catalogue/batchfind.h"
#include "core/catalogue/cataloguestore.h"
#include "gui/common/searchpanel.h"
#include "gui/common/appstate.h"
#include "gui/common/historyaccess.h"
#include "gui/common/qtext.h"
#include "gui/common/quorinlistview.h"
#include "core/common/encoding.h"
#include "core/common/history.h"
#include "../boxanswerer.h"
#include "../catalogueimport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

// A file-scope static, so it is built before the test runner starts and lives until after the last
// test has ended.
static TTempEnvironment g_env;

// QtTest runs each private slot as one test, with init() before it and cleanup() after it, and
// feeds each "_data" slot's rows to the test of the same name.
class TestBatchFind : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showingSetsTheDefaults();
    void searchIntoNewWindowListsTheHits();
    void emptyListGivesTheMessageAndNoWindow();
    void sameWindowAppendsOrClears();
    void closingResultWindowOrDialogKeepsListsInStep();
    void addingSkipsListedPathsAndClosesTheCatalogueWindow();
    void folderCollectionListsSubfoldersFirst();
    void openCommandOpensTheHitsCatalogue();
    void clearedSizeBoxCountsAsZero();
    void hitsInManyBatchesAreTheStoresRows();
    void stopEndsTheSearchEarlyAndBusyEndsWithTheWorker();
    void busyHoldsWhileAnyWorkRuns();
    void foreignFolderIsCollectedSearchedAndReported_data();
    void foreignFolderIsCollectedSearchedAndReported();
    void dupesShowTheGroupsLargestFirst();
    void dateRangeFindsFilesByTheirTimes_data();
    void dateRangeFindsFilesByTheirTimes();
    void dupesByContentGroupEqualBytesWhateverTheirNames();

private:
    // The four rows that later tests count on are a volume root, a folder SETUP, a 7000-byte
    // readme.txt under SETUP and a 200000-byte Setup.EXE at the mount. So the default range
    // 7000..200000 hits both files, a search for "setup" hits SETUP and Setup.EXE but not
    // readme.txt, and a search with no test on lists all four.
    QString MakeCatalogue(const QString& name, const QString& mount) {
        const QString path = QDir(tmp_->path()).filePath(name);
        auto store = vantaro::TCatalogueStore::Prepare(fromQ(path));
        const std::string m = fromQ(mount);
        store.Append({0, -1, m + " 卷标： DISC", "", ""});
        store.Append({1, 0, m + "/SETUP", "", ""});
        store.Append({-1, 1, m + "/SETUP/readme.txt", "7000字节", "7000"});
        store.Append({-1, 0, m + "/Setup.EXE", "195.31KB  (200000字节)", "200000"});
        store.Close();
        return path;
    }
    // Runs a search with the dialog's current settings and waits for its end.
    void RunSearch() {
        // The spy is made before the click because searchFinished may already have been emitted
        // inside click(). That is why count() is checked first: wait() alone would time out on a
        // signal already sent.
        QSignalSpy finished(dialog_.data(), &TfrmbatchFind::searchFinished);
        dialog_->BitBtn1->click();
        QVERIFY(finished.count() == 1 || finished.wait(10000));
    }
    // Columns 0 to 3, which the tests read as catalogue, name, folder and size text.
    static QStringList RowTexts(TQuorinListView* list, int row) {
        QStringList texts;
        for (int k = 0; k < 4; ++k) texts << list->SubItem(row, k);
        return texts;
    }

    // A root row plus files file1.dat to file(rows-1).dat, the size of each equal to its number,
    // so the catalogue holds exactly `rows` rows. For example, 40000 gives 1 root and 39999 files.
    QString MakeLarge(const QString& name, int rows) {
        const QString path = QDir(tmp_->path()).filePath(name);
        auto store = vantaro::TCatalogueStore::Prepare(fromQ(path));
        store.Append({0, -1, "/l 卷标： L", "", ""});
        for (int i = 1; i < rows; ++i)
            store.Append({-1, 0, "/l/file" + std::to_string(i) + ".dat", std::to_string(i) + "字节", std::to_string(i)});
        store.Close();
        return path;
    }

    // A folder of files (name, content, local day "yyyy-MM-dd" of its time) imported, with
    // checksums when asked, into a catalogue of the same name.
    struct DiscFile {
        const char* name;
        QByteArray bytes;
        const char* day;
    };
    // Each file gets its bytes, then its access and modification times set to noon local time on
    // its day, and then the whole folder is imported.
    QString ImportDisc(const QString& name, const std::vector<DiscFile>& files, bool hash) {
        const QString folder = QDir(tmp_->path()).filePath(name);
        QDir().mkpath(folder);
        for (const auto& f : files) {
            const QString path = folder + "/" + f.name;
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(f.bytes);
            file.close();
            // The day is parsed as ISO "yyyy-MM-dd", so "2021-03-04" gives year 2021, month 3, day
            // 4.
            const QDate day = QDate::fromString(QString::fromLatin1(f.day), Qt::ISODate);
            std::tm tm{};
            tm.tm_year = day.year() - 1900;
            tm.tm_mon = day.month() - 1;
            tm.tm_mday = day.day();
            // Noon keeps the time well inside its local day, so a one-hour daylight-saving shift
            // cannot move a file to the next or the previous day.
            tm.tm_hour = 12;
            // A negative tm_isdst lets mktime work out itself whether daylight saving applies on
            // that date.
            tm.tm_isdst = -1;
            // utimensat takes the access time first and the modification time second; both are set
            // to the same moment.
            const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
            ::utimensat(AT_FDCWD, PathBytes(path).constData(), times, 0);
        }
        const QString path = folder + ".db";
        // Only the folder's own files are imported; checksums are made only when `hash` is set,
        // which the content-duplicate test relies on.
        ImportIntoNewCatalogue(path, folder, "/ 卷标： " + fromQ(name), {.subfolders = false, .hash = hash});
        return path;
    }
    // Column 1 holds the file name.
    static QStringList Names(TQuorinListView* list) {
        QStringList names;
        for (int i = 0; i < list->RowCount(); ++i) names << list->SubItem(i, 1);
        return names;
    }
    // The walk meets files in the file system's order.
    static QStringList SortedNames(TQuorinListView* list) {
        QStringList names = Names(list);
        names.sort();
        return names;
    }

    // The main window owns the dialog as its parent, so resetting main_ also deletes the dialog.
    std::unique_ptr<TfrmCdMain> main_;
    // A QPointer becomes null once the dialog is destroyed, which is what the closing test waits
    // for.
    QPointer<TfrmbatchFind> dialog_;
    // A new temporary folder per test, so catalogues from one test never appear in another.
    std::unique_ptr<QTemporaryDir> tmp_;
};

// Every test starts from a new main window and a new batch dialog that is registered as the main
// window's search dialog.
void TestBatchFind::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    main_ = std::make_unique<TfrmCdMain>();
    main_->Timer1->stop();
    main_->show();
    dialog_ = new TfrmbatchFind(main_.get());
    // The closing test checks that this link is cleared when the dialog closes.
    main_->CatalogueSearchDialog = dialog_;
    dialog_->show();
    // Waiting until the dialog is on screen before any test clicks its buttons.
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.data()));
}

// The dialog may already be gone when a test has closed it, hence the null check; the windows go
// before the folder their catalogues live in.
void TestBatchFind::cleanup() {
    if (dialog_) dialog_->close();
    main_.reset();
    tmp_.reset();
    // QTRY polls because a worker thread may clear the flag a little after the dialog has reported
    // its end.
    QTRY_VERIFY(!BusyFlag); // every hold ends with its worker
}

void TestBatchFind::showingSetsTheDefaults() {
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("光盘批量搜索"));
    // These defaults are exactly the sizes of readme.txt and Setup.EXE in MakeCatalogue.
    QCOMPARE(dialog_->SpinEdit1->value(), 7000);
    QCOMPARE(dialog_->SpinEdit2->value(), 200000);
    QCOMPARE(dialog_->SpinEdit1->maximum(), 2000000000);
    QVERIFY(!dialog_->chkfoundfile->isChecked());
    QVERIFY(!dialog_->chkfoundsize->isChecked());
    QVERIFY(dialog_->rbshowincur->isChecked());
    QVERIFY(!dialog_->chkchearoriginal->isChecked());
    QVERIFY(dialog_->BitBtn1->isEnabled());
    QVERIFY(!dialog_->BitBtn2->isEnabled());
}

void TestBatchFind::searchIntoNewWindowListsTheHits() {
    const QString disc = MakeCatalogue(QStringLiteral("Disc1.db"), QStringLiteral("/media/cd"));
    dialog_->AddCatalogue(disc);
    dialog_->rbnewevery->setChecked(true);
    dialog_->chkfoundfile->setChecked(true);
    // Spaces and mixed case are given on purpose; the history check below finds the text trimmed
    // and lower-cased.
    dialog_->cbsearchfilename->setEditText(QStringLiteral("  SetUp "));

    QSignalSpy finished(dialog_.data(), &TfrmbatchFind::searchFinished);
    dialog_->BitBtn1->click();
    // While the search writes into it, the window cannot be closed and start is off.
    TfrmCdChild* window = qobject_cast<TfrmCdChild*>(dialog_->CurrentResultWindow());
    QVERIFY(window);
    QCOMPARE(window->Kind, int(dkCatalogueSearch));
    QVERIFY(!window->CloseBoxEnabled());
    // close() returns false: the window refuses to close while the search is writing into it.
    QVERIFY(!window->close());
    QVERIFY(!dialog_->BitBtn1->isEnabled());
    QVERIFY(dialog_->BitBtn2->isEnabled());
    QVERIFY(BusyFlag);
    QVERIFY(finished.wait(10000));

    QVERIFY(window->CloseBoxEnabled());
    QVERIFY(dialog_->BitBtn1->isEnabled());
    QVERIFY(!dialog_->BitBtn2->isEnabled());
    QTRY_VERIFY(!BusyFlag); // once the worker has ended
    QVERIFY(window->windowTitle().endsWith(QStringLiteral(" 开始查找")));
    QCOMPARE(dialog_->lbsearchchild->count(), 1);
    QCOMPARE(dialog_->lbsearchchild->item(0)->text(), window->windowTitle());

    TQuorinListView* list = window->panelSearch->elvsearch;
    QCOMPARE(list->ColumnCount(), 5);
    QCOMPARE(list->ColumnCaption(3), QStringLiteral("文件或目录所在路径"));
    QCOMPARE(list->RowCount(), 2); // the folder and Setup.EXE; not readme.txt inside the folder
    // In search results the catalogue and file names are shown lower-cased: "Disc1.db" becomes
    // "disc1.db" and "SETUP" becomes "setup". The folder row has no folder or size text.
    QCOMPARE(RowTexts(list, 0), (QStringList{"disc1.db", "setup", "", ""}));
    QCOMPARE(RowTexts(list, 1), (QStringList{"disc1.db", "setup.exe", "/media/cd", "195.31KB  (200000字节)"}));
    QVERIFY(!list->Caption(1).isEmpty());
    // Image index 0 marks the folder row and index 2 the file row.
    QCOMPARE(list->Row(0).imageIndex, 0);
    QCOMPARE(list->Row(1).imageIndex, 2);

    // The hint of the selected line is its catalogue path.
    list->SetRowSelected(1, true);
    // The click handler is called directly; it sets the list's hint from the selected row.
    window->panelSearch->elvsearchClick();
    QCOMPARE(list->toolTip(), disc);
    list->clearSelection();
    window->panelSearch->elvsearchClick();
    QVERIFY(list->toolTip().isEmpty());

    // The text is remembered, lower-cased, and offered in the list.
    QVERIFY(History());
    // Exactly one entry, "setup", from the input "  SetUp ".
    QVERIFY(History()->CatalogueSearchTexts() == std::vector<std::string>{"setup"});
    QVERIFY(dialog_->cbsearchfilename->findText(QStringLiteral("SetUp")) >= 0);
}

void TestBatchFind::emptyListGivesTheMessageAndNoWindow() {
    QString text, caption;
    // The zero-delay timer is queued before the click. The message box's own event loop runs it,
    // so it reads and accepts the box while click() is still blocked in that box.
    QTimer::singleShot(0, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            caption = box->windowTitle();
            box->accept();
        }
    });
    dialog_->BitBtn1->click();
    QCOMPARE(text, QStringLiteral("没有搜索对象,无法为您服务"));
    QCOMPARE(caption, QStringLiteral("呵呵"));
    // No result window was made for an empty list.
    QCOMPARE(main_->DocumentWindowCount(), 0);
    QVERIFY(dialog_->BitBtn1->isEnabled());
}

void TestBatchFind::sameWindowAppendsOrClears() {
    dialog_->AddCatalogue(MakeCatalogue(QStringLiteral("a.db"), QStringLiteral("/a")));
    dialog_->chkfoundsize->setChecked(true); // readme.txt and Setup.EXE
    RunSearch();
    // Index 0 is always the newest result window.
    TfrmCdChild* first = qobject_cast<TfrmCdChild*>(dialog_->ResultWindowAt(0));
    QVERIFY(first);
    QCOMPARE(first->panelSearch->elvsearch->RowCount(), 2);

    // Reversed bounds give the same hits, appended below the old ones.
    dialog_->SpinEdit1->setValue(200000);
    dialog_->SpinEdit2->setValue(7000);
    RunSearch();
    QCOMPARE(main_->DocumentWindowCount(), 1);
    QCOMPARE(first->panelSearch->elvsearch->RowCount(), 4);

    // With clearing on, the old rows go first, leaving only the 2 new ones.
    dialog_->chkchearoriginal->setChecked(true);
    RunSearch();
    QCOMPARE(first->panelSearch->elvsearch->RowCount(), 2);

    // New-window mode: the newer window is listed on top and selected.
    dialog_->rbnewevery->setChecked(true);
    RunSearch();
    QCOMPARE(main_->DocumentWindowCount(), 2);
    QCOMPARE(dialog_->lbsearchchild->count(), 2);
    QCOMPARE(dialog_->lbsearchchild->currentRow(), 0);
    // The older window has moved down to index 1.
    QVERIFY(dialog_->ResultWindowAt(1) == first);
}

void TestBatchFind::closingResultWindowOrDialogKeepsListsInStep() {
    dialog_->AddCatalogue(MakeCatalogue(QStringLiteral("a.db"), QStringLiteral("/a")));
    dialog_->rbnewevery->setChecked(true);
    // Two searches in new-window mode give two windows, the newer one at index 0.
    RunSearch();
    RunSearch();
    QPointer<TfrmCdChild> older = qobject_cast<TfrmCdChild*>(dialog_->ResultWindowAt(1));
    QPointer<TfrmCdChild> newer = qobject_cast<TfrmCdChild*>(dialog_->ResultWindowAt(0));
    QVERIFY(older && newer);
    QVERIFY(older->CatalogueSearchOwner == dialog_);

    // Activating a result window selects its line.
    older->FormActivate();
    QCOMPARE(dialog_->lbsearchchild->currentRow(), 1);

    // The search has ended, so the close is allowed, and the dialog's list drops to one line.
    QVERIFY(older->close());
    QCOMPARE(dialog_->lbsearchchild->count(), 1);
    QVERIFY(dialog_->ResultWindowAt(0) == newer);

    // Closing the dialog leaves the window open with its hits and without its link.
    dialog_->close();
    // QTRY because the dialog is destroyed some time after close(), not during it.
    QTRY_VERIFY(!dialog_);
    QVERIFY(newer);
    QVERIFY(!newer->CatalogueSearchOwner);
    // With no test on, every one of the catalogue's 4 rows is a hit.
    QCOMPARE(newer->panelSearch->elvsearch->RowCount(), 4);
    QVERIFY(!main_->CatalogueSearchDialog);
}

void TestBatchFind::addingSkipsListedPathsAndClosesTheCatalogueWindow() {
    const QString disc = MakeCatalogue(QStringLiteral("open.db"), QStringLiteral("/o"));
    main_->OpenCatalogueDocument(disc);
    QCOMPARE(main_->DocumentWindowCount(), 1);
    // The same file is named twice. The second spelling becomes "<tmp>//open.db" once "./" is
    // replaced by "/", yet only one line is listed.
    dialog_->CollectByFiles({disc, QDir(tmp_->path()).filePath(QStringLiteral("./open.db")).replace("./", "/")});
    // Collection runs apart from the caller, so the test polls until it ends.
    QTRY_VERIFY(!dialog_->Collecting());
    QCOMPARE(dialog_->lbbatchfile->count(), 1);
    QCOMPARE(dialog_->lbbatchfile->item(0)->checkState(), Qt::Checked);
    QCOMPARE(dialog_->lbbatchfile->currentRow(), 0);
    // Adding the catalogue closes its own open document window, possibly a little later, hence
    // QTRY.
    QTRY_COMPARE(main_->DocumentWindowCount(), 0);
}

void TestBatchFind::folderCollectionListsSubfoldersFirst() {
    QDir root(tmp_->path());
    root.mkpath(QStringLiteral("pick/Sub"));
    MakeCatalogue(QStringLiteral("pick/a.db"), QStringLiteral("/a"));
    MakeCatalogue(QStringLiteral("pick/Sub/b.db"), QStringLiteral("/b"));
    // A file that is not a catalogue, which the collection leaves out.
    QFile(root.filePath(QStringLiteral("pick/zz.txt"))).open(QIODevice::WriteOnly);
    dialog_->CollectFolder(root.filePath(QStringLiteral("pick")));
    QTRY_VERIFY(!dialog_->Collecting());
    // Catalogues in the subfolder come before those in the folder itself: Sub/b.db first, then
    // a.db.
    QCOMPARE(dialog_->lbbatchfile->count(), 2);
    QCOMPARE(dialog_->lbbatchfile->item(0)->text(), root.filePath(QStringLiteral("pick/Sub/b.db")));
    QCOMPARE(dialog_->lbbatchfile->item(1)->text(), root.filePath(QStringLiteral("pick/a.db")));
    QVERIFY(dialog_->Label4->text().startsWith(QStringLiteral("收集要找的对象： ")));
    QVERIFY(!BusyFlag);
}

void TestBatchFind::openCommandOpensTheHitsCatalogue() {
    const QString disc = MakeCatalogue(QStringLiteral("hit.db"), QStringLiteral("/h"));
    dialog_->AddCatalogue(disc);
    RunSearch();
    TfrmCdChild* results = qobject_cast<TfrmCdChild*>(dialog_->ResultWindowAt(0));
    QVERIFY(results);
    TQuorinListView* list = results->panelSearch->elvsearch;
    QCOMPARE(list->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(results->panelSearch->MnuOpenThisSearchDiscFile->text(), QStringLiteral("打开本光盘文件"));

    // Without a selected line the command does nothing.
    list->clearSelection();
    results->panelSearch->MnuOpenThisSearchDiscFile->trigger();
    // Still only the result window: nothing opened.
    QCOMPARE(main_->DocumentWindowCount(), 1);

    // With no test on, all 4 rows are hits, and row 3 is Setup.EXE.
    list->SetRowSelected(3, true);
    results->panelSearch->MnuOpenThisSearchDiscFile->trigger();
    QCOMPARE(main_->DocumentWindowCount(), 2);
    // True only if a window for that catalogue is open.
    QVERIFY(main_->ActivateCatalogueWindow(disc));
}

void TestBatchFind::clearedSizeBoxCountsAsZero() {
    dialog_->AddCatalogue(MakeCatalogue(QStringLiteral("z.db"), QStringLiteral("/z")));
    dialog_->chkfoundsize->setChecked(true);
    dialog_->SpinEdit1->setValue(200000);
    dialog_->SpinEdit2->setValue(7000);
    dialog_->SpinEdit1->findChild<QLineEdit*>()->clear(); // the box keeps 200000 as its value
    // A click on the start button takes the focus first; Qt's spin box would put 200000 back.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(dialog_->SpinEdit1, &focusOut);
    // After focus leaves the box, the empty text reads as 0, so the range becomes 0..7000.
    QCOMPARE(dialog_->SpinEdit1->value(), 0);
    RunSearch();
    TQuorinListView* list = dialog_->ResultWindowAt(0)->panelSearch->elvsearch;
    QCOMPARE(list->RowCount(), 1); // 0 to 7000: readme.txt, not Setup.EXE
    QCOMPARE(list->SubItem(0, 1), QStringLiteral("readme.txt"));
}

void TestBatchFind::hitsInManyBatchesAreTheStoresRows() {
    const QString big = MakeLarge(QStringLiteral("large.db"), 40000);
    dialog_->AddCatalogue(big);
    // 40000 rows make the hits arrive in many batches, and each stored row must appear.
    RunSearch(); // no test switched on: every row is a hit
    TQuorinListView* list = dialog_->ResultWindowAt(0)->panelSearch->elvsearch;
    std::vector<std::string> stored;
    // The callback collects every stored whole path in scan order.
    vantaro::TCatalogueStore::Open(fromQ(big)).Scan([&](const vantaro::CatalogueRow& row) {
        stored.push_back(row.WholePath);
        return true;
    });
    QCOMPARE(list->RowCount(), static_cast<int>(stored.size()));
    // Row 0, the volume root, is left out. For every other row, folder + "/" + name must give back
    // the stored path: "/l" + "/" + "file1.dat" is "/l/file1.dat".
    for (int i = 1; i < list->RowCount(); ++i)
        QCOMPARE(list->SubItem(i, 2) + QLatin1Char('/') + list->SubItem(i, 1), toQ(stored[static_cast<size_t>(i)]));
}

void TestBatchFind::stopEndsTheSearchEarlyAndBusyEndsWithTheWorker() {
    // 8 catalogues of 20000 rows is 160000 rows, far more than a search can get through before the
    // stop below arrives.
    for (int i = 0; i < 8; ++i) dialog_->AddCatalogue(MakeLarge(QStringLiteral("s%1.db").arg(i), 20000));
    QSignalSpy finished(dialog_.data(), &TfrmbatchFind::searchFinished);
    dialog_->BitBtn1->click();
    // The flag is already set when click() returns.
    QVERIFY(BusyFlag);
    dialog_->BitBtn2->click();
    QVERIFY(finished.count() == 1 || finished.wait(20000));
    TQuorinListView* list = dialog_->ResultWindowAt(0)->panelSearch->elvsearch;
    // Fewer than all 160000 rows shows that the search ended early.
    QVERIFY2(list->RowCount() < 8 * 20000, "the stop was not heard");
    QVERIFY(dialog_->BitBtn1->isEnabled());
    QVERIFY(!dialog_->BitBtn2->isEnabled());
    QTRY_VERIFY(!BusyFlag);
}

void TestBatchFind::busyHoldsWhileAnyWorkRuns() {
    // A collection that ends while a search still runs must not clear the flag under it.
    for (int i = 0; i < 6; ++i) dialog_->AddCatalogue(MakeLarge(QStringLiteral("b%1.db").arg(i), 20000));
    QSignalSpy finished(dialog_.data(), &TfrmbatchFind::searchFinished);
    dialog_->BitBtn1->click();
    // A folder that does not exist, so this collection ends almost at once while the search is
    // still running.
    dialog_->CollectFolder(QDir(tmp_->path()).filePath(QStringLiteral("nothing-here")));
    QTRY_VERIFY(!dialog_->Collecting());
    // Either the search has already finished, or the flag is still set: the end of the collection
    // did not clear it.
    QVERIFY(finished.count() == 1 || BusyFlag);
    QVERIFY(finished.count() == 1 || finished.wait(20000));
    QTRY_VERIFY(!BusyFlag);
}

// Folder and file names as raw bytes that are not valid UTF-8, one row per encoding.
void TestBatchFind::foreignFolderIsCollectedSearchedAndReported_data() {
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("GBK") << QByteArray("\xb9\xe2\xc5\xcc") << QByteArray("\xc8\xed\xbc\xfe.db");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << QByteArray("d\xe9j\xe0.db");
}

void TestBatchFind::foreignFolderIsCollectedSearchedAndReported() {
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, file);
    // The folder is made with its raw bytes through std::string, so its name keeps exactly those
    // bytes.
    const std::string dir = fromQ(tmp_->path()) + "/" + folder.toStdString();
    QCOMPARE(::mkdir(dir.c_str(), 0755), 0);
    const std::string good = dir + "/" + file.toStdString();
    const std::string bad = dir + "/" + folder.toStdString() + "-bad.db";
    // MakeCatalogue takes a name relative to the temporary folder, so the folder path and its
    // slash are cut from the front.
    MakeCatalogue(toQ(good.substr(fromQ(tmp_->path()).size() + 1)), QStringLiteral("/media/cd"));
    {
        QFile junk(tmp_->path() + QStringLiteral("/junk"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'j'));
    }
    QCOMPARE(::rename(fromQ(tmp_->path() + QStringLiteral("/junk")).c_str(), bad.c_str()), 0);

    dialog_->CollectFolder(toQ(dir));
    QTRY_VERIFY(!dialog_->Collecting());
    // Both .db files are listed, the readable one and the junk one.
    QCOMPARE(dialog_->lbbatchfile->count(), 2);
    std::vector<std::string> listed;
    for (int i = 0; i < dialog_->lbbatchfile->count(); ++i) {
        const QListWidgetItem* item = dialog_->lbbatchfile->item(i);
        listed.push_back(fromQ(TfrmbatchFind::ListedPath(item)));
        QCOMPARE(item->text(), ShownText(listed.back())); // shown decoded, kept as bytes
    }
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, (std::vector<std::string>{bad, good}));

    // Made before the search starts, so the box about the unreadable catalogue is answered and its
    // text kept.
    TBoxAnswerer boxes(QMessageBox::Ok);
    dialog_->chkfoundfile->setChecked(true);
    dialog_->cbsearchfilename->setEditText(QStringLiteral("setup"));
    RunSearch();
    TQuorinListView* list = dialog_->ResultWindowAt(0)->panelSearch->elvsearch;
    // The name test for "setup" hits SETUP and Setup.EXE, both from the readable catalogue.
    QCOMPARE(list->RowCount(), 2); // SETUP and Setup.EXE of the readable catalogue
    for (int k = 0; k < 3; ++k) // catalogue, name, folder: shown decoded
        QCOMPARE(list->SubItem(1, k), ShownText(fromQ(list->SubItem(1, k))));
    // The catalogue column is the file name with its ASCII letters lowered, then shown decoded.
    QCOMPARE(list->SubItem(1, 0), ShownText(vantaro::LowerAscii(file.toStdString())));
    // The catalogue that could not be read is named, as the screen shows names.
    QTRY_COMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.last().contains(ShownText(bad)), qPrintable(boxes.last()));
    QVERIFY2(!boxes.last().contains(ShownText(good)), qPrintable(boxes.last()));

    // A hit opens its catalogue by its bytes.
    list->SetRowSelected(1, true);
    dialog_->ResultWindowAt(0)->panelSearch->MnuOpenThisSearchDiscFile->trigger();
    QVERIFY(main_->ActivateCatalogueWindow(toQ(good)));
}

void TestBatchFind::dupesShowTheGroupsLargestFirst() {
    dialog_->AddCatalogue(MakeCatalogue(QStringLiteral("a.db"), QStringLiteral("/a")));
    dialog_->AddCatalogue(MakeCatalogue(QStringLiteral("b.db"), QStringLiteral("/b")));
    // This file is never created.
    dialog_->AddCatalogue(QDir(tmp_->path()).filePath(QStringLiteral("gone.db")));
    dialog_->rbnewevery->setChecked(true);
    QSignalSpy finished(dialog_.data(), &TfrmbatchFind::searchFinished);
    TBoxAnswerer answer(QMessageBox::Ok);
    dialog_->btndupes->click();
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    // No box at all: the missing catalogue raises no message.
    QCOMPARE(answer.texts(), QStringList{}); // a listed file that is gone is passed over, as by the search

    TDocumentWindow* window = dialog_->ResultWindowAt(0);
    QVERIFY(window);
    TQuorinListView* list = window->panelSearch->elvsearch;
    QCOMPARE(list->ColumnCaption(0), QStringLiteral("重复文件组"));
    // Two groups of two rows each. Setup.EXE, 200000 bytes, is in a and b and forms group 1, shown
    // before the 7000-byte readme.txt group. Names here keep their case.
    QCOMPARE(list->RowCount(), 4);
    const QString big = QStringLiteral("195.31KB  (200000字节)");
    QCOMPARE(list->Caption(0), QStringLiteral("第 1 组"));
    QCOMPARE(RowTexts(list, 0), (QStringList{"a.db", "Setup.EXE", "/a", big}));
    QCOMPARE(RowTexts(list, 1), (QStringList{"b.db", "Setup.EXE", "/b", big}));
    QCOMPARE(list->Caption(2), QStringLiteral("第 2 组"));
    // 7000 / 1024 = 6.836, shown as "6.84KB", in the same way as 200000 / 1024 = 195.3125 is shown
    // as "195.31KB".
    QCOMPARE(RowTexts(list, 3), (QStringList{"b.db", "readme.txt", "/b/SETUP", QStringLiteral("6.84KB  (7000字节)")}));
    QTRY_VERIFY(!BusyFlag);
    QVERIFY(window->CloseBoxEnabled());
}

// The file days are old 2020-01-15, mid 2021-03-04 and new 2022-06-30. "Last day included" ends on
// mid's own day, and "from a day on" starts the day after it.
void TestBatchFind::dateRangeFindsFilesByTheirTimes_data() {
    QTest::addColumn<QString>("from"); // empty: that end open
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one year") << "2021-01-01" << "2021-12-31" << QStringList{"mid.txt"};
    QTest::newRow("last day included") << "" << "2021-03-04" << QStringList{"mid.txt", "old.txt"};
    QTest::newRow("from a day on") << "2021-03-05" << "" << QStringList{"new.txt"};
    QTest::newRow("days reversed") << "2021-12-31" << "2021-01-01" << QStringList{"mid.txt"};
    QTest::newRow("both open") << "" << "" << QStringList{"mid.txt", "new.txt", "old.txt"};
    QTest::newRow("nothing in range") << "2023-01-01" << "2023-12-31" << QStringList{};
}

void TestBatchFind::dateRangeFindsFilesByTheirTimes() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, names);
    dialog_->AddCatalogue(ImportDisc(QStringLiteral("timed"),
                                     {{"old.txt", "o", "2020-01-15"}, {"mid.txt", "m", "2021-03-04"},
                                      {"new.txt", "n", "2022-06-30"}},
                                     false));
    // Listed too: a catalogue that records no times, which the search names at its end.
    const QString plain = MakeCatalogue(QStringLiteral("plain.db"), QStringLiteral("/p"));
    dialog_->AddCatalogue(plain);
    dialog_->rbnewevery->setChecked(true);
    dialog_->chkfoundmodified->setChecked(true);
    // An end whose box is not ticked is open.
    dialog_->chkmodifiedfrom->setChecked(!from.isEmpty());
    dialog_->chkmodifiedto->setChecked(!to.isEmpty());
    // The from-date box is enabled only while its tick is on.
    QCOMPARE(dialog_->DateEdit1->isEnabled(), !from.isEmpty());
    if (!from.isEmpty()) dialog_->DateEdit1->setDate(QDate::fromString(from, Qt::ISODate));
    if (!to.isEmpty()) dialog_->DateEdit2->setDate(QDate::fromString(to, Qt::ISODate));
    TBoxAnswerer answer(QMessageBox::Ok);
    RunSearch();
    TQuorinListView* list = dialog_->ResultWindowAt(0)->panelSearch->elvsearch;
    QCOMPARE(SortedNames(list), names);
    // Whatever the range, exactly one box names plain.db as having no times.
    QTRY_COMPARE(answer.texts().size(), 1);
    QVERIFY2(answer.last().contains(QString::fromUtf8("没有修改时间")) && answer.last().contains(ShownText(plain)),
             qPrintable(answer.last()));

    // With the name test on as well, both must pass.
    dialog_->chkfoundfile->setChecked(true);
    dialog_->cbsearchfilename->setEditText(QStringLiteral("OLD"));
    RunSearch();
    list = dialog_->ResultWindowAt(0)->panelSearch->elvsearch;
    // "OLD" matches only old.txt, so at most that file stays, and only if the range hit it.
    QCOMPARE(SortedNames(list), names.contains("old.txt") ? QStringList{"old.txt"} : QStringList{});
}

void TestBatchFind::dupesByContentGroupEqualBytesWhateverTheirNames() {
    // x.bin has the same name and size on both discs but other bytes; renamed.dat has x.bin's bytes.
    const QString one = ImportDisc(QStringLiteral("one"),
                                   {{"x.bin", "same content", "2021-01-01"}, {"u.txt", "unique", "2021-01-01"}}, true);
    const QString two = ImportDisc(QStringLiteral("two"),
                                   {{"renamed.dat", "same content", "2021-01-01"}, {"x.bin", "SAME CONTENT", "2021-01-01"}},
                                   true);
    // Without checksums, copy.txt cannot join a content group even though its bytes equal x.bin's.
    const QString bare = ImportDisc(QStringLiteral("bare"), {{"copy.txt", "same content", "2021-01-01"}}, false);
    for (const QString& c : {one, two, bare}) dialog_->AddCatalogue(c);
    dialog_->rbnewevery->setChecked(true);
    // Duplicates by name is the default choice.
    QVERIFY(dialog_->rbdupesname->isChecked());

    QSignalSpy finished(dialog_.data(), &TfrmbatchFind::searchFinished);
    dialog_->btndupes->click();
    QVERIFY(finished.count() == 1 || finished.wait(10000));
    TQuorinListView* list = dialog_->ResultWindowAt(0)->panelSearch->elvsearch;
    // By name only the two x.bin files pair up, whatever their bytes.
    QCOMPARE(Names(list), (QStringList{"x.bin", "x.bin"}));

    dialog_->rbdupescontent->setChecked(true);
    QVERIFY(dialog_->rbnewevery->isChecked()); // a choice of its own, apart from the window choice
    TBoxAnswerer answer(QMessageBox::Ok);
    dialog_->btndupes->click();
    QVERIFY(finished.count() == 2 || finished.wait(10000));
    list = dialog_->ResultWindowAt(0)->panelSearch->elvsearch;
    // By content, one.db's x.bin and two.db's renamed.dat share bytes. two.db's x.bin, which has
    // other bytes, is left out.
    QCOMPARE(list->RowCount(), 2);
    QCOMPARE(RowTexts(list, 0).mid(0, 2), (QStringList{"one.db", "x.bin"}));
    QCOMPARE(RowTexts(list, 1).mid(0, 2), (QStringList{"two.db", "renamed.dat"}));
    QCOMPARE(list->Caption(1), QStringLiteral("第 1 组"));
    // The catalogue without checksums could take no part, and says so.
    QTRY_COMPARE(answer.texts().size(), 1);
    // In the window's words: the import dialog's tick, not the command line's option.
    QVERIFY2(answer.last().contains(QString::fromUtf8("没有校验和（导入时勾选“计算校验和”才有）")) &&
                 answer.last().contains(ShownText(bare)) && !answer.last().contains(QStringLiteral("--hash")),
             qPrintable(answer.last()));
}

// Makes the application object and runs every test slot of TestBatchFind in order.
QTEST_MAIN(TestBatchFind)
#include "tst_batchfind.moc"
