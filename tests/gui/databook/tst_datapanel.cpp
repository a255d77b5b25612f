// The personal data panel: showing categories, the record editor, drops, refused writes.
#include "gui/app/cdchild.h"
#include "gui/common/appstate.h"
#include "core/common/encoding.h"
#include "gui/common/qtext.h"
#include "gui/common/quorinlistview.h"
#include "gui/common/thisprogress.h"
#include "gui/databook/datapanel.h"
#include "gui/databook/datapictures.h"
#include "gui/databook/datawidgets.h"
#include "../boxanswerer.h"

#include <QAbstractButton>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Points HOME, the three XDG base directories and VANTARO_HOME at folders under one temporary
// directory, so whatever reads them during the tests finds that directory instead of the user's
// own; QTemporaryDir deletes the directory when the object is destroyed.
struct TTempEnvironment {
    QTemporaryDir dir;
    TTempEnvironment() {
        const QByteArray r = QFile::encodeName(dir.path());
        qputenv("HOME", r);
        qputenv("XDG_CONFIG_HOME", r + "/config");
        qputenv("XDG_DATA_HOME", r + "/data");
        qputenv("XDG_CACHE_HOME", r + "/cache");
        qputenv("VANTARO_HOME", r + "/home");
    }
};
// A namespace-scope object, so its constructor runs during static initialization, before the main
// that QTEST_MAIN generates creates the application object or runs any test, and the variables are
// already set for all of them.
TTempEnvironment environment;

// 网址 > News > Sub, 个人信息簿, CDKEY; 网址 holds a, b, c; the contacts two people.
const char* kSample =
    "[DataOption]\r\nLastSelInd=3\r\n"
    "[addrclass]\r\ncount=5\r\n"
    "0.htype=1\r\n0.hassociate=0\r\n0.hCategoryName=网址\r\n0.hlevel=0\r\n"
    "1.htype=1\r\n1.hassociate=5\r\n1.hCategoryName=News\r\n1.hlevel=1\r\n"
    "2.htype=1\r\n2.hassociate=7\r\n2.hCategoryName=Sub\r\n2.hlevel=2\r\n"
    "3.htype=3\r\n3.hassociate=1\r\n3.hCategoryName=个人信息簿\r\n3.hlevel=0\r\n"
    "4.htype=5\r\n4.hassociate=2\r\n4.hCategoryName=CDKEY\r\n4.hlevel=0\r\n"
    "[0]\r\ncount=3\r\n0.HName=a\r\n0.HAdrr=http://a\r\n0.HImageVerify=3\r\n"
    "1.HName=b\r\n1.HAdrr=http://b\r\n1.HImageVerify=17\r\n"
    "2.HName=c\r\n2.HAdrr=http://c\r\n2.HImageVerify=17\r\n"
    "[1]\r\ncount=2\r\n0.hyourname=Zhang San\r\n0.hemail=z@x\r\n1.hyourname=李四\r\n"
    "[7]\r\ncount=1\r\n0.HName=s\r\n0.HAdrr=http://s\r\n0.HImageVerify=17\r\n";

// Whole contents of a file, used to compare bytes before and after an action to prove nothing was
// written. If the file cannot be opened, QFile::readAll returns an empty array, so a vanished file
// reads as empty.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Searches every level of the tree for a node whose text matches exactly and returns the first one
// found, or nullptr when no node has that text.
QTreeWidgetItem* NodeNamed(TDataPanel* p, const QString& name) {
    const auto found = p->tvdata->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// Changing the tree's current item is what makes the panel show a category; the tests check
// columns and rows right after calling this. With an unknown name the current item becomes
// nullptr.
void Select(TDataPanel* p, const QString& name) { p->tvdata->setCurrentItem(NodeNamed(p, name)); }

QString Key(const QString& path, const char* section, const char* key) {
    vantaro::TQuorinIniFile f(fromQ(path), 2);
    return toQ(f.ReadString(section, key, "<none>"));
}

} // namespace

// Each test writes its own data file under dir_ and opens panels through Open or New; the windows
// stay alive in windows_ until cleanup runs after the test.
class TestDataPanel : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Owns every window opened by a test; the TDataPanel pointers returned by Open and New point
    // into these windows and are valid only until cleanup clears the vector.
    std::vector<std::unique_ptr<TfrmCdChild>> windows_;

    // A data file of the given text, written in the files' code page.
    QString Sample(const QString& name, const std::string& text = kSample) {
        // Text in the tests is UTF-8 and is converted to GB18030 before writing; Truncate makes a
        // second write under the same name replace the old contents.
        const QString path = dir_.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::fromStdString(vantaro::Utf8ToGb18030(text)));
        return path;
    }
    // The order matters: the path and kind are set before ShowDataPanel, and the record list is
    // shown before OpenDataFile loads the tree. Passing dkDataAtHit opens the window at a search
    // hit instead of the remembered category.
    TDataPanel* Open(const QString& path, int kind = dkData) {
        windows_.push_back(std::make_unique<TfrmCdChild>());
        TfrmCdChild* w = windows_.back().get();
        w->DataFilePath = path;
        w->Kind = kind;
        w->ShowDataPanel();
        w->Panelquorin->ShowRecordList();
        w->Panelquorin->OpenDataFile();
        return w->Panelquorin;
    }
    // Unlike Open, this skips ShowDataPanel and calls NewDataFile on a path that need not exist
    // yet; the tests then expect the new file to hold the categories 网址, 个人信息簿 and CDKEY.
    TDataPanel* New(const QString& path) {
        windows_.push_back(std::make_unique<TfrmCdChild>());
        TfrmCdChild* w = windows_.back().get();
        w->DataFilePath = path;
        w->Kind = dkNewData;
        w->Panelquorin->NewDataFile();
        return w->Panelquorin;
    }
    // Takes the column before the row, the reverse of QTableWidget::setItem; the table takes
    // ownership of the new item and deletes any item that was in the cell.
    static void SetCell(QTableWidget* g, int column, int row, const QString& text) {
        g->setItem(row, column, new QTableWidgetItem(text));
    }

private slots:
    // Qt Test calls this after every test function, so no panel from one test stays open into the
    // next; the sample files stay in dir_ until the test object goes away.
    void cleanup() { windows_.clear(); }

    // The sample's ids in table order are 0, 5, 7, 1, 2, and LastCategoryId comes out as 7, the
    // largest of them. LastSelInd=3 selects table entry 3, 个人信息簿. Only the three level-0 entries
    // are top-level nodes; News and Sub nest under 网址.
    void showsTheRememberedCategoryWithItsColumns() {
        const QString path = Sample("show.qdf");
        TDataPanel* p = Open(path);
        QVERIFY(!BusyFlag);
        QCOMPARE(p->tvdata->topLevelItemCount(), 3);
        QCOMPARE(p->LastCategoryId, 7);
        QCOMPARE(p->tvdata->currentItem()->text(0), QStringLiteral("个人信息簿"));
        QCOMPARE(p->lvdata->ColumnCount(), 12);
        QCOMPARE(p->lvdata->ColumnCaption(0), QStringLiteral("名字"));
        QCOMPARE(p->lvdata->RowCount(), 2);
        QCOMPARE(p->lvdata->Caption(1), QStringLiteral("李四"));
        QCOMPARE(p->lvdata->SubItem(0, 1), QStringLiteral("z@x"));
        QCOMPARE(p->lvdata->Row(0).imageIndex, 12);

        // 网址 is table entry 0 with id 0, so its rows come from section [0]; the first row's image
        // index 3 is that record's HImageVerify. LastSelInd is saved as 0, the position of 网址 in
        // the flattened tree.
        Select(p, QStringLiteral("网址"));
        QCOMPARE(p->lvdata->ColumnCount(), 2);
        QCOMPARE(p->lvdata->RowCount(), 3);
        QCOMPARE(p->lvdata->Row(0).imageIndex, 3);
        QCOMPARE(Key(path, "DataOption", "LastSelInd"), QStringLiteral("0"));

        // A type without record keys shows no rows and keeps the columns.
        p->tvdata->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("rel")}));
        // The type is stored under Qt::UserRole + 1; this node gets no other data, and the list
        // keeps the two web columns from the previous selection.
        p->tvdata->topLevelItem(3)->setData(0, Qt::UserRole + 1, 4);
        p->tvdata->setCurrentItem(p->tvdata->topLevelItem(3));
        QCOMPARE(p->lvdata->RowCount(), 0);
        QCOMPARE(p->lvdata->ColumnCount(), 2);

        // A hit window shows the hit's category and record instead of the remembered one.
        TDataPanel* hit = Open(path, dkDataAtHit);
        // The hit window opens with its own TDataPanel over the same file as p.
        QCOMPARE(hit->tvdata->currentItem()->text(0), QStringLiteral("网址")); // HitNodeIndex 0
        hit->Owner()->HitRecordIndex = 1;
        // HitRecordIndex is set before ShowHit, and afterwards row 1, the second contact 李四, is
        // the only highlighted row.
        hit->ShowHit(1, 1); // by id: 个人信息簿 is category 1, at tree position 3
        QCOMPARE(hit->tvdata->currentItem()->text(0), QStringLiteral("个人信息簿"));
        QCOMPARE(hit->lvdata->SelectedRows(), std::vector<int>{1});
    }

    // Adding switches the stack to the grid. For a web category sg1 has three columns: column 0
    // for row labels, and columns 1 and 2 for the name and address, with their captions in row 0.
    void addsAndEditsThroughTheGrid() {
        const QString path = Sample("edit.qdf");
        TDataPanel* p = Open(path);
        Select(p, QStringLiteral("网址"));
        p->lvAddClick();
        QCOMPARE(p->stack->currentWidget(), p->panelsg);
        QCOMPARE(p->sg1->columnCount(), 3);
        QCOMPARE(p->sg1->item(0, 1)->text(), QStringLiteral("缓冲区网址名称"));
        // The test expects " My:Site? " to be stored as "mysite", with spaces, colon and question
        // mark dropped and letters lowered, while the address is kept as typed. The new record is
        // appended as index 3, so count goes from 3 to 4.
        SetCell(p->sg1, 1, 1, QStringLiteral(" My:Site? "));
        SetCell(p->sg1, 2, 1, QStringLiteral("http://My.Site"));
        p->BitBtn1Click();
        QCOMPARE(p->stack->currentWidget(), p->Panelvldata);
        QCOMPARE(Key(path, "0", "count"), QStringLiteral("4"));
        QCOMPARE(Key(path, "0", "3.HName"), QStringLiteral("mysite"));
        QCOMPARE(Key(path, "0", "3.HAdrr"), QStringLiteral("http://My.Site"));
        QCOMPARE(Key(path, "0", "3.HImageVerify"), QStringLiteral("17"));

        // The editor shows every record of the category: row 0 holds captions, and row r holds
        // record r-1, labelled with its row number. So four records give five rows, and row 4
        // holds record 3, mysite.
        p->lvEdtClick();
        QCOMPARE(p->sg1->rowCount(), 5);
        QCOMPARE(p->sg1->item(2, 0)->text(), QStringLiteral("数据序号： 2"));
        QCOMPARE(p->sg1->item(4, 1)->text(), QStringLiteral("mysite"));
        // Row 1 is record 0. Unlike the add, the edit keeps the name's case and spaces, and the
        // saved record's HImageVerify becomes 17.
        SetCell(p->sg1, 1, 1, QStringLiteral("Upper Case"));
        p->BitBtn1Click();
        QCOMPARE(Key(path, "0", "0.HName"), QStringLiteral("Upper Case"));
        QCOMPARE(Key(path, "0", "0.HImageVerify"), QStringLiteral("17")); // was 3
        QCOMPARE(p->lvdata->Caption(0), QStringLiteral("Upper Case"));

        // Each window keeps its own editor mode.
        TDataPanel* other = Open(path);
        // Two windows on the same file: each TDataPanel holds its own EditorMode, 2 after an edit
        // and 1 after an add.
        other->lvEdtClick();
        p->lvAddClick();
        QCOMPARE(other->EditorMode, 2);
        QCOMPARE(p->EditorMode, 1);
    }

    // Leaving the grid in either of two ways must write nothing: with the cancel button, or by
    // selecting another category while an edit is open.
    void cancelAndAnotherCategoryWriteNothing() {
        const QString path = Sample("cancel.qdf");
        TDataPanel* p = Open(path);
        Select(p, QStringLiteral("网址"));
        const QByteArray before = ReadAll(path);
        p->lvAddClick();
        SetCell(p->sg1, 1, 1, QStringLiteral("typed"));
        // Compared byte for byte against the copy read before the add, and the list still shows
        // the three original rows.
        p->BitBtn2Click();
        QCOMPARE(ReadAll(path), before);
        QCOMPARE(p->lvdata->RowCount(), 3);

        p->lvEdtClick();
        SetCell(p->sg1, 1, 1, QStringLiteral("typed"));
        // The typed "typed" is discarded: record 0 keeps its name "a", and the list now shows the
        // CDKEY columns.
        Select(p, QStringLiteral("CDKEY")); // closes the grid
        QCOMPARE(p->stack->currentWidget(), p->Panelvldata);
        QCOMPARE(Key(path, "0", "0.HName"), QStringLiteral("a"));
        QCOMPARE(p->lvdata->ColumnCaption(0), QStringLiteral("软件名称"));
    }

    // Drops from a's tree or list into b's copy the data into b's file; the last check proves a's
    // file is left byte for byte as it was. Accepting a drop is checked first with the DragOver
    // methods, then done with DragDrop.
    void dropsBetweenTwoPanels() {
        const QString pathA = Sample("a.qdf");
        const QString pathB = dir_.filePath("b.qdf");
        TDataPanel* a = Open(pathA);
        TDataPanel* b = New(pathB);
        Select(a, QStringLiteral("网址"));
        Select(b, QStringLiteral("网址"));
        const QByteArray sourceBefore = ReadAll(pathA);

        // A category with its subcategories and records, into the other file.
        QVERIFY(!b->tvdataDragOver(a->tvdata, NodeNamed(b, QStringLiteral("个人信息簿"))));
        // a's current node is 网址 with its subtree, and it may only land on a node of the same
        // type.
        QTreeWidgetItem* target = NodeNamed(b, QStringLiteral("网址"));
        QVERIFY(b->tvdataDragOver(a->tvdata, target));
        b->tvdataDragDrop(a->tvdata, target);
        // b starts with three table entries, so copying 网址, News and Sub makes six. They are
        // inserted right after the target, at indices 1 to 3, one level deeper than in a. The new
        // ids continue from b's own: 3, 4 and 5. The record sections move with them, so a's [0]
        // becomes b's [3] and a's [7] becomes b's [5], with their record fields unchanged.
        QCOMPARE(Key(pathB, "addrclass", "count"), QStringLiteral("6"));
        QCOMPARE(Key(pathB, "addrclass", "1.hassociate"), QStringLiteral("3"));
        QCOMPARE(Key(pathB, "addrclass", "1.hlevel"), QStringLiteral("1"));
        QCOMPARE(Key(pathB, "addrclass", "3.hCategoryName"), QStringLiteral("Sub"));
        QCOMPARE(Key(pathB, "addrclass", "3.hlevel"), QStringLiteral("3"));
        QCOMPARE(Key(pathB, "3", "count"), QStringLiteral("3"));
        QCOMPARE(Key(pathB, "3", "0.HImageVerify"), QStringLiteral("3"));
        QCOMPARE(Key(pathB, "5", "0.HName"), QStringLiteral("s"));
        QCOMPARE(b->LastCategoryId, 5);
        QCOMPARE(target->child(0)->child(0)->child(0)->text(0), QStringLiteral("Sub"));

        // Highlighted records into the other window's list.
        a->lvdata->SetRowSelected(0, true);
        // Rows 0 and 2 are records a and c of a's 网址 list. Dropping them on b's list at position
        // -1 appends them to b's current category, whose section [0] was empty.
        a->lvdata->SetRowSelected(2, true);
        QVERIFY(b->lvdataDragOver(a->lvdata));
        b->lvdataDragDrop(a->lvdata, -1);
        QCOMPARE(Key(pathB, "0", "count"), QStringLiteral("2"));
        QCOMPARE(Key(pathB, "0", "1.HName"), QStringLiteral("c"));
        Select(b, QStringLiteral("CDKEY"));
        QVERIFY(!b->lvdataDragOver(a->lvdata)); // the types differ

        // Records onto a category of the other window's tree.
        QTreeWidgetItem* copied = b->tvdata->topLevelItem(0)->child(0);
        // copied is the 网址 copy made above, id 3. Dropping records on it makes it current and
        // appends a and c after its three records, so count goes from 3 to 5 and index 4 is c.
        b->tvdataDragDrop(a->lvdata, copied);
        QCOMPARE(b->tvdata->currentItem(), copied);
        QCOMPARE(Key(pathB, "3", "count"), QStringLiteral("5"));
        QCOMPARE(Key(pathB, "3", "4.HName"), QStringLiteral("c"));

        QCOMPARE(ReadAll(pathA), sourceBefore);
    }

    // Within one file a drop moves records instead of copying them, and a category can be moved
    // inside the tree.
    void dropsWithinOnePanel() {
        const QString path = Sample("own.qdf");
        TDataPanel* p = Open(path);
        Select(p, QStringLiteral("网址"));

        // Reordering: a dropped on c.
        p->lvdata->SetRowSelected(0, true);
        // Record a dropped on row 2 is placed before c: a, b, c becomes b, a, c. The file and the
        // list both follow the new order.
        p->lvdataDragDrop(p->lvdata, 2);
        QCOMPARE(Key(path, "0", "0.HName"), QStringLiteral("b"));
        QCOMPARE(Key(path, "0", "1.HName"), QStringLiteral("a"));
        QCOMPARE(p->lvdata->Caption(2), QStringLiteral("c"));

        // Records onto another category of the same tree.
        p->lvdata->clearSelection();
        // Now rows 0 and 2 are b and c. Moving them onto News (id 5) creates its section [5] with
        // two records, and section [0] keeps only a.
        p->lvdata->SetRowSelected(0, true);
        p->lvdata->SetRowSelected(2, true);
        QTreeWidgetItem* news = NodeNamed(p, QStringLiteral("News"));
        QVERIFY(!p->tvdataDragOver(p->lvdata, NodeNamed(p, QStringLiteral("CDKEY"))));
        p->tvdataDragDrop(p->lvdata, news);
        QCOMPARE(Key(path, "5", "count"), QStringLiteral("2"));
        QCOMPARE(Key(path, "5", "1.HName"), QStringLiteral("c"));
        QCOMPARE(Key(path, "0", "count"), QStringLiteral("1"));
        QCOMPARE(Key(path, "0", "0.HName"), QStringLiteral("a"));
        QCOMPARE(p->lvdata->RowCount(), 1);

        // Moving a category: refused onto its parent, accepted elsewhere of its type.
        Select(p, QStringLiteral("Sub"));
        // Sub's parent is News, so dropping on News is refused, and so is dropping Sub on itself.
        QVERIFY(!p->tvdataDragOver(p->tvdata, news));
        QVERIFY(!p->tvdataDragOver(p->tvdata, NodeNamed(p, QStringLiteral("Sub"))));
        QTreeWidgetItem* web = NodeNamed(p, QStringLiteral("网址"));
        QVERIFY(p->tvdataDragOver(p->tvdata, web));
        // After the move 网址 has News and Sub as children. Sub stays table entry 2, now at level 1,
        // and keeps id 7, so its records in section [7] are still its own.
        p->tvdataDragDrop(p->tvdata, web);
        QCOMPARE(web->childCount(), 2);
        QCOMPARE(Key(path, "addrclass", "2.hCategoryName"), QStringLiteral("Sub"));
        QCOMPARE(Key(path, "addrclass", "2.hlevel"), QStringLiteral("1"));
        QCOMPARE(Key(path, "addrclass", "2.hassociate"), QStringLiteral("7"));
    }

    void deletesACategoryWithItsSubcategories() {
        const QString path = Sample("del.qdf");
        TDataPanel* p = Open(path);
        Select(p, QStringLiteral("网址"));
        // TBoxAnswerer answers the confirmation box with Yes and records the texts of the boxes it
        // answered.
        TBoxAnswerer answer(QMessageBox::Yes);
        // Deleting 网址 also removes News and Sub: the table shrinks from 5 entries to 2, sections
        // [0] and [7] go away, and the contacts' section [1] is kept.
        p->tvdelClick();
        QCOMPARE(answer.texts(), QStringList{QStringLiteral("确实要删除该数据吗？")});
        QCOMPARE(Key(path, "addrclass", "count"), QStringLiteral("2"));
        QCOMPARE(Key(path, "0", "count"), QStringLiteral("<none>"));
        QCOMPARE(Key(path, "7", "count"), QStringLiteral("<none>"));
        QCOMPARE(Key(path, "1", "count"), QStringLiteral("2"));
        QCOMPARE(p->tvdata->topLevelItemCount(), 2);
    }

    // A damaged file: a huge count with one stray key, whose category has no id. Neither
    // deleting it nor adding to it may reach the records of category 0.
    void aCategoryWithoutAnIdNeverReachesAnothersRecords() {
        // The table claims 99999999 entries but holds only 0 to 4 and one stray index 9000. The
        // stray entry has a name and a type but no hassociate.
        std::string damaged = kSample;
        damaged.replace(damaged.find("count=5"), 7, "count=99999999");
        damaged.insert(damaged.find("[0]"), "9000.hCategoryName=junk\r\n9000.htype=1\r\n");
        const QString path = Sample("junk.qdf", damaged);
        TDataPanel* p = Open(path);
        QTreeWidgetItem* junk = NodeNamed(p, QStringLiteral("junk"));
        QVERIFY(junk);
        // The entry without an id is given 8, one past the largest id in the file, 7, so it cannot
        // share a section with any existing category.
        QCOMPARE(p->TvData(junk).CategoryId, 8);
        Select(p, QStringLiteral("junk"));
        QCOMPARE(p->lvdata->RowCount(), 0);
        p->lvAddClick();
        SetCell(p->sg1, 1, 1, QStringLiteral("new"));
        p->BitBtn1Click();
        // The write puts the new record in section [8] and saves the category at table index 5
        // with hassociate 8, while section [0] keeps its three records.
        QCOMPARE(Key(path, "8", "0.HName"), QStringLiteral("new"));
        QCOMPARE(Key(path, "addrclass", "5.hassociate"), QStringLiteral("8"));
        QCOMPARE(Key(path, "0", "count"), QStringLiteral("3"));

        // Deleting junk removes only section [8] and its table entry, bringing the table back to
        // the five entries of the sample.
        TBoxAnswerer answer(QMessageBox::Yes);
        Select(p, QStringLiteral("junk"));
        p->tvdelClick();
        QCOMPARE(Key(path, "0", "count"), QStringLiteral("3"));
        QCOMPARE(Key(path, "0", "2.HName"), QStringLiteral("c"));
        QCOMPARE(Key(path, "8", "count"), QStringLiteral("<none>"));
        QCOMPARE(Key(path, "addrclass", "count"), QStringLiteral("5"));
    }

    void deletingTheLastCategoryClosesTheEditor() {
        const QString path = dir_.filePath("last.qdf");
        TDataPanel* p = New(path);
        TBoxAnswerer answer(QMessageBox::Yes);
        // A new file has three top-level categories. Two are deleted here, and the last one,
        // CDKEY, is deleted below while an add editor is open.
        for (const QString& name : {QStringLiteral("网址"), QStringLiteral("个人信息簿")}) {
            Select(p, name);
            p->tvdelClick();
        }
        Select(p, QStringLiteral("CDKEY"));
        // Deleting the category the editor belongs to must also close the editor: the stack goes
        // back to the list, which is left empty.
        p->lvAddClick();
        p->tvdelClick();
        QCOMPARE(answer.texts().size(), 3);
        QCOMPARE(p->tvdata->topLevelItemCount(), 0);
        QCOMPARE(p->stack->currentWidget(), p->Panelvldata);
        QCOMPARE(p->lvdata->RowCount(), 0);
    }

    void refusedWriteChangesNothingAndReloads() {
        const QString path = Sample("ro.qdf");
        TDataPanel* p = Open(path);
        Select(p, QStringLiteral("网址"));
        const QByteArray before = ReadAll(path);
        // The file is made read-only before the add, so the write in BitBtn1Click fails.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        p->lvAddClick();
        SetCell(p->sg1, 1, 1, QStringLiteral("new"));
        // The failed write shows one box whose text names the file. The file keeps its bytes, and
        // the list is reloaded from the file, so it shows the original three rows.
        TBoxAnswerer answer(QMessageBox::Ok);
        p->BitBtn1Click();
        QCOMPARE(answer.texts(), QStringList{QStringLiteral("Unable to write to ") + path});
        QCOMPARE(ReadAll(path), before);
        QCOMPARE(p->lvdata->RowCount(), 3); // what the file holds
        // Write permission is restored before the test returns.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void stoppedLoadKeepsTheCategoryTable() {
        const QString path = Sample("stop.qdf");
        // The window is built without Open: the panel gets its DataFile directly and loads the
        // tree through a progress object of the test's own.
        windows_.push_back(std::make_unique<TfrmCdChild>());
        TDataPanel* p = windows_.back()->Panelquorin;
        windows_.back()->DataFilePath = path;
        p->DataFile = std::make_unique<vantaro::TQuorinIniFile>(fromQ(path), 2);
        TfrmThisProgress progress;
        // HoldBusy is called before the load, and BusyFlag is expected to be clear again once
        // LoadCategoryTree returns.
        progress.StopFlag = true; // closed by the user: the load ends after the first entry
        progress.HoldBusy();
        p->LoadCategoryTree(progress);
        QVERIFY(!BusyFlag);
        QCOMPARE(p->tvdata->topLevelItemCount(), 1);
        QVERIFY(!p->TreeComplete);
        const QByteArray before = ReadAll(path);
        TBoxAnswerer answer(QMessageBox::Ok);
        // With TreeComplete false, making a new category is refused with one box; nothing is
        // written to the file and the node gets no child.
        p->tvnewwebClick();
        QCOMPARE(answer.texts().size(), 1);
        QCOMPARE(ReadAll(path), before);
        QCOMPARE(p->tvdata->topLevelItem(0)->childCount(), 0);
    }

    void editorKeepsItsFixedRowAndColumnInView() {
        // Sixty records in a small window: the grid must scroll, its captions and labels not.
        std::string text = kSample;
        // Section [0] is rebuilt with sixty web records, n0 to n59, each with an address and
        // HImageVerify 17.
        std::string records = "[0]\r\ncount=60\r\n";
        for (int i = 0; i < 60; ++i) {
            const std::string k = std::to_string(i) + ".";
            records += k + "HName=n" + std::to_string(i) + "\r\n" + k + "HAdrr=http://" + std::to_string(i) + "\r\n" +
                       k + "HImageVerify=17\r\n";
        }
        // Replaces everything from the [0] header up to the [1] header, that is the whole of the
        // original section [0], which in kSample comes just before [1].
        const size_t from = text.find("[0]\r\n"), to = text.find("[1]\r\n");
        text.replace(from, to - from, records);
        const QString path = Sample(QStringLiteral("grid.qdf"), text);

        TDataPanel* p = Open(path);
        TfrmCdChild* w = windows_.back().get();
        // The window must really be shown and exposed before the grid has a size, so that its
        // scroll bars have a range to move in.
        w->resize(420, 260);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        Select(p, QStringLiteral("网址"));
        QCOMPARE(p->lvdata->RowCount(), 60);
        p->lvEdtClick();
        QTableWidget* g = p->sg1;
        QCoreApplication::processEvents();

        // The captions and labels are headings, which do not scroll away.
        QVERIFY(g->horizontalHeader()->isVisible() && g->verticalHeader()->isVisible());
        // The grid's own row 0 and column 0 are hidden, and their captions and labels appear as
        // header items instead. Header row 60 is grid row 60, which holds record 59.
        QVERIFY(g->isRowHidden(0) && g->isColumnHidden(0));
        QCOMPARE(g->horizontalHeaderItem(1)->text(), QStringLiteral("缓冲区网址名称"));
        QCOMPARE(g->horizontalHeaderItem(2)->text(), QStringLiteral("缓冲区网址"));
        QCOMPARE(g->verticalHeaderItem(60)->text(), QStringLiteral("数据序号： 60"));
        // The row header is 90 wide for the edit labels and 100 wide for the add label below.
        QCOMPARE(g->verticalHeader()->width(), 90);
        // Opened at the first cells, with the current cell in column 2 all the same.
        QCOMPARE(g->currentColumn(), 2);
        QCOMPARE(g->horizontalScrollBar()->value(), 0);
        QCOMPARE(g->verticalScrollBar()->value(), 0);
        g->scrollToBottom();
        QVERIFY(g->verticalScrollBar()->value() > 0);
        QVERIFY(g->verticalHeader()->isVisible());

        // The grid still reads and writes the same cells.
        SetCell(g, 1, 60, QStringLiteral("last"));
        // Grid row 60 maps to record 59; the save changes its name and leaves the record count at
        // 60.
        p->BitBtn1Click();
        QCOMPARE(Key(path, "0", "59.HName"), QStringLiteral("last"));
        QCOMPARE(Key(path, "0", "count"), QStringLiteral("60"));

        // Adding shows its label the same way.
        p->lvAddClick();
        // In an add the one data row is labelled in the row header, and the grid again opens
        // scrolled to the left.
        QCOMPARE(g->verticalHeaderItem(1)->text(), QStringLiteral("添加新数据： "));
        QCOMPARE(g->verticalHeader()->width(), 100);
        QCOMPARE(g->horizontalScrollBar()->value(), 0);
    }

    void eachCategoryTypeHasItsOwnPicturePair() {
        const QString path = Sample("pictures.qdf");
        TDataPanel* p = Open(path);
        // Icons are compared through their 16-pixel images in a given mode, since QIcon objects
        // themselves cannot be compared for equal pictures.
        const auto image = [](const QIcon& icon, QIcon::Mode mode) { return icon.pixmap(16, mode).toImage(); };
        QList<QImage> seen;
        // For each of the four category types, the normal and selected images must differ, and
        // neither may equal any image of a type already checked, so all eight images are
        // different.
        for (int type : {vantaro::kTypeWeb, vantaro::kTypeContact, vantaro::kTypeRelease, vantaro::kTypeCdKey}) {
            const QIcon icon = CategoryNodeIcon(type);
            const QImage normal = image(icon, QIcon::Normal), selected = image(icon, QIcon::Selected);
            QVERIFY2(normal != selected, qPrintable(QString::number(type)));
            for (const QImage& other : seen) QVERIFY2(normal != other && selected != other, qPrintable(QString::number(type)));
            seen << normal << selected;
        }
        // The nodes carry the pair of their type.
        const QIcon web = NodeNamed(p, QStringLiteral("News"))->icon(0);
        // The News node carries exactly the web pair, in both modes.
        QCOMPARE(image(web, QIcon::Selected), image(CategoryNodeIcon(vantaro::kTypeWeb), QIcon::Selected));
        QCOMPARE(image(web, QIcon::Normal), image(CategoryNodeIcon(vantaro::kTypeWeb), QIcon::Normal));
    }

    void hugeCountWithAStrayKeyLosesNoCategory() {
        // "count" of 2^40 and one key of a high index, in the category table and in a section.
        std::string text = kSample;
        // Both replacements cover exactly the old text: 20 characters for the table header with
        // count=5, 12 for the [0] header with count=3. Each count becomes 2^40 and is followed by
        // one key at index 1999999999.
        text.replace(text.find("[addrclass]\r\ncount=5"), 20, "[addrclass]\r\ncount=1099511627776\r\n1999999999.HName=x");
        text.replace(text.find("[0]\r\ncount=3"), 12, "[0]\r\ncount=1099511627776\r\n1999999999.HName=far");
        const QString path = Sample(QStringLiteral("huge.qdf"), text);

        TDataPanel* p = Open(path);
        QVERIFY(p->TreeComplete);
        // The stray table key makes no extra node, and the five real categories all load.
        QCOMPARE(p->FlattenTree().size(), size_t(5));
        Select(p, QStringLiteral("网址"));
        // The list shows records 0 to 2 and then the record at the far index, "far", as row 3.
        QCOMPARE(p->lvdata->RowCount(), 4);
        QCOMPARE(p->lvdata->Caption(3), QStringLiteral("far"));
        // The new web category is saved into the table before 个人信息簿, which moves from index 3 to
        // 4, and the table count becomes 6. The huge count in section [0] is left as it was.
        p->tvnewwebClick();
        QCOMPARE(Key(path, "addrclass", "count"), QStringLiteral("6"));
        QCOMPARE(Key(path, "addrclass", "4.hCategoryName"), QStringLiteral("个人信息簿"));
        QCOMPARE(Key(path, "0", "count"), QStringLiteral("1099511627776")); // untouched
    }

    void fileGoneKeepsWhatIsShownAndWritesNothing() {
        const QString path = Sample("gone.qdf");
        TDataPanel* p = Open(path);
        Select(p, QStringLiteral("网址"));
        // The file is moved away while the panel still shows its content.
        QVERIFY(QFile::rename(path, path + QStringLiteral(".moved")));

        // Nothing that writes is offered.
        p->popmtvquorinPopup();
        // With the file missing, the tree menu disables new category, delete and edit, and the
        // list menu disables add, edit and delete, while select-all and browse stay enabled.
        QVERIFY(!p->tvnewweb->isEnabled() && !p->tvdel->isEnabled() && !p->tvedt->isEnabled());
        p->lvdata->SetRowSelected(0, true);
        p->popmlvquorinPopup();
        QVERIFY(!p->lvAdd->isEnabled() && !p->lvEdt->isEnabled() && !p->lvDelSel->isEnabled());
        QVERIFY(p->lvSelall->isEnabled() && p->browsealldata->isEnabled());
        QVERIFY(!p->tvdataDragOver(p->lvdata, NodeNamed(p, QStringLiteral("News"))));

        // A write already under way is refused with a message, and the window keeps its content.
        p->lvAddClick();
        // The add editor was opened before the menus were checked, so saving it is a write already
        // under way.
        SetCell(p->sg1, 1, 1, QStringLiteral("new"));
        {
            // TBoxAnswerer is scoped to this block, so it answers only the one message from this
            // save.
            TBoxAnswerer answer(QMessageBox::Ok);
            p->BitBtn1Click();
            QCOMPARE(answer.texts().size(), 1);
            QVERIFY(answer.last().contains(path));
        }
        // The refused save does not recreate the file; the tree keeps its five categories, and the
        // contacts still show from what is held in memory.
        QVERIFY(!QFile::exists(path));
        QCOMPARE(p->FlattenTree().size(), size_t(5));
        Select(p, QStringLiteral("个人信息簿"));
        QCOMPARE(p->lvdata->RowCount(), 2);
        QCOMPARE(p->lvdata->Caption(1), QStringLiteral("李四"));

        // Back in place, the file takes writes again.
        QVERIFY(QFile::rename(path + QStringLiteral(".moved"), path));
        // Once the file is back, the same menu enables writing again, and making a new contact
        // category writes a sixth table entry.
        p->popmtvquorinPopup();
        QVERIFY(p->tvnewaddr->isEnabled() && p->tvdel->isEnabled());
        p->tvnewaddrClick();
        QCOMPARE(Key(path, "addrclass", "count"), QStringLiteral("6"));
    }

    void menuItemsFollowTheSelection() {
        const QString path = Sample("menu.qdf");
        TDataPanel* p = Open(path);
        // The sample's remembered category is 个人信息簿, a contact category, so only the contact kind
        // of new category is offered, and export to favourites is disabled while export to Excel
        // is enabled.
        p->popmtvquorinPopup(); // a contact category is selected
        QVERIFY(p->tvnewaddr->isEnabled());
        QVERIFY(!p->tvnewweb->isEnabled() && !p->tvnewCDKEY->isEnabled() && !p->tvnewsoftware->isEnabled());
        QVERIFY(!p->export2fav->isEnabled() && p->gerenInfo2excel->isEnabled() && p->tvdel->isEnabled());
        p->popmlvquorinPopup();
        QVERIFY(p->lvAdd->isEnabled() && p->browsealldata->isEnabled());
        // Edit and delete need a highlighted row; after one is highlighted, edit is enabled, while
        // the single-browser item stays disabled for contacts.
        QVERIFY(!p->lvEdt->isEnabled() && !p->lvDelSel->isEnabled()); // nothing highlighted
        p->lvdata->SetRowSelected(0, true);
        p->popmlvquorinPopup();
        QVERIFY(p->lvEdt->isEnabled() && !p->BrowseInOneBrowser->isEnabled());

        // An empty tree offers every new category, which becomes a top-level node.
        p->tvdata->clear();
        // With no node at all, every kind of new category is offered and delete is not.
        p->popmtvquorinPopup();
        QVERIFY(p->tvnewweb->isEnabled() && p->tvnewaddr->isEnabled() && p->tvnewCDKEY->isEnabled());
        QVERIFY(!p->tvdel->isEnabled());
        // On the emptied tree the new CDKEY node is top-level. The table in the file is rewritten
        // from the tree, so five entries become one. Its id is 8, past the largest id 7 of the
        // sample, and it has the default name 新建节点.
        p->tvnewCDKEYClick();
        QCOMPARE(p->tvdata->topLevelItemCount(), 1);
        QCOMPARE(Key(path, "addrclass", "count"), QStringLiteral("1"));
        QCOMPARE(Key(path, "addrclass", "0.hassociate"), QStringLiteral("8"));
        QCOMPARE(Key(path, "addrclass", "0.hCategoryName"), QStringLiteral("新建节点"));

        // Deleting rows with a check mark rewrites the section even when none is checked.
        Select(p, QStringLiteral("新建节点"));
        // No row is checked, yet the section of the new category is written with a count of 0.
        p->lvDelSelClick();
        QCOMPARE(Key(path, "8", "count"), QStringLiteral("0"));
    }
};

// Generates main, which creates the application object and runs each private slot as a test,
// calling cleanup after every one.
QTEST_MAIN(TestDataPanel)
#include "tst_datapanel.moc"
