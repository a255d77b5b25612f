// Main window and document windows: tabs, window commands, look-ups, closing.
#include "gui/app/cdchild.h"
#include "gui/app/cdmain.h"
#include "gui/app/handoff.h"
#include "core/catalogue/cataloguestore.h"
#include "gui/catalogue/cataloguepanel.h"
#include "gui/common/filechooser.h"
#include "gui/common/foldertree.h"
#include "core/common/history.h"
#include "gui/common/msgbox.h"
#include "core/databook/datafile.h"
#include "gui/databook/datapanel.h"
#include "gui/databook/datawidgets.h"
#include "gui/common/qtext.h"
#include "tempenv.h"
#include "../boxanswerer.h"
#include "../catalogueimport.h"
#include "../modalscript.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTreeView>
#include <QTreeWidgetItem>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QMdiArea>
#include <QMenu>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

// One temporary environment for the whole program; each test still gets its own program folder
// from init.
static TTempEnvironment g_env;

class TestCdMain : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowCommandsFollowTheDocumentWindows();
    void tabsFollowActivationAndClosing();
    void onlyTheTabPressedWithTheMouseMaySelect();
    void handOffTextWithoutMarkerBecomesTheCaption();
    void handOffOpensNamesWithStarsAndForeignBytes();
    void handedOffDataFileOpensAsData();
    void windowsAreFoundByNormalisedCaseKeepingPath();
    void dataFileThatIsNoRegularFileIsRefused();
    void bottomBarFitsTheStartButton();
    void boxesBelongToTheMainWindowAlsoInTheTray();
    void closeBoxOffRefusesEveryClose();
    void openCatalogueDocumentSkipsMissingAndReusesOpen();
    void catalogueFileListFitsTheDocumentWindow();
    void newDataDocumentAddsTheExtension();
    void startUpTimerReopensRememberedDataThenMinimises();
    void searchHitReaimsTheOpenDataWindow();
    void chooserListsAfreshEachTimeItShows();
    void captionsShowNamesAsTyped_data();
    void captionsShowNamesAsTyped();
    void openDialogOpensCataloguesByTheirBytes_data();
    void openDialogOpensCataloguesByTheirBytes();

private:
    // True only when all three window commands are on; CommandsDisabled needs all three off, so a
    // mixed state fails both checks.
    bool CommandsEnabled() const {
        return main_->curwin->isEnabled() && main_->allwin->isEnabled() && main_->closeall->isEnabled();
    }
    bool CommandsDisabled() const {
        return !main_->curwin->isEnabled() && !main_->allwin->isEnabled() && !main_->closeall->isEnabled();
    }
    QStringList TabTexts() const {
        QStringList out;
        for (int i = 0; i < main_->tc1->count(); ++i) out << main_->tc1->tabText(i);
        return out;
    }
    // Made anew in init and destroyed in cleanup, so every test starts with a main window that has
    // no document windows.
    std::unique_ptr<TfrmCdMain> main_;
};

void TestCdMain::init() {
    // A fresh program folder per test: no history carried over from an earlier one.
    static int round = 0;
    // The counter gives home1, home2 and so on; the variable changes before the window is made, so
    // this window sees only its own folder.
    qputenv("VANTARO_HOME", QFile::encodeName(g_env.dir.path() + QStringLiteral("/home%1").arg(++round)));
    main_ = std::make_unique<TfrmCdMain>();
    main_->Timer1->stop(); // no start-up minimising during the tests
    main_->show();
    // The tests click tabs and activate windows, which needs the window on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
}

void TestCdMain::cleanup() { main_.reset(); }

void TestCdMain::windowCommandsFollowTheDocumentWindows() {
    // The menu is never shown; emitting aboutToShow runs whatever updates the window commands when
    // it opens.
    emit main_->PopupMenu1->aboutToShow();
    QVERIFY(CommandsDisabled());

    TfrmCdChild* a = main_->CreateDocumentWindow(QStringLiteral("a.db"));
    emit main_->PopupMenu1->aboutToShow();
    QVERIFY(CommandsEnabled());

    TfrmCdChild* b = main_->CreateDocumentWindow(QStringLiteral("b.db"));
    // Closing one of two windows is checked without opening the menu again, so the command state
    // must follow the close itself.
    QVERIFY(b->close());
    QVERIFY(CommandsEnabled()); // one window remains
    QVERIFY(a->close());
    QVERIFY(CommandsDisabled()); // the last one went, without the menu being opened
    QCOMPARE(main_->DocumentWindowCount(), 0);
}

void TestCdMain::tabsFollowActivationAndClosing() {
    TfrmCdChild* a = main_->CreateDocumentWindow(QStringLiteral("a.db"));
    // Tabs take creation order and the newest window becomes current: here a is at 0 and b at 1.
    TfrmCdChild* b = main_->CreateDocumentWindow(QStringLiteral("光盘.db"));
    QCOMPARE(TabTexts(), (QStringList{"a.db", "光盘.db"}));
    QCOMPARE(main_->tc1->currentIndex(), 1);
    QCOMPARE(main_->WindowOfTab(0), a);
    QCOMPARE(main_->WindowOfTab(1), b);

    // Activating a window from code moves the tab selection with it.
    main_->mdiArea->setActiveSubWindow(a);
    QCOMPARE(main_->tc1->currentIndex(), 0);
    QCOMPARE(main_->CurrentDocumentWindow(), a);

    QVERIFY(a->close());
    QCOMPARE(TabTexts(), QStringList{"光盘.db"});
    // After a closes, b slides to tab 0; its activation can come after further events, hence the
    // waiting compare.
    QTRY_COMPARE(main_->mdiArea->activeSubWindow(), b);
    QCOMPARE(main_->tc1->currentIndex(), 0);
    QCOMPARE(main_->WindowOfTab(0), b);
}

void TestCdMain::onlyTheTabPressedWithTheMouseMaySelect() {
    TfrmCdChild* a = main_->CreateDocumentWindow(QStringLiteral("a.db"));
    TfrmCdChild* b = main_->CreateDocumentWindow(QStringLiteral("b.db"));
    QCOMPARE(main_->mdiArea->activeSubWindow(), b);

    // A left click at the centre of tab 0 records that tab as pressed and activates its window.
    QTest::mouseClick(main_->tc1, Qt::LeftButton, {}, main_->tc1->tabRect(0).center());
    QCOMPARE(main_->MouseTabIndex, 0);
    QCOMPARE(main_->tc1->currentIndex(), 0);
    QCOMPARE(main_->mdiArea->activeSubWindow(), a);

    // A change that did not come from a mouse press (keyboard, wheel) is turned back.
    main_->tc1->setCurrentIndex(1);
    QCOMPARE(main_->tc1->currentIndex(), 0);
    QCOMPARE(main_->mdiArea->activeSubWindow(), a);

    // A press outside every tab.
    QTest::mousePress(main_->tc1, Qt::RightButton, {}, QPoint(main_->tc1->width() - 1, 1));
    // A right press counts too: off every tab it sets MouseTabIndex to -1.
    QCOMPARE(main_->MouseTabIndex, -1);
}

void TestCdMain::handOffTextWithoutMarkerBecomesTheCaption() {
    const QString before = main_->windowTitle();
    // Text that starts with $PARA is read as a hand-off: whether it names no file or a file that
    // does not exist, it opens nothing and keeps the title.
    main_->HandOffText("$PARA");
    QCOMPARE(main_->windowTitle(), before);
    // The 19 bytes are the 18 characters of the literal plus its terminating NUL.
    main_->HandOffText(QByteArray("$PARA/nowhere/a.db", 19));
    QCOMPARE(main_->windowTitle(), before);
    QCOMPARE(main_->DocumentWindowCount(), 0);

    // The 20 bytes cover the literal exactly: four characters of three UTF-8 bytes each, a space
    // and seven ASCII characters; with $PARA not at the start, the whole text, appended NUL
    // included, becomes the title.
    main_->HandOffText(QByteArray("新的标题 $PARA/x", 20) + '\0');
    QCOMPARE(main_->windowTitle(), QString::fromUtf8("新的标题 $PARA/x") + QChar(0));
    QCOMPARE(main_->DocumentWindowCount(), 0);
}

void TestCdMain::handOffOpensNamesWithStarsAndForeignBytes() {
    const std::string folder = g_env.dir.path().toStdString();
    // Writes a catalogue holding one root row, which is enough for it to open as a document
    // window.
    const auto make = [](const std::string& path) {
        auto store = vantaro::TCatalogueStore::Prepare(path);
        vantaro::CatalogueRow root;
        root.SAssocInd = 0;
        root.WholePath = "/ 卷标： 一";
        store.Append(root);
    };
    // A cut at "**" would open "disc", that is "disc.db", instead.
    const std::string decoy = folder + "/disc.db";
    const std::string stars = folder + "/disc**2.db";
    // A name whose bytes are not valid UTF-8, so it must reach the file system byte for byte.
    const std::string gbk = folder + "/\xb9\xe2\xc5\xcc.db";
    for (const std::string& p : {decoy, stars, gbk}) make(p);

    TBoxAnswerer answer(QMessageBox::Ok);
    // Both names go over in one hand-off; the windows and the catalogue history keep the order
    // they were given in.
    main_->HandOffText(BuildHandOffText({QByteArray::fromStdString(stars), QByteArray::fromStdString(gbk)}));
    QCOMPARE(answer.texts(), QStringList{});
    QCOMPARE(main_->DocumentWindowCount(), 2);
    QCOMPARE(fromQ(main_->DocumentWindowAt(0)->CataloguePath), stars);
    QCOMPARE(fromQ(main_->DocumentWindowAt(1)->CataloguePath), gbk);
    QCOMPARE(main_->History->CatalogueFiles(), (std::vector<std::string>{stars, gbk}));
}

void TestCdMain::dataFileThatIsNoRegularFileIsRefused() {
    // Reading a FIFO would wait for a writer that never comes.
    const QByteArray fifo = QFile::encodeName(g_env.dir.path()) + "/pipe.qdf";
    // The FIFO carries the extension the data files use, so only its file type can make the open
    // fail.
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    const QString path = QFile::decodeName(fifo);
    TBoxAnswerer answer(QMessageBox::Ok);
    // Each of the three ways to open a data file is expected to refuse it with its own box: three
    // boxes in all, with no window and no history entry left behind.
    main_->OpenDataDocument(path);
    main_->OpenDataDocumentAndNavigate(path);
    main_->OpenDataDocumentAtHit(path, 0, 0);
    QCOMPARE(main_->DocumentWindowCount(), 0);
    QCOMPARE(answer.texts().size(), 3);
    QVERIFY(answer.last().contains(QStringLiteral("pipe.qdf")));
    QVERIFY(main_->History->DataFiles().empty());
    ::unlink(fifo.constData());
}

void TestCdMain::bottomBarFitsTheStartButton() {
    // The start button keeps its size hint and the panels grow 2 pixels past it: a button of 80 by
    // 24 gives Panel2 a height of 26 and Panel3 a width of 82.
    const QSize start = main_->startbutton->size();
    QCOMPARE(start, main_->startbutton->sizeHint());
    QCOMPARE(main_->Panel2->height(), start.height() + 2);
    QCOMPARE(main_->Panel3->width(), start.width() + 2);
    QCOMPARE(main_->Panel4->width(), 36);
    // Image1 is 36 by 36 at x 14, y -5 in its parent.
    QCOMPARE(main_->Image1->geometry(), QRect(14, -5, 36, 36));
}

void TestCdMain::boxesBelongToTheMainWindowAlsoInTheTray() {
    // With the main window hidden and another window active, the box must still take the main
    // window as its owner.
    main_->hide();
    auto other = std::make_unique<QWidget>();
    other->show();
    other->activateWindow();
    TBoxAnswerer answer(QMessageBox::Ok);
    MsgBox(QStringLiteral("提示"), QStringLiteral("^^"), 0);
    QCOMPARE(answer.owners(), QList<QWidget*>{main_.get()});
}

void TestCdMain::handedOffDataFileOpensAsData() {
    // A file manager opening a personal data file hands it over like a catalogue.
    const QString data = g_env.dir.path() + QStringLiteral("/交接.QDF");
    vantaro::CreateNewDataFile(fromQ(data));
    main_->HandOffText(BuildHandOffText({QFile::encodeName(data)}));
    QCOMPARE(main_->DocumentWindowCount(), 1);
    TfrmCdChild* w = main_->DocumentWindowAt(0);
    QCOMPARE(w->Kind, int(dkData));
    QCOMPARE(w->DataFilePath, data);
    QVERIFY(w->CataloguePath.isEmpty());
}

void TestCdMain::windowsAreFoundByNormalisedCaseKeepingPath() {
    TfrmCdChild* cat = main_->CreateDocumentWindow(QStringLiteral("A.db"));
    cat->CataloguePath = QStringLiteral("/x/y/A.db");
    TfrmCdChild* data = main_->CreateDocumentWindow(QStringLiteral("d.qdf"));
    data->DataFilePath = QStringLiteral("/x/d.qdf");

    // Lookups ignore a doubled slash but keep case: /x//y/A.db finds the window, while /x/y/a.db
    // does not.
    QVERIFY(main_->ActivateCatalogueWindow(QStringLiteral("/x//y/A.db")));
    QCOMPARE(main_->tc1->currentIndex(), 0);
    QVERIFY(!main_->ActivateCatalogueWindow(QStringLiteral("/x/y/a.db")));
    // A catalogue lookup skips data windows even when the path matches.
    QVERIFY(!main_->ActivateCatalogueWindow(QStringLiteral("/x/d.qdf")));
    QCOMPARE(main_->FindDataWindow(QStringLiteral("/x/d.qdf")), data);
    // FindDataWindow also activates what it finds, which moves the tab selection to 1.
    QCOMPARE(main_->tc1->currentIndex(), 1);
    QCOMPARE(main_->FindDataWindow(QStringLiteral("/X/d.qdf")), nullptr);

    QVERIFY(main_->CloseCatalogueWindow(QStringLiteral("/x/y/A.db")));
    QCOMPARE(TabTexts(), QStringList{"d.qdf"});
    // A closed window is gone from the lookup, so a second close reports false.
    QVERIFY(!main_->CloseCatalogueWindow(QStringLiteral("/x/y/A.db")));
}

void TestCdMain::closeBoxOffRefusesEveryClose() {
    TfrmCdChild* busy = main_->CreateDocumentWindow(QStringLiteral("busy.db"));
    busy->CataloguePath = QStringLiteral("/x/busy.db");
    main_->CreateDocumentWindow(QStringLiteral("idle.db"));
    busy->SetCloseBoxEnabled(false);
    QVERIFY(!busy->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(busy->isVisible());

    QVERIFY(!busy->close());
    // CloseCatalogueWindow reports true for the busy window even though, as the window list below
    // shows, it stays open.
    QVERIFY(main_->CloseCatalogueWindow(QStringLiteral("/x/busy.db")));
    // Closing all still closes idle and skips busy, leaving one window and one tab.
    main_->CloseAllDocumentWindows();
    QCOMPARE(main_->DocumentWindows(), QList<TfrmCdChild*>{busy});
    QCOMPARE(TabTexts(), QStringList{"busy.db"});

    busy->SetCloseBoxEnabled(true);
    QVERIFY(busy->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    main_->CloseAllDocumentWindows();
    QCOMPARE(main_->DocumentWindowCount(), 0);
    QCOMPARE(main_->tc1->count(), 0);
}

void TestCdMain::openCatalogueDocumentSkipsMissingAndReusesOpen() {
    const QString folder = g_env.dir.path();
    const QString path = folder + QStringLiteral("/光盘一.db");
    {
        auto store = vantaro::TCatalogueStore::Prepare(path.toStdString());
        vantaro::CatalogueRow root;
        root.SAssocInd = 0;
        root.WholePath = "/ 卷标： 一";
        store.Append(root);
    }
    // A catalogue that does not exist opens no window.
    main_->OpenCatalogueDocument(folder + QStringLiteral("/missing.db"));
    QCOMPARE(main_->DocumentWindowCount(), 0);

    main_->OpenCatalogueDocument(path);
    QCOMPARE(main_->DocumentWindowCount(), 1);
    TfrmCdChild* w = main_->DocumentWindowAt(0);
    QCOMPARE(w->CataloguePath, path);
    QCOMPARE(w->Kind, int(dkCatalogue));
    // The caption is the file name without its folder.
    QCOMPARE(w->windowTitle(), QStringLiteral("光盘一.db"));

    main_->CreateDocumentWindow(QStringLiteral("other"));
    // The doubled slash still names the open window, so it is reused and activated at tab 0,
    // although other was active, instead of a second window being made.
    main_->OpenCatalogueDocument(folder + QStringLiteral("//光盘一.db"));
    QCOMPARE(main_->DocumentWindowCount(), 2);
    QCOMPARE(main_->tc1->currentIndex(), 0);
    QCOMPARE(main_->mdiArea->activeSubWindow(), w);
}

// Every column of the file list, the modification time last, is on screen in a document window
// of the size it opens with.
void TestCdMain::catalogueFileListFitsTheDocumentWindow() {
    const QString disc = g_env.dir.path() + QStringLiteral("/columns/disc");
    QVERIFY(QDir().mkpath(disc));
    QFile file(disc + QStringLiteral("/a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = g_env.dir.path() + QStringLiteral("/columns/c.db");
    ImportIntoNewCatalogue(path, disc, "/ 卷标： C");
    main_->OpenCatalogueDocument(path);
    TfrmCdChild* w = main_->DocumentWindowAt(0);
    QVERIFY(w && !w->isMaximized());
    // The list has five columns, with column 4 holding the modification time.
    QTreeView* list = w->panelpi->lvpi;
    QCOMPARE(list->model()->columnCount(), 5);
    // The viewport is 0 wide until the window has been laid out, and every bound below depends on
    // that width.
    QTRY_VERIFY(list->viewport()->width() > 0);
    const QHeaderView* header = list->header();
    // The pixel width of the first row's time text, which column 4 must be at least as wide as.
    const int time = list->fontMetrics().horizontalAdvance(list->model()->index(0, 4).data().toString());
    QVERIFY(time > 0);
    // Each column's right edge, its viewport position plus its width, must lie inside the
    // viewport; a failure names the column and both numbers.
    for (int c = 0; c < 5; ++c)
        QVERIFY2(header->sectionViewportPosition(c) + header->sectionSize(c) <= list->viewport()->width(),
                 qPrintable(QStringLiteral("column %1 ends at %2 of %3").arg(c).arg(
                     header->sectionViewportPosition(c) + header->sectionSize(c)).arg(list->viewport()->width())));
    QVERIFY(header->sectionSize(4) >= time);
}

void TestCdMain::newDataDocumentAddsTheExtension() {
    const QString path = g_env.dir.path() + QStringLiteral("/新数据");
    main_->NewDataDocument(path);
    main_->NewDataDocument(path); // no duplicate check: a second window
    QCOMPARE(main_->DocumentWindowCount(), 2);
    for (TfrmCdChild* w : main_->DocumentWindows()) {
        // The name without an extension gets .qdf added, in both windows.
        QCOMPARE(w->DataFilePath, path + QStringLiteral(".qdf"));
        QCOMPARE(w->Kind, int(dkNewData));
    }
    QCOMPARE(TabTexts(), (QStringList{"新数据.qdf", "新数据.qdf"}));
}

void TestCdMain::startUpTimerReopensRememberedDataThenMinimises() {
    const QString folder = g_env.dir.path();
    const QString first = folder + QStringLiteral("/通讯录.qdf");
    const QString second = folder + QStringLiteral("/keys.qdf");
    vantaro::CreateNewDataFile(fromQ(first));
    vantaro::CreateNewDataFile(fromQ(second));
    main_->History->AddDataFile(fromQ(first));
    // A remembered file that is not on disk, placed between two that are.
    main_->History->AddDataFile(fromQ(folder + QStringLiteral("/deleted since.qdf")));
    main_->History->AddDataFile(fromQ(second));
    // Reset so that the count after the timer stops is the number of its ticks in this run, which
    // must be three.
    main_->TickCount = 0;
    main_->Timer1->start();
    QTRY_VERIFY(!main_->Timer1->isActive());
    // The timer stops by itself after its third tick.
    QCOMPARE(main_->TickCount, 3);
    // The deleted file opens nothing and says nothing; the others open in the history's order.
    QTRY_COMPARE(main_->DocumentWindowCount(), 2);
    QCOMPARE(TabTexts(), (QStringList{"通讯录.qdf", "keys.qdf"}));
    for (TfrmCdChild* w : main_->DocumentWindows()) QCOMPARE(w->Kind, int(dkData));
    // Without a tray the minimised window stays reachable.
    QVERIFY(main_->RzTrayIcon1 == nullptr);
    QTRY_VERIFY(main_->isMinimized());
    QVERIFY(main_->isVisible());
}

void TestCdMain::searchHitReaimsTheOpenDataWindow() {
    const QString path = g_env.dir.path() + QStringLiteral("/hit.qdf");
    vantaro::CreateNewDataFile(fromQ(path));
    main_->OpenDataDocument(path);
    main_->CreateDocumentWindow(QStringLiteral("other"));
    QCOMPARE(main_->DocumentWindowCount(), 2);
    TfrmCdChild* w = main_->DocumentWindowAt(0);
    QCOMPARE(w->Kind, int(dkData));

    // The open window is aimed anew instead of a second one opening: it switches to the at-hit
    // kind, keeps both indices and becomes active.
    main_->OpenDataDocumentAtHit(path, 2, -999); // the category itself: no record to find
    QCOMPARE(main_->DocumentWindowCount(), 2);
    QCOMPARE(w->Kind, int(dkDataAtHit));
    QCOMPARE(w->HitNodeIndex, 2);
    QCOMPARE(w->HitRecordIndex, -999);
    QCOMPARE(main_->tc1->currentIndex(), 0);
    QCOMPARE(main_->mdiArea->activeSubWindow(), w);

    // A hit in a file that is not there opens nothing.
    main_->OpenDataDocumentAtHit(g_env.dir.path() + QStringLiteral("/gone.qdf"), 1, 1);
    QCOMPARE(main_->DocumentWindowCount(), 2);
}

void TestCdMain::chooserListsAfreshEachTimeItShows() {
    const std::string base = fromQ(g_env.dir.path()) + "/afresh";
    QCOMPARE(::mkdir(base.c_str(), 0755), 0);
    TFileChooser chooser;
    chooser.setDirectory(toQ(base));
    chooser.show();
    // Expanding the empty folder lists no children, and the file list is empty too.
    chooser.folders->currentItem()->setExpanded(true);
    QCOMPARE(chooser.folders->currentItem()->childCount(), 0);
    QCOMPARE(chooser.files->count(), 0);
    chooser.hide();

    // Made between two uses of the same chooser, as the program keeps its choosers.
    QCOMPARE(::mkdir((base + "/new folder").c_str(), 0755), 0);
    // Creates an empty file; fopen and fclose are enough for it to appear in the list.
    std::fclose(std::fopen((base + "/new.db").c_str(), "w"));
    // Showing the same chooser again reads the folder again, which finds the new folder and the
    // new file.
    chooser.show();
    QTreeWidgetItem* current = chooser.folders->currentItem();
    QCOMPARE(current->childCount(), 1);
    QCOMPARE(current->child(0)->text(0), QStringLiteral("new folder"));
    QCOMPARE(chooser.files->count(), 1);
    QCOMPARE(chooser.windowTitle(), QStringLiteral("打开")); // no command named it
}

void TestCdMain::captionsShowNamesAsTyped_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    // Each row pairs the raw bytes of a file name with the text that the window title, tab and
    // tooltip must show.
    QTest::newRow("ampersand") << QByteArray("R&D.db") << QStringLiteral("R&D.db");
    QTest::newRow("GBK bytes") << QByteArray("\xd1\xd0\xb7\xa2&\xb9\xe2\xc5\xcc.db") << QStringLiteral("研发&光盘.db");
}

void TestCdMain::captionsShowNamesAsTyped() {
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    // The path is joined as bytes, so the name on disk is exactly the row's bytes.
    const QByteArray path = QFile::encodeName(g_env.dir.path()) + '/' + name;
    {
        auto store = vantaro::TCatalogueStore::Prepare(path.toStdString());
        vantaro::CatalogueRow root;
        root.SAssocInd = 0;
        root.WholePath = "/ 卷标： 一";
        store.Append(root);
    }
    // PathFromBytes and PathBytes must round-trip, so the window keeps the exact bytes that are on
    // disk.
    main_->OpenCatalogueDocument(PathFromBytes(path));
    QCOMPARE(main_->DocumentWindowCount(), 1);
    TfrmCdChild* w = main_->DocumentWindowAt(0);
    QCOMPARE(PathBytes(w->CataloguePath), path); // the bytes stay what they are
    QCOMPARE(w->windowTitle(), shown);           // a title has no mnemonics
    // A tab reads "&" as a mnemonic; doubled, it shows as typed.
    QCOMPARE(main_->tc1->tabText(0), QString(shown).replace(QStringLiteral("&"), QStringLiteral("&&")));
    // The tooltip shows the name as typed: for R&D.db the tab text is R&&D.db and the tooltip is
    // R&D.db.
    QCOMPARE(main_->tc1->tabToolTip(0), shown);
}

void TestCdMain::openDialogOpensCataloguesByTheirBytes_data() {
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("twin"); // a sibling folder shown with the same name
    QTest::newRow("GBK") << QByteArray("\xb9\xe2\xc5\xcc") << QByteArray("\xc8\xed\xbc\xfe.db")
                         << QByteArray("\xc8\xed\xbc\xfe");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << QByteArray("d\xe9j\xe0.db") << QByteArray("caf\xe8");
}

void TestCdMain::openDialogOpensCataloguesByTheirBytes() {
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, twin);
    // Each data row gets its own base, so every mkdir creates a new folder and returns 0.
    const std::string base = fromQ(g_env.dir.path()) + "/open-" + QTest::currentDataTag();
    const std::string dir = base + "/" + folder.toStdString();
    // The twin folder sits next to the real one, so picking by shown name alone could land in the
    // wrong folder.
    for (const std::string& d : {base, dir, base + "/" + twin.toStdString()}) QCOMPARE(::mkdir(d.c_str(), 0755), 0);
    const std::string path = dir + "/" + file.toStdString();
    {
        auto store = vantaro::TCatalogueStore::Prepare(path);
        store.Append({0, -1, "/media/cd 卷标： ODD", "", ""});
    }

    {
        // Set up while hidden, as the program does before each use: listed once shown.
        TFileChooser chooser;
        chooser.setDirectory(toQ(dir));
        chooser.setNameFilter(QStringLiteral("光盘目录 (*.db)"));
        chooser.show();
        QCOMPARE(chooser.files->count(), 1);
        // The list shows a name whose bytes are not UTF-8 through ShownText, the same form the
        // dialog below expects.
        QCOMPARE(chooser.files->item(0)->text(), ShownText(file.toStdString()));
    }

    TBoxAnswerer boxes(QMessageBox::Ok);
    // The script is started before the action fires, because the chooser it answers is opened from
    // within trigger().
    TModalScript script;
    // The folder chosen in the tree, the catalogue in the list, as the user does it.
    script.Then<TFileChooser>([&](TFileChooser* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("打开已经有的光盘批量数据"));
        d->folders->SelectFolder(toQ(base));
        d->folders->currentItem()->setExpanded(true);
        // ChildNamed picks the child by its bytes, so the folder chosen is the real one and not
        // the twin.
        d->folders->setCurrentItem(TFolderTree::ChildNamed(d->folders->currentItem(), folder.toStdString()));
        QCOMPARE(d->files->count(), 1);
        QCOMPARE(d->files->item(0)->text(), ShownText(file.toStdString()));
        d->files->item(0)->setSelected(true);
        d->accept();
    });
    script.Start();
    main_->openpidata->trigger();
    // The script ran, the open went through without a box, and the history records the exact
    // bytes.
    QVERIFY(script.Done());
    QCOMPARE(boxes.texts(), QStringList{});
    QCOMPARE(main_->DocumentWindowCount(), 1);
    QCOMPARE(fromQ(main_->DocumentWindowAt(0)->CataloguePath), path);
    QCOMPARE(main_->History->CatalogueFiles(), std::vector<std::string>{path});

    // A typed name that is not there is named in a message, and the dialog stays.
    TModalScript missing;
    missing.Then<TFileChooser>([&](TFileChooser* d) {
        d->fileName->setText(QStringLiteral("gone.db"));
        d->accept();
        // A missing typed name keeps the dialog open after accept, so reject is needed to end it.
        QVERIFY(d->isVisible());
        d->reject();
    });
    missing.Start();
    main_->openpidata->trigger();
    QVERIFY(missing.Done());
    QCOMPARE(boxes.texts().size(), 1);
    // The single box names the missing file with its full folder, in shown form.
    QVERIFY2(boxes.last().contains(ShownText(dir + "/gone.db")), qPrintable(boxes.last()));
    QCOMPARE(main_->DocumentWindowCount(), 1);

    // A personal data file in the same folder: made, closed, opened again by its bytes.
    const std::string data = dir + "/" + folder.toStdString() + ".qdf";
    // NewDataDocument gets the name without an extension and adds .qdf itself.
    main_->NewDataDocument(toQ(dir + "/" + folder.toStdString()));
    QCOMPARE(fromQ(main_->DocumentWindowAt(1)->DataFilePath), data);
    QVERIFY(main_->DocumentWindowAt(1)->close());
    // The closed window leaves the list only after further events have run.
    QTRY_COMPARE(main_->DocumentWindowCount(), 1);
    main_->OpenDataDocument(toQ(data));
    QCOMPARE(main_->DocumentWindowCount(), 2);
    TfrmCdChild* w = main_->DocumentWindowAt(1);
    QCOMPARE(fromQ(w->DataFilePath), data);
    QTRY_COMPARE(w->Panelquorin->tvdata->topLevelItemCount(), 3); // the three roots, read back
    // Reopening by its bytes shows no further box.
    QCOMPARE(boxes.texts().size(), 1);
}

QTEST_MAIN(TestCdMain)
#include "tst_cdmain.moc"
