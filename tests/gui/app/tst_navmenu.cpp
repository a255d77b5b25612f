// Navigation menu: document submenus built from catalogue and personal data windows, their
// order and texts, rebuilding, removal, bad files, record clicks, the sprite and the tray entries.
#include "gui/app/cdchild.h"
#include "gui/app/cdmain.h"
#include "gui/app/navmenubuild.h"
#include "gui/app/vidariz.h"
#include "gui/catalogue/cataloguepanel.h"
#include "core/catalogue/cataloguestore.h"
#include "core/common/encoding.h"
#include "core/common/history.h"
#include "gui/common/qtext.h"
#include "core/platform/launcher.h"
#include "tempenv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

#include <functional>

#include <memory>

static TTempEnvironment g_env;

namespace {

// A > A2 and A1 under it (A holds r0 and r1), Contacts with one person, Keys with one key,
// and a release category whose records are never items.
const char* kData =
    "[addrclass]\r\ncount=6\r\n"
    "0.htype=1\r\n0.hassociate=0\r\n0.hCategoryName=A\r\n0.hlevel=0\r\n"
    "1.htype=1\r\n1.hassociate=5\r\n1.hCategoryName=A1\r\n1.hlevel=1\r\n"
    "2.htype=1\r\n2.hassociate=6\r\n2.hCategoryName=A2\r\n2.hlevel=1\r\n"
    "3.htype=3\r\n3.hassociate=1\r\n3.hCategoryName=Contacts\r\n3.hlevel=0\r\n"
    "4.htype=5\r\n4.hassociate=2\r\n4.hCategoryName=Keys & Codes\r\n4.hlevel=0\r\n"
    "5.htype=4\r\n5.hassociate=3\r\n5.hCategoryName=Releases\r\n5.hlevel=0\r\n"
    "[0]\r\ncount=2\r\n0.HName=r0\r\n0.HAdrr=http://r0.example/\r\n0.HImageVerify=17\r\n"
    "1.HName=Tom & Jerry\r\n1.HAdrr=http://r1.example/\r\n1.HImageVerify=17\r\n"
    "[5]\r\ncount=1\r\n0.HName=a1\r\n0.HAdrr=http://a1.example/\r\n0.HImageVerify=17\r\n"
    "[1]\r\ncount=1\r\n0.hyourname=Li Lei\r\n0.hemail=li@example.com\r\n"
    "[2]\r\ncount=1\r\n0.hSoftKeyname=Tool\r\n0.hversion=2\r\n0.hcdkey=AAAA\r\n"
    "[3]\r\ncount=1\r\n0.x=1\r\n";

// Every item of a menu tree, one line each: depth, caption, tooltip (lines joined by '|'),
// enabled state. Submenus are opened the way a user opens them, so lazily filled ones fill.
QStringList Walk(QMenu* menu, int depth = 0) {
    QStringList out;
    // Emitting the signal by hand runs whatever fills the menu, without putting the menu on
    // screen.
    emit menu->aboutToShow();
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << QStringLiteral("%1 -").arg(depth);
            continue;
        }
        QString tip = a->toolTip();
        if (tip == a->iconText()) tip.clear(); // Qt's stand-in for an item without a hint
        // Each line reads "depth caption [tip]", with " off" appended for disabled items. The
        // caption is the raw action text, so an ampersand shows as the doubled "&&" that Qt uses
        // to escape it.
        out << QStringLiteral("%1 %2 [%3]%4")
                   .arg(depth)
                   .arg(a->text(), tip.replace(QStringLiteral("\r\n"), QStringLiteral("|")),
                        a->isEnabled() ? QString() : QStringLiteral(" off"));
        // Recursion goes depth-first, so a submenu's items come right after its entry, one level
        // deeper.
        if (a->menu()) out << Walk(a->menu(), depth + 1);
    }
    return out;
}

QStringList Captions(QMenu* menu) {
    QStringList out;
    // Only the menu's own actions are listed. Submenus are not opened, so lazily filled ones stay
    // unfilled.
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Closes the next message box with OK and keeps its text.
void AnswerNextBox(QString* text) {
    // The box runs its own event loop and blocks the call that shows it, so the timer must be
    // armed before that call. Every 10 ms it checks for an active modal QMessageBox, copies its
    // text into *text, clicks OK and deletes itself. The string that text points to must outlive
    // the box.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (text) *text = box->text();
        box->button(QMessageBox::Ok)->click();
        timer->deleteLater();
    });
    timer->start(10);
}

// Matches the raw action text exactly, so captions with an ampersand must be given as "&&".
// Returns nullptr when no entry matches.
QAction* Find(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

} // namespace

class TestNavMenu : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dataMenuOrderCaptionsAndTooltips_data();
    void dataMenuOrderCaptionsAndTooltips();
    void dataMenusStackBetweenSeparatorsAndGoWithTheirWindow();
    void documentMenuHintOutlivesItsOpenedSubmenu();
    void catalogueMenuListsFoldersThenFiles_data();
    void catalogueMenuListsFoldersThenFiles();
    void catalogueMenusNewestFirstAndRebuiltInPlace();
    void longListsGoIntoPages_data();
    void longListsGoIntoPages();
    void aPageFitsTheScreen();
    void vanishedFilesBuildNothingAndSaySo();
    void startUpNavigatesEveryRememberedDataFile();
    void webItemOpensTheAddressReadAtTheClick();
    void contactAndKeyItemsWriteAndOpenTheirReport();
    void closeNavigateFollowsTheSprite();
    void spriteLooksAndDrags();
    void showMainFormCheckMark();

private:
    // Converts the UTF-8 text to GB18030 and truncates any earlier file, so writing the same name
    // again replaces the contents of a document that is already open.
    QString WriteData(const QString& name, const char* text = kData) {
        const QString path = g_env.dir.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::fromStdString(vantaro::Utf8ToGb18030(text)));
        return path;
    }
    // The old file is removed first, so each catalogue holds only these rows. Folders carry their
    // own number in the first field and files carry -1. The second field is the number of the
    // folder an entry sits in; for example, t.ini belongs to Tools (1).
    QString WriteCatalogue(const QString& name) {
        const QString path = g_env.dir.path() + "/" + name;
        QFile::remove(path);
        vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(fromQ(path));
        const std::vector<vantaro::CatalogueRow> rows = {
            {0, -1, "/cd 卷标： x", "", ""},
            {1, 0, "/cd/Tools", "", ""},
            {2, 0, "/cd/R&D", "", ""},
            {3, 1, "/cd/Tools/deep", "", ""},
            {-1, 0, "/cd/Setup.Pro.EXE", "1.50KB  (1536字节)", "1536"},
            {-1, 1, "/cd/Tools/t.ini", "1字节", "1"},
            {-1, 0, "/cd/README", "5字节", "5"},
        };
        for (const auto& r : rows) store.Append(r);
        store.Close();
        return path;
    }
    // A folder "many" holding the folder "sub" and files f000, f001, ...
    QString WriteLongCatalogue(const QString& name, int files) {
        const QString path = g_env.dir.path() + "/" + name;
        QFile::remove(path);
        vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(fromQ(path));
        store.Append({0, -1, "/cd 卷标： x", "", ""});
        store.Append({1, 0, "/cd/many", "", ""});
        store.Append({2, 1, "/cd/many/sub", "", ""});
        for (int i = 0; i < files; ++i)
            store.Append({-1, 1, QStringLiteral("/cd/many/f%1.txt").arg(i, 3, 10, QLatin1Char('0')).toStdString(), "1字节", "1"});
        store.Close();
        return path;
    }
    // Builds the catalogue menu, then opens the disc menu, its root entry and the "many" folder in
    // turn, so each lazily filled level is filled before the next is read. Returns nullptr if the
    // catalogue did not open.
    QMenu* ManyMenu(const QString& catalogue) {
        TfrmCdChild* w = OpenCatalogue(catalogue);
        if (!w) return nullptr;
        w->navigatecdClick();
        QMenu* disc = main_->EnsureCatalogueMenu(w);
        emit disc->aboutToShow();
        QMenu* root = disc->actions().value(0)->menu();
        emit root->aboutToShow();
        QMenu* many = root->actions().value(0)->menu();
        emit many->aboutToShow();
        return many;
    }
    TfrmCdChild* OpenData(const QString& path) {
        main_->OpenDataDocument(path);
        return main_->FindDataWindow(path);
    }
    // Catalogue windows are found by their CataloguePath among the open document windows. Returns
    // nullptr if no window opened for the path.
    TfrmCdChild* OpenCatalogue(const QString& path) {
        main_->OpenCatalogueDocument(path);
        for (TfrmCdChild* w : main_->DocumentWindows())
            if (w->CataloguePath == path) return w;
        return nullptr;
    }
    // Data document menus sit between the erinsert1 and erinsert2 markers in the tray popup. Only
    // the captions of the entries between them are collected.
    QStringList DataMenuCaptions() const {
        QStringList out;
        bool between = false;
        for (QAction* a : main_->TBPopupMenu1->actions()) {
            if (a == main_->erinsert1) between = true;
            else if (a == main_->erinsert2) between = false;
            else if (between) out << a->text();
        }
        return out;
    }

    std::unique_ptr<TfrmCdMain> main_;
    std::shared_ptr<vantaro::RecordingLauncher> launcher_;
};

// Each test gets a fresh VANTARO_HOME, numbered by a counter, so history and report files never
// carry over. Both menu limits are reset because some tests change them. Timer1 is stopped so the
// start-up navigation only runs in the test that restarts it.
void TestNavMenu::init() {
    static int round = 0;
    qputenv("VANTARO_HOME", QFile::encodeName(g_env.dir.path() + QStringLiteral("/home%1").arg(++round)));
    launcher_ = std::make_shared<vantaro::RecordingLauncher>();
    vantaro::SetCurrentLauncher(launcher_);
    TNavMenuBuild::EagerLimit = 20000;
    TNavMenuBuild::PageLimit = 0;
    main_ = std::make_unique<TfrmCdMain>();
    main_->Timer1->stop();
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
}

// The main window is destroyed before the launcher is unset, so nothing it tears down can launch
// through a cleared launcher.
void TestNavMenu::cleanup() {
    main_.reset();
    vantaro::SetCurrentLauncher(nullptr);
}

void TestNavMenu::dataMenuOrderCaptionsAndTooltips_data() {
    QTest::addColumn<size_t>("eagerLimit");
    QTest::newRow("built whole") << size_t(20000);
    QTest::newRow("filled when opened") << size_t(0);
}

// Runs once with the menu built whole and once filled on opening, and compares both against the
// same walk. Under A, the sub-categories come before A's own records, and A2 precedes A1 even
// though A1 comes first in [addrclass]. A1 shows the record from section [5] named by its
// hassociate. The Releases category shows none of its records. Contact tooltips list every field
// label, even empty ones.
void TestNavMenu::dataMenuOrderCaptionsAndTooltips() {
    QFETCH(size_t, eagerLimit);
    TNavMenuBuild::EagerLimit = eagerLimit;
    const QString path = WriteData(QStringLiteral("Book.QDF"));
    TfrmCdChild* w = OpenData(path);
    QVERIFY(w);
    w->Navigate2menuClick();
    QMenu* menu = main_->EnsureDataMenu(w);
    // The title is the file name in lower case. The tooltip holds the full path as written.
    QCOMPARE(menu->title(), QStringLiteral("book.qdf"));
    QCOMPARE(menu->menuAction()->toolTip(), path);
    const QStringList expected = {
        "0 A []",
        "1 A2 []",
        "1 A1 []",
        "2 a1 [网址名： a1|网址地址： http://a1.example/]",
        "1 r0 [网址名： r0|网址地址： http://r0.example/]",
        "1 Tom && Jerry [网址名： Tom & Jerry|网址地址： http://r1.example/]",
        "0 Contacts []",
        "1 Li Lei [名字： Li Lei|主页： |电子邮箱： li@example.com|手机号码： |小灵通号码： |家庭电话： |QQ： |"
        "工行帐号： |建行帐号： |农行帐号： |真的身份证： |假的身份证： ]",
        "0 Keys && Codes []",
        "1 Tool [软件名： Tool|版本： 2|版本类型： |CDKEY： AAAA|说明： ]",
        "0 Releases []",
    };
    QCOMPARE(Walk(menu), expected);
    // The sprite shows after a build.
    QVERIFY(main_->SpriteWindow);
}

void TestNavMenu::dataMenusStackBetweenSeparatorsAndGoWithTheirWindow() {
    TfrmCdChild* x = OpenData(WriteData(QStringLiteral("x.qdf")));
    TfrmCdChild* y = OpenData(WriteData(QStringLiteral("y.qdf")));
    // Navigating x a second time must rebuild its menu where it already stands, so x stays ahead
    // of y.
    x->Navigate2menuClick();
    y->Navigate2menuClick();
    x->Navigate2menuClick(); // rebuilt in place, not added again
    QCOMPARE(DataMenuCaptions(), (QStringList{"x.qdf", "y.qdf"}));
    // Eleven lines are the same tree that dataMenuOrderCaptionsAndTooltips walks, so the rebuild
    // added no duplicates.
    QCOMPARE(Walk(main_->EnsureDataMenu(x)).size(), 11);
    QVERIFY(x->close());
    QCOMPARE(DataMenuCaptions(), (QStringList{"y.qdf"}));
    // The first popup entry is skipped. After x closes, y's menu remains between the two
    // separators, followed by the fixed entries of the popup.
    QCOMPARE(Captions(main_->TBPopupMenu1).mid(1),
             (QStringList{"-", "y.qdf", "-", "打开QUORIN数据并导航", "关闭导航窗口", "历史文件浏览", "显示主窗口", "-",
                          "关于", "-", "退出软件"}));
}

// Shows the popup, hovers the document's entry, and checks that its path tooltip appears and stays
// up while the submenu opens. It then checks that the tip stays after a Leave event while the
// cursor is still on the entry, and goes once the cursor has truly left the popup.
void TestNavMenu::documentMenuHintOutlivesItsOpenedSubmenu() {
    const QString path = WriteData(QStringLiteral("hinted.qdf"));
    TfrmCdChild* w = OpenData(path);
    w->Navigate2menuClick();
    QMenu* popup = main_->TBPopupMenu1;
    QAction* entry = main_->EnsureDataMenu(w)->menuAction();
    popup->popup(QPoint(40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QCursor::setPos(popup->mapToGlobal(popup->actionGeometry(entry).center()));
    popup->setActiveAction(entry);
    emit popup->hovered(entry);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), path);
    QTRY_VERIFY(entry->menu()->isVisible());
    QTest::qWait(400); // the moves Qt makes up as the submenu shows pass, and hide the hint here
    emit popup->hovered(entry);
    QTRY_VERIFY(QToolTip::isVisible());
    // What a window manager sends as the opened submenu takes the mouse, still on the entry.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(popup, &leave);
    // The wait is long enough for a hint that reacted to the Leave alone to have been hidden.
    QTest::qWait(700);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), path);
    // Really gone from the entry: the hint goes too.
    QCursor::setPos(popup->mapToGlobal(QPoint(popup->width() + 50, popup->height() + 50)));
    QApplication::sendEvent(popup, &leave);
    QTRY_VERIFY(!QToolTip::isVisible());
    popup->hide();
}

void TestNavMenu::catalogueMenuListsFoldersThenFiles_data() {
    QTest::addColumn<size_t>("eagerLimit");
    QTest::newRow("built whole") << size_t(20000);
    QTest::newRow("filled when opened") << size_t(0);
}

// Folders come before files at each level. R&D precedes Tools although Tools was appended first,
// while the files keep the order they were appended in. File captions lose everything from the
// first dot, and "Setup.Pro.EXE" also becomes lower case.
void TestNavMenu::catalogueMenuListsFoldersThenFiles() {
    QFETCH(size_t, eagerLimit);
    TNavMenuBuild::EagerLimit = eagerLimit;
    TfrmCdChild* w = OpenCatalogue(WriteCatalogue(QStringLiteral("Disc.db")));
    QVERIFY(w);
    w->navigatecdClick();
    QMenu* menu = main_->EnsureCatalogueMenu(w);
    QCOMPARE(menu->title(), QStringLiteral("disc.db"));
    const QStringList expected = {
        "0 /cd 卷标： x []",
        "1 R&&D []",
        "1 Tools []",
        "2 deep []",
        "2 t [文件路径： /cd/Tools/t.ini|文件大小： 1字节]",
        "1 setup [文件路径： /cd/Setup.Pro.EXE|文件大小： 1.50KB  (1536字节)]",
        "1 README [文件路径： /cd/README|文件大小： 5字节]",
    };
    QCOMPARE(Walk(menu), expected);
}

// The "many" folder holds "sub" plus the files. With a limit of 40, 39 files make 40 entries and
// fit without pages. 94 files make 95 entries, split as 1-40, 41-80 and 81-95. With a limit of 3,
// 10 entries need a page that itself holds the pages 1-3, 4-6 and 7-9, followed by 10-10.
void TestNavMenu::longListsGoIntoPages_data() {
    QTest::addColumn<int>("pageLimit");
    QTest::addColumn<int>("files");
    QTest::addColumn<QStringList>("pages"); // what the folder's menu holds; each page, what it holds
    QTest::newRow("fits") << 40 << 39 << QStringList{};
    QTest::newRow("pages") << 40 << 94 << QStringList{"1-40", "41-80", "81-95"};
    QTest::newRow("pages of pages") << 3 << 9 << QStringList{"1-9 (1-3 4-6 7-9)", "10-10"};
}

void TestNavMenu::longListsGoIntoPages() {
    QFETCH(int, pageLimit);
    QFETCH(int, files);
    QFETCH(QStringList, pages);
    TNavMenuBuild::PageLimit = pageLimit;
    QMenu* many = ManyMenu(WriteLongCatalogue(QStringLiteral("long.db"), files));
    QVERIFY(many);
    // The whole list in its order: the subfolder first, then the files.
    QStringList expected{"sub"};
    for (int i = 0; i < files; ++i) expected << QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'));
    static const QRegularExpression pageTitle(QStringLiteral("^\\d+-\\d+$"));
    // A page is a submenu whose title is a number range. The folder "sub" is a submenu too, but
    // its title does not match.
    const auto isPage = [](const QAction* a) { return a->menu() && pageTitle.match(a->text()).hasMatch(); };
    QStringList leaves;
    // Flattens the menu through pages only, so every non-page entry, "sub" included, is collected
    // in the order a user would meet it.
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            if (isPage(a)) collect(a->menu());
            else leaves << a->text();
        }
    };
    // Records each top-level page's title, followed by the titles of any pages nested inside it.
    QStringList shape;
    for (QAction* a : many->actions()) {
        if (!isPage(a)) continue;
        QStringList inner;
        for (QAction* b : a->menu()->actions())
            if (isPage(b)) inner << b->text();
        shape << (inner.isEmpty() ? a->text() : a->text() + " (" + inner.join(' ') + ")");
    }
    collect(many);
    QCOMPARE(leaves, expected);
    // Without pages, the folder holds "sub" and every file directly.
    if (pages.isEmpty()) QCOMPARE(many->actions().size(), files + 1);
    else QCOMPARE(shape, pages);
    // No submenu of the folder may hold more entries than the limit, with 2 as the floor.
    for (QAction* a : many->actions())
        if (a->menu()) QVERIFY(a->menu()->actions().size() <= std::max(pageLimit, 2));
}

// With PageLimit left at 0 by init, pages are PageSize entries long. Three times PageSize files
// plus "sub" fill three pages exactly and leave one entry for a fourth. A full page must fit the
// available height of its screen.
void TestNavMenu::aPageFitsTheScreen() {
    QVERIFY(TNavMenuBuild::PageSize() >= 2);
    QMenu* many = ManyMenu(WriteLongCatalogue(QStringLiteral("screen.db"), TNavMenuBuild::PageSize() * 3));
    QVERIFY(many);
    QCOMPARE(many->actions().size(), 4); // three pages and the rest
    QMenu* page = many->actions().first()->menu();
    QCOMPARE(page->actions().size(), TNavMenuBuild::PageSize());
    QVERIFY(page->sizeHint().height() <= page->screen()->availableGeometry().height());
}

void TestNavMenu::catalogueMenusNewestFirstAndRebuiltInPlace() {
    TfrmCdChild* x = OpenCatalogue(WriteCatalogue(QStringLiteral("x.db")));
    TfrmCdChild* y = OpenCatalogue(WriteCatalogue(QStringLiteral("y.db")));
    x->navigatecdClick();
    y->navigatecdClick();
    x->navigatecdClick();
    // The newest catalogue menu comes first. Rebuilding x in place does not move it back to the
    // top.
    QCOMPARE(Captions(main_->cdpi), (QStringList{"y.db", "x.db"}));
    QCOMPARE(Walk(main_->EnsureCatalogueMenu(x)).size(), 7);
    QVERIFY(y->close());
    QCOMPARE(Captions(main_->cdpi), (QStringList{"x.db"}));
}

// Both files are removed after their windows open. Navigating either one must report the path in a
// message box, add no menu and show no sprite.
void TestNavMenu::vanishedFilesBuildNothingAndSaySo() {
    const QString catalogue = WriteCatalogue(QStringLiteral("gone.db"));
    const QString data = WriteData(QStringLiteral("gone.qdf"));
    TfrmCdChild* c = OpenCatalogue(catalogue);
    TfrmCdChild* d = OpenData(data);
    QVERIFY(QFile::remove(catalogue));
    QVERIFY(QFile::remove(data));
    QString text;
    AnswerNextBox(&text);
    c->navigatecdClick();
    QVERIFY2(text.contains(catalogue), qPrintable(text));
    QVERIFY(main_->cdpi->actions().isEmpty());
    text.clear();
    AnswerNextBox(&text);
    d->Navigate2menuClick();
    QVERIFY2(text.contains(data), qPrintable(text));
    QVERIFY(DataMenuCaptions().isEmpty());
    QVERIFY(!main_->SpriteWindow);
}

// The history lists a missing file between two that exist. Setting TickCount to 0 and restarting
// Timer1 runs the start-up navigation, and the timer stops itself once done. Only the two files
// that exist get menus, in history order, and the sprite is shown.
void TestNavMenu::startUpNavigatesEveryRememberedDataFile() {
    main_->History->AddDataFile(fromQ(WriteData(QStringLiteral("one.qdf"))));
    main_->History->AddDataFile(fromQ(g_env.dir.path() + QStringLiteral("/deleted.qdf")));
    main_->History->AddDataFile(fromQ(WriteData(QStringLiteral("two.qdf"))));
    main_->TickCount = 0;
    main_->Timer1->start();
    QTRY_VERIFY(!main_->Timer1->isActive());
    QTRY_COMPARE(DataMenuCaptions(), (QStringList{"one.qdf", "two.qdf"}));
    QVERIFY(main_->SpriteWindow && main_->SpriteWindow->isVisible());
}

// The file is rewritten after the menu is built. The first click must launch the new address. The
// second click comes after r0's address line has been deleted, so it must open nothing and show a
// message.
void TestNavMenu::webItemOpensTheAddressReadAtTheClick() {
    const QString path = WriteData(QStringLiteral("web.qdf"));
    TfrmCdChild* w = OpenData(path);
    w->Navigate2menuClick();
    QMenu* a = Find(main_->EnsureDataMenu(w), QStringLiteral("A"))->menu();
    emit a->aboutToShow();
    // The address changed in the file after the build: the click takes the new one.
    WriteData(QStringLiteral("web.qdf"), QByteArray(kData).replace("http://r0.example/", "http://new.example/").constData());
    Find(a, QStringLiteral("r0"))->trigger();
    // The launch is polled because it may arrive after trigger() returns.
    QTRY_COMPARE(launcher_->Calls().size(), size_t(1));
    QCOMPARE(launcher_->Calls()[0].target, std::string("http://new.example/"));
    // Deleted from the file since the build: nothing opens, the user is told.
    WriteData(QStringLiteral("web.qdf"), QByteArray(kData).replace("0.HAdrr=http://r0.example/\r\n", "").constData());
    QString text;
    AnswerNextBox(&text);
    Find(a, QStringLiteral("r0"))->trigger();
    QVERIFY(!text.isEmpty());
    // Gives any late launch time to arrive before checking that the count is still 1.
    QTest::qWait(50);
    QCOMPARE(launcher_->Calls().size(), size_t(1));
}

// For a contact and for a key, the click writes a report named after the item's caption in lower
// case plus ".txt" into VANTARO_HOME. The report holds the item's tooltip and a closing CRLF,
// encoded in GB18030, and is then launched. The launcher is cleared before each case so each one
// counts its own call.
void TestNavMenu::contactAndKeyItemsWriteAndOpenTheirReport() {
    TfrmCdChild* w = OpenData(WriteData(QStringLiteral("people.qdf")));
    w->Navigate2menuClick();
    QMenu* doc = main_->EnsureDataMenu(w);
    struct Case {
        const char* category;
        const char* item;
        const char* file;
    };
    const Case cases[] = {{"Contacts", "Li Lei", "li lei.txt"}, {"Keys && Codes", "Tool", "tool.txt"}};
    for (const Case& c : cases) {
        launcher_->Clear();
        QMenu* category = Find(doc, QString::fromUtf8(c.category))->menu();
        emit category->aboutToShow();
        QAction* item = Find(category, QString::fromUtf8(c.item));
        item->trigger();
        const QString report = QString::fromLocal8Bit(qgetenv("VANTARO_HOME")) + "/" + QString::fromUtf8(c.file);
        QFile f(report);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(report));
        QCOMPARE(toQ(vantaro::Gb18030ToUtf8(f.readAll().toStdString())), item->toolTip() + QStringLiteral("\r\n"));
        QTRY_COMPARE(launcher_->Calls().size(), size_t(1));
        QCOMPARE(toQ(launcher_->Calls()[0].target), report);
    }
}

// CloseNavigate is enabled only while a sprite exists. Its state is refreshed each time the tray
// popup is about to show.
void TestNavMenu::closeNavigateFollowsTheSprite() {
    emit main_->TBPopupMenu1->aboutToShow();
    QVERIFY(!main_->CloseNavigate->isEnabled());
    main_->ShowSprite();
    emit main_->TBPopupMenu1->aboutToShow();
    QVERIFY(main_->CloseNavigate->isEnabled());
    QPointer<QWidget> first = main_->SpriteWindow;
    main_->ShowSprite(); // shown again, not made again
    QCOMPARE(main_->SpriteWindow.data(), first.data());
    main_->CloseNavigate->trigger();
    // CloseNavigate deletes the sprite rather than hiding it, which sets the QPointer to null.
    QTRY_VERIFY(!first);
    emit main_->TBPopupMenu1->aboutToShow();
    QVERIFY(!main_->CloseNavigate->isEnabled());
}

// Checks that the sprite is 101 by 140, frameless, on top, a tool window without a parent and
// painted in a fixed colour. It then checks that dragging it shows a cross cursor and moves it by
// the pointer's distance.
void TestNavMenu::spriteLooksAndDrags() {
    main_->ShowSprite();
    auto* sprite = qobject_cast<TfrmVidariz*>(main_->SpriteWindow.data());
    QVERIFY(sprite);
    QCOMPARE(sprite->size(), QSize(101, 140));
    const Qt::WindowFlags flags = sprite->windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(!sprite->parentWidget());
    QCOMPARE(sprite->palette().color(QPalette::Window), QColor(217, 157, 0));
    QCOMPARE(sprite->Image1->toolTip(), QStringLiteral("点击右键可以获得导航菜单呵呵"));
    QVERIFY(!TfrmVidariz::Picture().isNull());

    const QPoint start = sprite->pos();
    // Pressing at (10, 10) and moving to (40, 30) with the left button held must move the window
    // by (30, 20).
    QTest::mousePress(sprite->Image1, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(sprite->Dragging());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), sprite->Image1->mapToGlobal(QPointF(40, 30)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(sprite->Image1, &move);
    QCOMPARE(sprite->pos(), start + QPoint(30, 20));
    QTest::mouseRelease(sprite->Image1, Qt::LeftButton, {}, QPoint(40, 30));
    QVERIFY(!sprite->Dragging());
    QVERIFY(!QApplication::overrideCursor());

    // The menu opens where the screen saw the click, whatever the window thinks its place is.
    QMenu* menu = main_->TBPopupMenu1;
    // The event's local position (5, 5) is ignored. The menu must open at the global position the
    // event carries, 150 left of and 120 below the sprite's corner.
    const QPoint click(sprite->pos() + QPoint(-150, 120));
    QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(5, 5), click);
    QApplication::sendEvent(sprite->Image1, &context);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->pos(), click);
    menu->hide();
}

// The check mark follows only its own action: setting it restores the main window and clearing it
// minimises the window.
void TestNavMenu::showMainFormCheckMark() {
    QVERIFY(!main_->showmainform->isChecked());
    main_->showmainform->trigger(); // set: restore and bring to front
    QVERIFY(main_->showmainform->isChecked());
    QVERIFY(main_->isVisible() && !main_->isMinimized());
    main_->showmainform->trigger(); // cleared: minimise
    QVERIFY(!main_->showmainform->isChecked());
    // Minimising happens asynchronously, and a hidden main window is accepted as well.
    QTRY_VERIFY(main_->isMinimized() || !main_->isVisible());
    main_->RestoreApplication(); // restoring by other means leaves the mark alone
    QVERIFY(!main_->showmainform->isChecked());
}

QTEST_MAIN(TestNavMenu)
#include "tst_navmenu.moc"
