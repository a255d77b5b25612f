// Quick find window: Start menu entry and Ctrl+F, one window; the list follows the typed text with
// the batch search's hits; a superseded query never reaches the list; a hit opens its catalogue
// at the found file or folder, names that are not UTF-8 included.
#include "app/tempenv.h"
#include "core/catalogue/batchsearch.h"
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/findindex.h"
#include "core/common/paths.h"
#include "gui/app/cdchild.h"
#include "gui/app/cdmain.h"
#include "gui/catalogue/cataloguelistmodel.h"
#include "gui/catalogue/cataloguepanel.h"
#include "gui/catalogue/quickfind.h"
#include "gui/common/qtext.h"
#include "gui/common/quorinlistview.h"
#include "gui/common/searchpanel.h"
#include "gui/common/shellhost.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

static TTempEnvironment g_env;

namespace {

// GBK bytes: a disc name and a file name that are not UTF-8.
const std::string kGbkDisc = "\xb9\xe2\xc5\xcc";       // 光盘
const std::string kGbkName = "\xce\xc4\xbc\xfe-setup.txt"; // 文件-setup.txt

struct Collector : vantaro::TBatchSearchObserver {
    QList<QStringList> rows;
    void HitsFound(std::vector<vantaro::TBatchHit>& hits) override {
        for (const auto& h : hits)
            rows << QStringList{ShownText(h.catalogueName), ShownText(h.name), ShownText(h.folder), toQ(h.sizeShow)};
    }
};

} // namespace

class TestQuickFind : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void cleanupTestCase() { std::filesystem::remove_all(home()); }
    void startMenuAndCtrlFShowOneWindow();
    void listFollowsTheTextWithTheSearchsHits_data();
    void listFollowsTheTextWithTheSearchsHits();
    void supersededQueryNeverShows();
    void openingAHitSelectsItInItsCatalogue_data();
    void openingAHitSelectsItInItsCatalogue();

private:
    std::string home() const { return vantaro::ProgramFolder(false); }
    void MakeLibrary() {
        const std::string h = home();
        std::filesystem::create_directories(h + "/sub");
        auto a = vantaro::TCatalogueStore::Prepare(h + "/a.db");
        a.Append({0, -1, "/m 卷标： DISC", "", ""});
        a.Append({1, 0, "/m/SETUP", "", ""});
        a.Append({-1, 1, "/m/SETUP/readme.txt", "7000字节", "7000"});
        a.Append({-1, 0, "/m/Setup.EXE", "195.31KB  (200000字节)", "200000"});
        a.Append({-1, 1, "/m/SETUP/" + kGbkName, "3字节", "3"});
        a.Close();
        auto b = vantaro::TCatalogueStore::Prepare(h + "/sub/" + kGbkDisc + ".db");
        b.Append({0, -1, "/n 卷标： OTHER", "", ""});
        b.Append({2, 0, "/n/docs", "", ""});
        for (int i = 0; i < 50; ++i)
            b.Append({-1, 2, "/n/docs/note" + std::to_string(i) + ".txt", std::to_string(i) + "字节", std::to_string(i)});
        b.Append({-1, 0, "/n/setup2.ini", "9字节", "9"});
        b.Close();
    }
    // The rows the batch search gives over the same catalogues.
    QList<QStringList> Expected(const QString& text) {
        std::vector<std::string> cats;
        std::atomic<bool> stop{false};
        vantaro::CollectFindCatalogues({home()}, stop, cats);
        std::vector<vantaro::TBatchSearchLine> lines;
        for (const auto& c : cats) lines.push_back({c, true});
        vantaro::TBatchSearchCriteria criteria;
        criteria.searchName = true;
        criteria.nameText = fromQ(text);
        Collector col;
        vantaro::SearchCatalogues(lines, criteria, stop, col);
        return col.rows;
    }
    static QList<QStringList> Shown(TQuorinListView* list) {
        QList<QStringList> rows;
        for (int r = 0; r < list->RowCount(); ++r)
            rows << QStringList{list->SubItem(r, 0), list->SubItem(r, 1), list->SubItem(r, 2), list->SubItem(r, 3)};
        return rows;
    }
    TfrmQuickFind* Open() {
        main_->quickfind->trigger();
        auto* w = qobject_cast<TfrmQuickFind*>(main_->QuickFindWindow.data());
        return w;
    }
    // Types the text as keystrokes and waits until the list shows its answer.
    void Type(TfrmQuickFind* w, const QString& text) {
        QSignalSpy answered(w, &TfrmQuickFind::queryAnswered);
        w->edtfind->clear();
        QTest::keyClicks(w->edtfind, text);
        if (text.isEmpty()) w->RunQuery(); // no keystroke to wait for
        QTRY_VERIFY_WITH_TIMEOUT(!answered.isEmpty() && answered.last().at(0).toULongLong() == w->CurrentQuery(), 10000);
    }

    std::unique_ptr<TfrmCdMain> main_;
    QPointer<QThread> worker_;
};

void TestQuickFind::init() {
    // Qt's own file names cannot name the folder that is not UTF-8.
    std::filesystem::remove_all(home());
    std::filesystem::create_directories(home());
    MakeLibrary();
    main_ = std::make_unique<TfrmCdMain>();
    main_->Timer1->stop();
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
}

void TestQuickFind::cleanup() {
    if (main_->QuickFindWindow) worker_ = qobject_cast<TfrmQuickFind*>(main_->QuickFindWindow.data())->Worker();
    main_.reset();
    // The worker ends once its window has gone and frees itself.
    QTRY_VERIFY_WITH_TIMEOUT(worker_.isNull(), 10000);
}

void TestQuickFind::startMenuAndCtrlFShowOneWindow() {
    QCOMPARE(main_->quickfind->text(), QStringLiteral("快速查找"));
    QVERIFY(main_->openstart->actions().contains(main_->quickfind));
    TfrmQuickFind* first = Open();
    QVERIFY(first);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    QCOMPARE(first->windowTitle(), QStringLiteral("快速查找"));
    QCOMPARE(first->panelSearch->elvsearch->ColumnCount(), 5);
    QCOMPARE(first->panelSearch->elvsearch->ColumnCaption(1), QStringLiteral("文件或目录所在光盘"));
    QCOMPARE(Open(), first);
    first->close();
    QTRY_VERIFY(main_->QuickFindWindow.isNull());

    main_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    QTest::keyClick(main_.get(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(!main_->QuickFindWindow.isNull());
}

void TestQuickFind::listFollowsTheTextWithTheSearchsHits_data() {
    QTest::addColumn<QStringList>("texts");
    // Index-sized fragments, short ones the scan answers, one that narrows as it grows, a
    // fragment of a name that is not UTF-8, and nothing at all.
    QTest::newRow("growing") << QStringList{"se", "set", "setup", "setup."};
    QTest::newRow("case and blanks") << QStringList{"SETUP", " Setup "};
    QTest::newRow("many") << QStringList{"note", "note1", "x"};
    QTest::newRow("undecodable") << QStringList{"-setup.t"};
    QTest::newRow("empty") << QStringList{"", "  "};
}

void TestQuickFind::listFollowsTheTextWithTheSearchsHits() {
    QFETCH(QStringList, texts);
    TfrmQuickFind* w = Open();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    for (const QString& text : texts) {
        Type(w, text);
        QCOMPARE(Shown(w->panelSearch->elvsearch), Expected(text));
    }
}

void TestQuickFind::supersededQueryNeverShows() {
    TfrmQuickFind* w = Open();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QSignalSpy reports(w->Worker(), &TQuickFindThread::hitsFound);
    QSignalSpy answered(w, &TfrmQuickFind::queryAnswered);
    bool staleShown = false;
    TQuorinListView* list = w->panelSearch->elvsearch;
    connect(list->model(), &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int first, int last) {
        for (int r = first; r <= last; ++r) staleShown = staleShown || !list->SubItem(r, 1).contains("setup2");
    });
    // The first query is answered in full on the worker before the second is sent, with no event
    // processed meanwhile: its reports wait in the queue and arrive after it has been superseded.
    std::mutex mutex;
    std::condition_variable done;
    bool staleDone = false;
    // Only the stale query is waited for here: later answers must not reach this frame's locals.
    struct Watch {
        QMetaObject::Connection connection;
        ~Watch() { QObject::disconnect(connection); }
    } watch{connect(w->Worker(), &TQuickFindThread::queryDone, this, [&] {
        std::lock_guard lock(mutex);
        staleDone = true;
        done.notify_all();
    }, Qt::DirectConnection)};
    w->edtfind->setText("note");
    w->RunQuery();
    const quint64 stale = w->CurrentQuery();
    {
        std::unique_lock lock(mutex);
        QVERIFY(done.wait_for(lock, std::chrono::seconds(10), [&] { return staleDone; }));
    }
    QObject::disconnect(watch.connection);
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.at(0).at(0).toULongLong(), stale);
    w->edtfind->setText("setup2");
    w->RunQuery();
    QTRY_VERIFY_WITH_TIMEOUT(!answered.isEmpty() && answered.last().at(0).toULongLong() == w->CurrentQuery(), 10000);
    QVERIFY(!staleShown);
    QCOMPARE(list->RowCount(), 1);
    for (const auto& a : answered) QVERIFY(a.at(0).toULongLong() != stale);
}

void TestQuickFind::openingAHitSelectsItInItsCatalogue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");     // the hit's name column
    QTest::addColumn<bool>("file");
    QTest::addColumn<QString>("selected"); // the file line or tree node selected in the catalogue
    QTest::newRow("file in a folder") << "readme" << "readme.txt" << true << "readme";
    QTest::newRow("file at the root") << "setup.exe" << "setup.exe" << true << "setup";
    QTest::newRow("folder") << "setup" << "setup" << false << "SETUP";
    QTest::newRow("name not UTF-8") << "-setup.t" << ShownText(kGbkName) << true << ShownText(std::string("\xce\xc4\xbc\xfe-setup"));
    QTest::newRow("catalogue not UTF-8") << "setup2" << "setup2.ini" << true << "setup2";
    QTest::newRow("tenth of many in one folder") << "note" << "note9.txt" << true << "note9";
}

void TestQuickFind::openingAHitSelectsItInItsCatalogue() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(bool, file);
    QFETCH(QString, selected);
    TfrmQuickFind* w = Open();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    Type(w, text);
    TQuorinListView* list = w->panelSearch->elvsearch;
    int row = -1;
    for (int r = 0; r < list->RowCount() && row < 0; ++r)
        if (list->SubItem(r, 1) == name && (list->Row(r).imageIndex == 2) == file) row = r;
    QVERIFY2(row >= 0, qPrintable(name));
    const QModelIndex index = list->model()->index(row, 1);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());

    QCOMPARE(main_->DocumentWindowCount(), 1);
    TfrmCdChild* doc = main_->DocumentWindowAt(0);
    const auto* hint = std::any_cast<TQuickFindHit>(&list->Row(row).record);
    QVERIFY(hint);
    QCOMPARE(doc->CataloguePath, toQ(hint->hint.CataloguePath));
    struct stat st {};
    QCOMPARE(::stat(PathBytes(doc->CataloguePath).constData(), &st), 0);
    TCataloguePanel* panel = doc->panelpi;
    if (file) {
        const QModelIndex current = panel->lvpi->currentIndex();
        QVERIFY(current.isValid());
        QCOMPARE(panel->lvpiModel->Line(current.row()).name, selected);
        QCOMPARE(panel->lvpi->selectionModel()->selectedRows().size(), 1);
    } else {
        QVERIFY(panel->tvpi->currentItem());
        QCOMPARE(panel->tvpi->currentItem()->text(0), selected);
    }

    // Enter on the hit with the window already open: the same window, the hit selected again.
    panel->lvpi->clearSelection();
    w->activateWindow();
    list->setFocus();
    list->setCurrentIndex(index);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(main_->DocumentWindowCount(), 1);
    if (file) QCOMPARE(panel->lvpiModel->Line(panel->lvpi->currentIndex().row()).name, selected);
}

QTEST_MAIN(TestQuickFind)
#include "tst_quickfind.moc"
