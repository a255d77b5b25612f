// Personal data batch search dialog and the old address book import: result windows and rows,
// hints, messages, collection, opening a hit, and both import commands.
#include "gui/app/cdchild.h"
#include "gui/app/cdmain.h"
#include "app/tempenv.h"
#include "gui/common/searchpanel.h"
#include "gui/common/appstate.h"
#include "core/common/encoding.h"
#include "core/common/history.h"
#include "gui/common/historyaccess.h"
#include "gui/common/qtext.h"
#include "gui/common/quorinlistview.h"
#include "gui/databook/datapanel.h"
#include "gui/databook/datawidgets.h"
#include "gui/databook/oldimportrun.h"
#include "gui/databook/quorinfilefind.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

// Static, so it is constructed before QTEST_MAIN builds the application and destroyed only after
// every test slot has run; no test refers to it by name.
static TTempEnvironment g_env;

namespace {

// Web category 5 "Sites" (two records) after contacts category 2 "Friends" (one record).
const char* kBook =
    "[DataOption]\r\nLastSelInd=0\r\n[addrclass]\r\ncount=2\r\n"
    "0.htype=3\r\n0.hassociate=2\r\n0.hCategoryName=Friends\r\n0.hlevel=0\r\n"
    "1.htype=1\r\n1.hassociate=5\r\n1.hCategoryName=Sites abc\r\n1.hlevel=0\r\n"
    "[2]\r\ncount=1\r\n0.hyourname=张三\r\n0.hemail=zs@abc.cn\r\n0.hqq1=ABC1\r\n"
    "[5]\r\ncount=2\r\n0.HName=新闻\r\n0.HAdrr=http://abc.com\r\n0.HImageVerify=17\r\n"
    "1.HName=xABCy\r\n1.HAdrr=http://x\r\n1.HImageVerify=17\r\n";

// Old address book for the import tests, converted to GB18030 before it reaches disk: a web
// category keyed 40 and a contacts category keyed 41, with one record each. The class table says
// count=3 but lists only entries 1 and 2, and the import tests expect exactly those two
// categories.
const char* kOld =
    "[addrclass]\r\ncount=3\r\n"
    "1.htype=1\r\n1.hassociate=40\r\n1.hCategoryName=旧网址\r\n1.hlevel=0\r\n"
    "2.htype=3\r\n2.hassociate=41\r\n2.hCategoryName=旧朋友\r\n2.hlevel=0\r\n"
    "[40]\r\ncount=1\r\n0.HName=old\r\n0.HAdrr=http://old\r\n0.HImageVerify=23\r\n"
    "[41]\r\ncount=1\r\n0.hyourname=王五\r\n0.hmemo=备注\r\n";

// The open result is not checked: if it fails, readAll on the closed file returns an empty array,
// so a missing file compares as empty content.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Answers every message box that comes up while it lives, recording their texts.
class TBoxAnswerer : public QObject {
public:
    // A box shown with exec runs its own event loop, so this timer keeps firing while the code
    // under test waits inside it; every 20 ms it scans the top-level widgets and answers each
    // visible QMessageBox. The answerer must exist before the call that raises the box, since that
    // call returns only after the box is closed.
    explicit TBoxAnswerer(QMessageBox::StandardButton button) : button_(button) {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // Clicking a button hides the box, so the visibility check stops the same box from
                // being recorded again on the next tick.
                if (!box || !box->isVisible()) continue;
                texts << box->text();
                captions << box->windowTitle();
                // When the box has no button of the requested kind, its first button is clicked
                // instead, so no box is left open to stall the test.
                QAbstractButton* b = box->button(button_);
                if (!b) b = box->buttons().value(0);
                if (b) b->click();
            }
        });
        timer_.start();
    }
    // One entry per answered box, in the order the boxes appeared; texts[i] and captions[i] belong
    // to the same box.
    QStringList texts, captions;

private:
    // A member, so destroying the answerer stops the polling; the scoped blocks in
    // mainMenuImportAsksBeforeReplacing rely on this to switch from No to Yes.
    QTimer timer_;
    QMessageBox::StandardButton button_;
};

} // namespace

// init gives every test slot a fresh main window, search dialog and temporary folder, and cleanup
// tears them down in a fixed order.
class TestQuorinFileFind : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void searchIntoNewWindowListsTheHitsInOrder();
    void emptyListGivesTheMessageAndNoWindow();
    void sameWindowAppendsOrClearsAndNewWindowsStack();
    void unreadableFilesAreNamedAfterTheSearch();
    void closingResultWindowOrDialogKeepsListsInStep();
    void folderCollectionListsSubfoldersFirst();
    void openingAHitFindsItsCategoryById();
    void mainMenuImportMakesANewFile();
    void mainMenuImportAsksBeforeReplacing();
    void importIntoAnOpenFileKeepsItsCategories();

private:
    // Creates missing parent folders first, so names such as Data/Sub/My.QDF work; the file is
    // truncated, the open and write results are not checked, and the absolute path inside the
    // temporary folder is returned.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(tmp_->path()).filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    // Data files hold GB18030 bytes, so the UTF-8 literals are converted before writing;
    // importIntoAnOpenFileKeepsItsCategories reads a file back through the reverse conversion.
    QString Book(const QString& name, const char* text = kBook) {
        return Write(name, QByteArray::fromStdString(vantaro::Utf8ToGb18030(text)));
    }
    // The spy is attached before the click, so a search that finishes inside the click is counted
    // too; count() is then already 1 and no wait is needed, otherwise it waits up to 10 s for the
    // signal.
    void RunSearch() {
        QSignalSpy finished(dialog_.data(), &TfrmQuorinFileFind::searchFinished);
        dialog_->BitBtn1->click();
        QVERIFY(finished.count() == 1 || finished.wait(10000));
    }
    // In the result list SubItem(row, 1) holds the found-content text and SubItem(row, 0) the file
    // name, as searchIntoNewWindowListsTheHitsInOrder checks.
    static QString Text(TQuorinListView* list, int row) { return list->SubItem(row, 1); }

    std::unique_ptr<TfrmCdMain> main_;
    // A QPointer, so it turns null once the dialog is deleted;
    // closingResultWindowOrDialogKeepsListsInStep waits for exactly that.
    QPointer<TfrmQuorinFileFind> dialog_;
    std::unique_ptr<QTemporaryDir> tmp_;
};

void TestQuorinFileFind::init() {
    tmp_ = std::make_unique<QTemporaryDir>();
    main_ = std::make_unique<TfrmCdMain>();
    // Stopped before the window is shown so its timeouts cannot run between the steps of a test.
    main_->Timer1->stop();
    main_->show();
    // The command creates the dialog and stores it in DataSearchDialog; it must have no parent and
    // be exposed before any test touches it.
    main_->mutilfindQuorinFileData->trigger();
    dialog_ = qobject_cast<TfrmQuorinFileFind*>(main_->DataSearchDialog.data());
    QVERIFY(dialog_);
    QVERIFY(!dialog_->parent()); // a top-level window of its own
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.data()));
    // The command shows the same dialog again.
    main_->mutilfindQuorinFileData->trigger();
    QVERIFY(main_->DataSearchDialog == dialog_);
}

void TestQuorinFileFind::cleanup() {
    // The dialog goes before the main window, and the main window before the temporary folder, so
    // documents it holds open are gone before their folder is removed.
    if (dialog_) dialog_->close();
    main_.reset();
    tmp_.reset();
    QTRY_VERIFY(!BusyFlag); // every hold ends with its worker
}

void TestQuorinFileFind::searchIntoNewWindowListsTheHitsInOrder() {
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("Quorin数据批量搜索"));
    QCOMPARE(dialog_->Label1->text(), QStringLiteral("要找的内容： "));
    QVERIFY(dialog_->rbshowincur->isChecked());
    QVERIFY(!dialog_->BitBtn2->isEnabled());

    const QString path = Book(QStringLiteral("My.QDF"));
    dialog_->AddDataFile(path);
    // Listed but unticked, so it is counted by the progress bar below and never searched.
    dialog_->AddDataFile(Book(QStringLiteral("unticked.qdf")));
    dialog_->lbquorinfile->item(1)->setCheckState(Qt::Unchecked);
    dialog_->rbnewevery->setChecked(true);
    dialog_->cbsearchfilename->setEditText(QStringLiteral("  AbC "));

    QSignalSpy finished(dialog_.data(), &TfrmQuorinFileFind::searchFinished);
    dialog_->BitBtn1->click();
    // The results window exists as soon as the click returns, while the search still runs: until
    // searchFinished its close box and the search button are disabled and the stop button BitBtn2
    // is enabled.
    TDocumentWindow* window = dialog_->CurrentResultWindow();
    QVERIFY(window);
    QCOMPARE(window->Kind, int(dkDataSearch));
    QVERIFY(window->DataSearchOwner == dialog_);
    QVERIFY(!window->CloseBoxEnabled());
    QVERIFY(!dialog_->BitBtn1->isEnabled());
    QVERIFY(dialog_->BitBtn2->isEnabled());
    QVERIFY(finished.wait(10000));
    QVERIFY(window->CloseBoxEnabled());
    QVERIFY(dialog_->BitBtn1->isEnabled());
    QVERIFY(!BusyFlag);
    QVERIFY(window->windowTitle().endsWith(QStringLiteral(" 开始查找")));

    TQuorinListView* list = window->panelSearch->elvsearch;
    QCOMPARE(list->ColumnCount(), 3);
    QCOMPARE(list->ColumnCaption(1), QStringLiteral("数据所属光盘"));
    QCOMPARE(list->ColumnCaption(2), QStringLiteral("查找到的内容是"));
    const QStringList expected{QStringLiteral("电子邮件： zs@abc.cn"), QStringLiteral("qq号码： ABC1"),
                               QStringLiteral("找到了分类名： Sites abc"), QStringLiteral("找到了网址地址位置名： 新闻"),
                               QStringLiteral("找到了网址名： xABCy")};
    QCOMPARE(list->RowCount(), int(expected.size())); // the unticked file is not searched
    for (int i = 0; i < expected.size(); ++i) QCOMPARE(Text(list, i), expected.at(i));
    QCOMPARE(list->SubItem(0, 0), QStringLiteral("my.qdf"));
    QCOMPARE(list->Caption(0), list->Caption(4)); // one time per file
    // Row 0 is a contact field (12), row 2 a category-name hit (15) and row 3 a web record whose
    // icon 17 equals its HImageVerify value in kBook.
    QCOMPARE(list->Row(0).imageIndex, 12);
    QCOMPARE(list->Row(2).imageIndex, 15);
    QCOMPARE(list->Row(3).imageIndex, 17);
    // The maximum counts both listed files, the value only the one that was searched.
    QCOMPARE(window->panelSearch->pbfilecount->maximum(), 2);
    QCOMPARE(window->panelSearch->pbfilecount->value(), 1);

    // Row 2 is the category-name hit, so the tooltip gives category index 5 and the list index
    // -999 in place of a record.
    list->SetRowSelected(2, true);
    window->panelSearch->elvsearchClick();
    QCOMPARE(list->toolTip(), path + QStringLiteral("\r\n数据节点分类索引： 5\r\n数据列表索引： -999"));

    // History keeps the trimmed lowercase form, and the combo box offers it again.
    QVERIFY(History()->DataSearchTexts() == std::vector<std::string>{"abc"});
    QVERIFY(dialog_->cbsearchfilename->findText(QStringLiteral("abc")) >= 0);
}

void TestQuorinFileFind::emptyListGivesTheMessageAndNoWindow() {
    // Created first because, with no files listed, the click raises a modal box and returns only
    // after it is answered.
    TBoxAnswerer answer(QMessageBox::Ok);
    dialog_->BitBtn1->click();
    QTRY_COMPARE(answer.texts, QStringList{QStringLiteral("没有搜索对象,无法为您服务")});
    QCOMPARE(answer.captions, QStringList{QStringLiteral("呵呵")});
    // No results window is made for an empty list, and the search button stays usable.
    QCOMPARE(main_->DocumentWindowCount(), 0);
    QVERIFY(dialog_->BitBtn1->isEnabled());
}

// With the default rbshowincur all searches share one results window; chkchearoriginal decides
// whether new hits are appended or replace the old ones, and rbnewevery puts each search in a new
// window, listed newest first.
void TestQuorinFileFind::sameWindowAppendsOrClearsAndNewWindowsStack() {
    dialog_->AddDataFile(Book(QStringLiteral("a.qdf")));
    dialog_->cbsearchfilename->setEditText(QStringLiteral("xabcy"));
    RunSearch();
    TDocumentWindow* first = dialog_->ResultWindowAt(0);
    QVERIFY(first);
    QCOMPARE(first->panelSearch->elvsearch->RowCount(), 1);

    // A text of blanks is not remembered, searches, and finds nothing.
    const std::vector<std::string> remembered = History()->DataSearchTexts();
    // A blank text still runs a search, which finds nothing and appends nothing, so the row count
    // stays at 1 and no window is added.
    dialog_->cbsearchfilename->setEditText(QStringLiteral("   "));
    RunSearch();
    QCOMPARE(main_->DocumentWindowCount(), 1);
    QCOMPARE(first->panelSearch->elvsearch->RowCount(), 1);
    QVERIFY(History()->DataSearchTexts() == remembered);

    dialog_->cbsearchfilename->setEditText(QStringLiteral("张三"));
    RunSearch();
    QCOMPARE(first->panelSearch->elvsearch->RowCount(), 2); // appended below
    dialog_->chkchearoriginal->setChecked(true);
    RunSearch();
    // With the clear box ticked, the two rows are replaced by the single hit for 张三.
    QCOMPARE(first->panelSearch->elvsearch->RowCount(), 1);

    dialog_->rbnewevery->setChecked(true);
    RunSearch();
    QCOMPARE(main_->DocumentWindowCount(), 2);
    QCOMPARE(dialog_->lbsearchchild->count(), 2);
    // The newest window is at row 0, and the first window has moved to index 1.
    QCOMPARE(dialog_->lbsearchchild->currentRow(), 0);
    QVERIFY(dialog_->ResultWindowAt(1) == first);
}

void TestQuorinFileFind::unreadableFilesAreNamedAfterTheSearch() {
    const QString good = Book(QStringLiteral("good.qdf"));
    // The explicit length keeps the two zero bytes: 11 characters of [addrclass], two zeros and
    // abc make 16 bytes.
    const QString binary = Write(QStringLiteral("binary.qdf"), QByteArray("[addrclass]\0\0abc", 16));
    const QString gone = Book(QStringLiteral("gone.qdf"));
    // A FIFO without a writer: reading it would wait for ever.
    const QString fifo = QDir(tmp_->path()).filePath(QStringLiteral("pipe.qdf"));
    // The search must still finish within RunSearch's 10 s, so it cannot block reading this pipe.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    dialog_->AddDataFile(gone);
    dialog_->AddDataFile(fifo);
    dialog_->AddDataFile(binary);
    dialog_->AddDataFile(good);
    // Removed after it was added, so the list names a file that is no longer there.
    QFile::remove(gone);
    dialog_->cbsearchfilename->setEditText(QStringLiteral("abc"));
    TBoxAnswerer answer(QMessageBox::Ok);
    RunSearch();
    // Every unreadable file is named in one message after the search; good.qdf is not mentioned
    // and gives the five hits counted below.
    QTRY_COMPARE(answer.texts.size(), 1);
    QVERIFY(answer.texts.at(0).contains(gone));
    QVERIFY(answer.texts.at(0).contains(binary));
    QVERIFY(answer.texts.at(0).contains(fifo));
    QVERIFY(!answer.texts.at(0).contains(good));
    QCOMPARE(dialog_->ResultWindowAt(0)->panelSearch->elvsearch->RowCount(), 5);
}

// rbnewevery is set, so the two searches make two windows, the newer at index 0.
void TestQuorinFileFind::closingResultWindowOrDialogKeepsListsInStep() {
    dialog_->AddDataFile(Book(QStringLiteral("a.qdf")));
    dialog_->cbsearchfilename->setEditText(QStringLiteral("abc"));
    dialog_->rbnewevery->setChecked(true);
    RunSearch();
    RunSearch();
    QPointer<TDocumentWindow> older = dialog_->ResultWindowAt(1);
    QPointer<TDocumentWindow> newer = dialog_->ResultWindowAt(0);
    QVERIFY(older && newer);
    // Activating a results window leaves the selection alone.
    qobject_cast<TfrmCdChild*>(older.data())->FormActivate();
    QCOMPARE(dialog_->lbsearchchild->currentRow(), 0);

    // Closing a results window removes its entry from lbsearchchild, leaving the newer window
    // alone at index 0.
    QVERIFY(older->close());
    QCOMPARE(dialog_->lbsearchchild->count(), 1);
    QVERIFY(dialog_->ResultWindowAt(0) == newer);

    // Closing the dialog deletes it; the remaining results window keeps its rows with its
    // DataSearchOwner cleared, and the main window forgets the dialog.
    dialog_->close();
    QTRY_VERIFY(!dialog_);
    QVERIFY(newer);
    QVERIFY(!newer->DataSearchOwner);
    QCOMPARE(newer->panelSearch->elvsearch->RowCount(), 5);
    QVERIFY(!main_->DataSearchDialog);
}

// Collection walks into subfolders, skips notes.txt, lists files in subfolders before those at the
// top and lists the top file ticked.
void TestQuorinFileFind::folderCollectionListsSubfoldersFirst() {
    const QString top = Book(QStringLiteral("Data/Top.qdf"));
    const QString inner = Book(QStringLiteral("Data/Sub/My.QDF"));
    Write(QStringLiteral("Data/notes.txt"), "x");
    main_->OpenDataDocument(top);
    QCOMPARE(main_->DocumentWindowCount(), 1);
    // Collection runs in the background; Collecting() turns false when it is done.
    dialog_->CollectFolder(QDir(tmp_->path()).filePath(QStringLiteral("Data")));
    QTRY_VERIFY(!dialog_->Collecting());
    // Folder names keep their case: on this system they name other folders otherwise.
    QCOMPARE(dialog_->lbquorinfile->count(), 2);
    QCOMPARE(dialog_->lbquorinfile->item(0)->text(), inner);
    QCOMPARE(dialog_->lbquorinfile->item(1)->text(), top);
    QCOMPARE(dialog_->lbquorinfile->item(1)->checkState(), Qt::Checked);
    QVERIFY(dialog_->Label4->text().startsWith(QStringLiteral("收集要找的对象： ")));
    // The file that was open in a window is closed; adding it again changes nothing.
    QTRY_COMPARE(main_->DocumentWindowCount(), 0);
    // Adding a listed path again does not duplicate it; the count stays 2.
    dialog_->CollectByFiles({top});
    QTRY_VERIFY(!dialog_->Collecting());
    QCOMPARE(dialog_->lbquorinfile->count(), 2);
    QVERIFY(!BusyFlag);
}

// The hit records category id 5 and record index 1; opening it must find the category by that id
// after the file's category order has changed.
void TestQuorinFileFind::openingAHitFindsItsCategoryById() {
    const QString path = Book(QStringLiteral("hit.qdf"));
    dialog_->AddDataFile(path);
    dialog_->cbsearchfilename->setEditText(QStringLiteral("xabcy"));
    RunSearch();
    TDocumentWindow* results = dialog_->ResultWindowAt(0);
    TQuorinListView* list = results->panelSearch->elvsearch;
    QCOMPARE(list->RowCount(), 1);
    QCOMPARE(results->panelSearch->MnuOpenThisSearchDiscFile->text(), QStringLiteral("打开本光盘文件"));

    // The category moved to the top of the tree after the search: the hit still finds it.
    std::string moved = kBook;
    const std::string table = "0.htype=3\r\n0.hassociate=2\r\n0.hCategoryName=Friends\r\n0.hlevel=0\r\n"
                              "1.htype=1\r\n1.hassociate=5\r\n1.hCategoryName=Sites abc\r\n1.hlevel=0\r\n";
    // Swaps the two entries of the class table, so category 5 becomes entry 0 and category 2 entry
    // 1, while ids and records stay the same.
    moved.replace(moved.find(table), table.size(),
                  "0.htype=1\r\n0.hassociate=5\r\n0.hCategoryName=Sites abc\r\n0.hlevel=0\r\n"
                  "1.htype=3\r\n1.hassociate=2\r\n1.hCategoryName=Friends\r\n1.hlevel=0\r\n");
    // Overwrites the searched file on disk after the search and before the hit is opened.
    Book(QStringLiteral("hit.qdf"), moved.c_str());
    list->SetRowSelected(0, true);
    results->panelSearch->MnuOpenThisSearchDiscFile->trigger();
    TDocumentWindow* data = main_->FindDataWindow(path);
    QVERIFY(data);
    QCOMPARE(data->Kind, int(dkDataAtHit));
    QCOMPARE(data->Panelquorin->tvdata->currentItem()->text(0), QStringLiteral("Sites abc"));
    // Row 1 is the record xABCy, index 1 in category 5.
    QCOMPARE(data->Panelquorin->lvdata->SelectedRows(), std::vector<int>{1});

    // A category that has gone: the file is shown and the user told.
    TBoxAnswerer answer(QMessageBox::Ok);
    // Arguments are the path, a category id and a record index; id 77 is in no table, so a message
    // naming 77 comes up.
    main_->OpenDataDocumentAtHit(path, 77, 0);
    QTRY_COMPARE(answer.texts.size(), 1);
    QVERIFY(answer.texts.at(0).contains(QStringLiteral("77")));
    // A record that has gone.
    main_->OpenDataDocumentAtHit(path, 2, 9);
    // Category 2 exists but holds one record, so index 9 brings a second message while the tree
    // still moves to Friends.
    QTRY_COMPARE(answer.texts.size(), 2);
    QCOMPARE(data->Panelquorin->tvdata->currentItem()->text(0), QStringLiteral("Friends"));
}

void TestQuorinFileFind::mainMenuImportMakesANewFile() {
    // The import writes x.qdf beside x.plb and opens it as a new data window.
    const QString old = Write(QStringLiteral("x.plb"), QByteArray::fromStdString(vantaro::Utf8ToGb18030(kOld)));
    ImportOldQuorinFiles({old});
    const QString target = QDir(tmp_->path()).filePath(QStringLiteral("x.qdf"));
    TDocumentWindow* w = main_->FindDataWindow(target);
    QVERIFY(w);
    QCOMPARE(w->Kind, int(dkNewData));
    QCOMPARE(w->windowTitle(), QStringLiteral("x.qdf"));
    QTreeWidget* tree = w->Panelquorin->tvdata;
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("旧网址"));
    // The last category placed is shown, its remark in the ICBC column.
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("旧朋友"));
    // Column 6 of the contacts record shows the hmemo text from kOld.
    QCOMPARE(w->Panelquorin->lvdata->SubItem(0, 6), QStringLiteral("备注"));
    QVERIFY(!BusyFlag);

    // A damaged old file is named; no file or window is made for it.
    const QString bad = Write(QStringLiteral("bad.plb"), "[addrclass]\ncount=-4\n");
    TBoxAnswerer answer(QMessageBox::Ok);
    ImportOldQuorinFiles({bad});
    // Checked without QTRY: the import returns only after the modal box is answered.
    QCOMPARE(answer.texts.size(), 1);
    QVERIFY(answer.texts.at(0).contains(bad));
    QVERIFY(!QFile::exists(QDir(tmp_->path()).filePath(QStringLiteral("bad.qdf"))));
    QCOMPARE(main_->DocumentWindowCount(), 1);
}

void TestQuorinFileFind::mainMenuImportAsksBeforeReplacing() {
    const QString old = Write(QStringLiteral("y.plb"), QByteArray::fromStdString(vantaro::Utf8ToGb18030(kOld)));
    const QString existing = Book(QStringLiteral("y.qdf"));
    // Kept to prove that answering No leaves the existing target unchanged byte for byte.
    const QByteArray before = ReadAll(existing);
    {
        // Each answerer lives only in its block, so the No answerer has stopped before the Yes
        // import raises its box.
        TBoxAnswerer no(QMessageBox::No);
        ImportOldQuorinFiles({old});
        QCOMPARE(no.texts.size(), 1);
        QVERIFY(no.texts.at(0).contains(existing));
    }
    QCOMPARE(ReadAll(existing), before);
    QCOMPARE(main_->DocumentWindowCount(), 0);
    {
        TBoxAnswerer yes(QMessageBox::Yes);
        ImportOldQuorinFiles({old});
    }
    // After Yes, the target is replaced and opened in a data window.
    TDocumentWindow* w = main_->FindDataWindow(existing);
    QVERIFY(w);
    QCOMPARE(w->Panelquorin->tvdata->topLevelItemCount(), 2);
}

// The old categories are added after the open file's own ones and saved to its file; new ids
// continue from the file's highest one.
void TestQuorinFileFind::importIntoAnOpenFileKeepsItsCategories() {
    const QString path = Book(QStringLiteral("mine.qdf"));
    main_->OpenDataDocument(path);
    TDocumentWindow* w = main_->FindDataWindow(path);
    QVERIFY(w);
    const QString old = Write(QStringLiteral("z.plb"), QByteArray::fromStdString(vantaro::Utf8ToGb18030(kOld)));
    // Imports into the window's open file rather than making a new one.
    ImportOldFile(w, old, false);
    QTreeWidget* tree = w->Panelquorin->tvdata;
    QCOMPARE(tree->topLevelItemCount(), 4);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Friends"));
    QCOMPARE(tree->topLevelItem(2)->text(0), QStringLiteral("旧网址"));
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("旧朋友"));
    const auto ids = w->Panelquorin->FlattenTree();
    // kBook's highest category id is 5, so the imported categories get 6 and 7, not their old keys
    // 40 and 41.
    QCOMPARE(ids.at(2).id, 6);
    QCOMPARE(ids.at(3).id, 7);
    // The file's own records are still there.
    const QString text = toQ(vantaro::Gb18030ToUtf8(ReadAll(path).toStdString()));
    QVERIFY(text.contains(QStringLiteral("1.HName=xABCy")));
    QVERIFY(text.contains(QStringLiteral("0.hyourname=张三")));

    // A bad old file leaves the file and the tree as they were.
    const QByteArray before = ReadAll(path);
    // Plain text with no sections; the import must name it and leave the file on disk and the tree
    // untouched.
    const QString bad = Write(QStringLiteral("bad.plb"), "no address book");
    TBoxAnswerer answer(QMessageBox::Ok);
    ImportOldFile(w, bad, false);
    QTRY_COMPARE(answer.texts.size(), 1);
    QCOMPARE(ReadAll(path), before);
    QCOMPARE(tree->topLevelItemCount(), 4);
}

// Builds the QApplication and runs every private slot, each between init and cleanup.
QTEST_MAIN(TestQuorinFileFind)
#include "tst_quorinfilefind.moc"
