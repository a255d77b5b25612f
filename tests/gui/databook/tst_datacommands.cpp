// The web, export and report commands of the personal data panel.
#include "gui/app/cdchild.h"
#include "app/tempenv.h"
#include "boxanswerer.h"
#include "core/common/encoding.h"
#include "gui/common/qtext.h"
#include "gui/databook/datacommands.h"
#include "gui/databook/datapanel.h"
#include "gui/databook/datawidgets.h"
#include "core/databook/launchthreads.h"
#include "core/databook/weblauncher.h"
#include "core/platform/launcher.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <memory>

// One temporary environment serves the whole test binary. It is built during static
// initialisation, so its directory already exists when the test object's home_ member is
// initialised.
static TTempEnvironment g_env;

namespace {

using Call = vantaro::RecordingLauncher::Call;
using Kind = vantaro::RecordingLauncher::Kind;

// 网址 (a, b) > Sub (s); 个人信息簿 (two people); CDKEY (two keys).
const char* kBook =
    "[DataOption]\r\nLastSelInd=0\r\n"
    "[addrclass]\r\ncount=4\r\n"
    "0.htype=1\r\n0.hassociate=0\r\n0.hCategoryName=网址\r\n0.hlevel=0\r\n"
    "1.htype=1\r\n1.hassociate=5\r\n1.hCategoryName=Sub\r\n1.hlevel=1\r\n"
    "2.htype=3\r\n2.hassociate=1\r\n2.hCategoryName=个人信息簿\r\n2.hlevel=0\r\n"
    "3.htype=5\r\n3.hassociate=2\r\n3.hCategoryName=CDKEY\r\n3.hlevel=0\r\n"
    "[0]\r\ncount=2\r\n0.HName=a\r\n0.HAdrr=http://a/\r\n0.HImageVerify=17\r\n"
    "1.HName=b\r\n1.HAdrr=http://b/?x=1&y=$(id)\r\n1.HImageVerify=17\r\n"
    "[5]\r\ncount=1\r\n0.HName=s\r\n0.HAdrr=http://s/\r\n0.HImageVerify=17\r\n"
    "[1]\r\ncount=2\r\n0.hyourname=张三\r\n0.hphone1=010\r\n1.hyourname=李四\r\n1.hshouji1=139\r\n"
    "[2]\r\ncount=2\r\n0.hSoftKeyname=Zeta\r\n0.hcdkey=Z-1\r\n1.hSoftKeyname=Alpha\r\n1.hcdkey=A-2\r\n";

// An empty array stands for a missing file, because readAll after a failed open reads nothing.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

class TestDataCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<TfrmCdChild> window_;
    // The recorder takes the current launcher's place during each test, so launches are only
    // recorded. previous_ keeps the launcher it replaced, and cleanup puts that one back.
    std::shared_ptr<vantaro::RecordingLauncher> recorder_;
    std::shared_ptr<vantaro::Launcher> previous_;
    QString home_ = g_env.dir.path();

    // The book is converted from UTF-8 to GB18030 and written over any previous book.qdf.
    // Assigning window_ destroys the previous window. DataFilePath and Kind must be set before
    // ShowDataPanel, and the record list must exist before OpenDataFile fills it.
    TDataPanel* Open(const std::string& book = kBook) {
        const QString path = home_ + QStringLiteral("/book.qdf");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::fromStdString(vantaro::Utf8ToGb18030(book)));
        f.close();
        window_ = std::make_unique<TfrmCdChild>();
        window_->DataFilePath = path;
        window_->Kind = dkData;
        window_->ShowDataPanel();
        window_->Panelquorin->ShowRecordList();
        window_->Panelquorin->OpenDataFile();
        return window_->Panelquorin;
    }
    // Matches the exact caption at any depth of the category tree; the category must exist.
    static void Select(TDataPanel* p, const QString& category) {
        p->tvdata->setCurrentItem(p->tvdata->findItems(category, Qt::MatchExactly | Qt::MatchRecursive).first());
    }
    // Selects exactly the rows whose caption matches and deselects all others. An empty caption
    // matches no row here, so no row stays selected.
    static void SelectRow(TDataPanel* p, const QString& caption) {
        for (int r = 0; r < p->lvdata->RowCount(); ++r) p->lvdata->SetRowSelected(r, p->lvdata->Caption(r) == caption);
    }
    // Creates an executable shell script stub in home/bin. init makes that folder the only PATH
    // entry, so a search for a program by name finds the stub.
    QString MakeProgram(const QString& name) {
        const QString path = home_ + QStringLiteral("/bin/") + name;
        QDir().mkpath(home_ + QStringLiteral("/bin"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Launches run on TLaunchThread threads, so all of them must finish before the recorder's list
    // is complete.
    std::vector<Call> Calls() {
        vantaro::TLaunchThread::WaitForAll();
        return recorder_->Calls();
    }

private slots:
    void init() {
        recorder_ = std::make_shared<vantaro::RecordingLauncher>();
        previous_ = vantaro::SetCurrentLauncher(recorder_);
        qputenv("PATH", QFile::encodeName(home_ + QStringLiteral("/bin")));
        vantaro::WebLauncher().RestoreIeBrowser();
    }
    // Pending launches finish before the window is destroyed. The file chooser is cleared so no
    // lambda holding this test's locals is used again, and then the real launcher is restored.
    void cleanup() {
        vantaro::TLaunchThread::WaitForAll();
        window_.reset();
        TDataCommands::SetFileChooser({});
        vantaro::SetCurrentLauncher(previous_);
    }

    // The browser label is refreshed when the menu is about to show, so emitting aboutToShow makes
    // it pick up the xdg-open stub found on PATH.
    void browserChoiceAndBrowsing() {
        TDataPanel* p = Open();
        Select(p, QStringLiteral("网址"));
        const QString opener = MakeProgram(QStringLiteral("xdg-open"));
        emit p->N18->menu()->aboutToShow();
        QCOMPARE(p->BrowerInfo->text(), QStringLiteral("您选择的默认浏览器是： ") + opener);

        SelectRow(p, QStringLiteral("b"));
        p->BrowseInOneBrowser->trigger();
        // The URL is passed on exactly as stored, with & and $(id) unchanged.
        QVERIFY(Calls() == (std::vector<Call>{{Kind::Url, "http://b/?x=1&y=$(id)", {}}}));

        const QString browser = MakeProgram(QStringLiteral("my browser"));
        int asked = -1;
        // The chooser stub records the kind it was asked for, which is 0 for a browser, and
        // answers with the stub program.
        TDataCommands::SetFileChooser([&](QWidget*, int kind) {
            asked = kind;
            return browser;
        });
        p->SetYourBrowser->trigger();
        QCOMPARE(asked, 0);
        emit p->N18->menu()->aboutToShow();
        QCOMPARE(p->BrowerInfo->text(), QStringLiteral("您选择的默认浏览器是： ") + browser);
        recorder_->Clear();
        p->BrowseInManyBrowsers->trigger();
        // Once a browser program is chosen, it is launched as a program with the selected row's
        // URL as its only argument.
        QVERIFY(Calls() == (std::vector<Call>{{Kind::Program, fromQ(browser), {"http://b/?x=1&y=$(id)"}}}));

        p->MSIE1->trigger();
        QVERIFY(!QFile::exists(toQ(vantaro::WebLauncher().BrowserFile)));
        p->SetIeFirstWeb->trigger();
        QCOMPARE(vantaro::WebLauncher().StartPage, std::string("http://b/?x=1&y=$(id)"));

        // Without a selected row the commands do nothing.
        SelectRow(p, QString());
        recorder_->Clear();
        p->BrowseInOneBrowser->trigger();
        QVERIFY(Calls().empty());
    }

    // The report goes under home_/home, named after the category, is encoded in GB18030, and is
    // then opened as a document.
    void categoryAndSerialKeyReports() {
        TDataPanel* p = Open();
        Select(p, QStringLiteral("网址"));
        p->browsealldata->trigger();
        const QString report = home_ + QStringLiteral("/home/网址.txt");
        QCOMPARE(ReadAll(report), QByteArray::fromStdString(vantaro::Utf8ToGb18030(
                                      "0.网址名： a\r\n0.网址地址： http://a/\r\n"
                                      "1.网址名： b\r\n1.网址地址： http://b/?x=1&y=$(id)\r\n\r\n")));
        QVERIFY(Calls() == (std::vector<Call>{{Kind::Document, fromQ(report), {}}}));

        // Sorted by name, the first row shows record 1: the report follows the row.
        Select(p, QStringLiteral("CDKEY"));
        // After the sort, row 0 shows record 1, so the report must carry A-2 and not the key of
        // record 0. The report file takes the caption's lower-case name.
        p->lvdata->ColumnHeadingClick(0);
        QCOMPARE(p->lvdata->Caption(0), QStringLiteral("Alpha"));
        SelectRow(p, QStringLiteral("Alpha"));
        p->cdkeysingleproduce->trigger();
        QCOMPARE(ReadAll(home_ + QStringLiteral("/home/alpha.txt")),
                 QByteArray::fromStdString(vantaro::Utf8ToGb18030(
                     "软件名： Alpha\r\n版本： \r\n版本类型： \r\nCDKEY： A-2\r\n说明： \r\n\r\n")));
    }

    // Section 8 declares three records but holds only records 0 and 2. The CDKEY category is
    // repointed to it by the replace below, so its list shows two rows.
    void serialKeyReportFollowsTheRowOverGapsAndRewrites() {
        // Records 0 and 2 only: the second row shows record 2.
        std::string book = kBook;
        book += "[8]\r\ncount=3\r\n0.hSoftKeyname=First\r\n0.hcdkey=F-0\r\n2.hSoftKeyname=Third\r\n2.hcdkey=T-2\r\n";
        const std::string cdkey = "3.htype=5\r\n3.hassociate=2\r\n";
        book.replace(book.find(cdkey), cdkey.size(), "3.htype=5\r\n3.hassociate=8\r\n");
        TDataPanel* p = Open(book);
        Select(p, QStringLiteral("CDKEY"));
        QCOMPARE(p->lvdata->RowCount(), 2);
        SelectRow(p, QStringLiteral("Third"));
        p->cdkeysingleproduce->trigger();
        const QByteArray third = QByteArray::fromStdString(
            vantaro::Utf8ToGb18030("软件名： Third\r\n版本： \r\n版本类型： \r\nCDKEY： T-2\r\n说明： \r\n\r\n"));
        QCOMPARE(ReadAll(home_ + QStringLiteral("/home/third.txt")), third);

        // Sorted by name descending and rewritten (nothing checked, so nothing deleted): the file
        // now numbers Third 0 and First 1, and each row still reports its own record.
        p->lvdata->ColumnHeadingClick(0);
        p->lvdata->ColumnHeadingClick(0);
        QCOMPARE(p->lvdata->Caption(0), QStringLiteral("Third"));
        p->lvDelSel->trigger();
        SelectRow(p, QStringLiteral("First"));
        p->cdkeysingleproduce->trigger();
        QCOMPARE(ReadAll(home_ + QStringLiteral("/home/first.txt")),
                 QByteArray::fromStdString(vantaro::Utf8ToGb18030(
                     "软件名： First\r\n版本： \r\n版本类型： \r\nCDKEY： F-0\r\n说明： \r\n\r\n")));
    }

    void bookmarksExportFromTheWebMenu() {
        TDataPanel* p = Open();
        Select(p, QStringLiteral("个人信息簿"));
        // The popup handler decides whether export2bookmarks is enabled: it is disabled for the
        // contacts category and enabled for the web category.
        p->popmtvquorinPopup();
        QVERIFY(!p->export2bookmarks->isEnabled());
        Select(p, QStringLiteral("网址"));
        p->popmtvquorinPopup();
        QVERIFY(p->export2bookmarks->isEnabled());
        QCOMPARE(p->export2bookmarks->text(), QStringLiteral("导出为书签文件(HTML)..."));
        QVERIFY(p->webop->menu()->actions().contains(p->export2bookmarks));

        int asked = -1;
        TDataCommands::SetFileChooser([&](QWidget*, int kind) {
            asked = kind;
            return home_ + QStringLiteral("/marks");
        });
        const QString marks = home_ + QStringLiteral("/marks.html");
        {
            TBoxAnswerer ok(QMessageBox::Ok);
            p->export2bookmarks->trigger();
            QCOMPARE(ok.texts(), QStringList{QStringLiteral("导出完毕!")});
        }
        // Kind 3 is asked for a bookmark file. The chooser answered without an extension, and
        // .html was added to its answer.
        QCOMPARE(asked, 3);
        const QByteArray html = ReadAll(marks);
        QVERIFY(html.startsWith("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"));
        // The & in the URL is written as &amp; in the HTML, and the subcategory Sub becomes an H3
        // heading.
        QVERIFY(html.contains("<DT><A HREF=\"http://b/?x=1&amp;y=$(id)\">b</A>"));
        QVERIFY(html.contains("<DT><H3>Sub</H3>"));

        // The extension was added after the dialog: an existing file of that name is not
        // replaced without asking.
        QFile::remove(marks);
        QFile mine(marks);
        mine.open(QIODevice::WriteOnly);
        mine.write("mine");
        mine.close();
        {
            TBoxAnswerer no(QMessageBox::No);
            p->export2bookmarks->trigger();
            QCOMPARE(no.texts().size(), 1);
            QVERIFY(no.texts().first().contains(QStringLiteral("已经存在")));
        }
        QCOMPARE(ReadAll(marks), QByteArray("mine"));
    }

    // The favourites export finishes later, so the first two checks retry until the files appear.
    // The subcategory becomes the folder Sub, and a file already in the folder is left as it was.
    void favouritesExportAfterTheWalk() {
        TDataPanel* p = Open();
        Select(p, QStringLiteral("网址"));
        const QString fav = home_ + QStringLiteral("/Favorites");
        QDir().mkpath(fav + QStringLiteral("/Mine"));
        QFile mine(fav + QStringLiteral("/Mine/keep.url"));
        mine.open(QIODevice::WriteOnly);
        mine.write("mine");
        mine.close();
        p->export2fav->trigger();
        QTRY_VERIFY(QFile::exists(fav + QStringLiteral("/a.url")));
        QTRY_COMPARE(ReadAll(fav + QStringLiteral("/Sub/s.url")), QByteArray("[InternetShortcut]\r\nURL=http://s/\r\n"));
        QCOMPARE(ReadAll(fav + QStringLiteral("/Mine/keep.url")), QByteArray("mine")); // never deleted
    }

    // This test is built only with VANTARO_HAVE_XLSXWRITER; without it the test body is empty and
    // passes.
    void workbookExportWritesXlsx() {
#ifdef VANTARO_HAVE_XLSXWRITER
        TDataPanel* p = Open();
        Select(p, QStringLiteral("个人信息簿"));
        TDataCommands::SetFileChooser([&](QWidget*, int kind) {
            // The workbook chooser is asked with kind 1 and answers a .xls name. The export writes
            // a .xlsx file instead, creates no .xls file, and opens the .xlsx file as a document.
            return kind == 1 ? home_ + QStringLiteral("/contacts.xls") : QString();
        });
        TBoxAnswerer closer(QMessageBox::Ok);
        p->gerenInfo2excel->trigger();
        QVERIFY(QFile::exists(home_ + QStringLiteral("/contacts.xlsx")));
        QVERIFY(!QFile::exists(home_ + QStringLiteral("/contacts.xls")));
        QCOMPARE(closer.texts(), QStringList{QStringLiteral("导出完毕!")});
        QVERIFY(Calls() == (std::vector<Call>{{Kind::Document, fromQ(home_ + QStringLiteral("/contacts.xlsx")), {}}}));
#endif
    }

    void workbookMessageNamesACutValue() {
#ifdef VANTARO_HAVE_XLSXWRITER
        std::string book = kBook;
        const std::string phone = "0.hphone1=010\r\n";
        // The first person's phone number becomes 40000 digits. The completion message must then
        // go on to name cell B3 and the length 40000.
        book.replace(book.find(phone), phone.size(), "0.hphone1=" + std::string(40000, '9') + "\r\n");
        TDataPanel* p = Open(book);
        Select(p, QStringLiteral("个人信息簿"));
        TDataCommands::SetFileChooser([&](QWidget*, int) { return home_ + QStringLiteral("/long.xlsx"); });
        TBoxAnswerer closer(QMessageBox::Ok);
        p->gerenInfo2excel->trigger();
        QCOMPARE(closer.texts().size(), 1);
        QVERIFY(closer.texts().first().startsWith(QStringLiteral("导出完毕!")));
        QVERIFY2(closer.texts().first().contains(QStringLiteral("单元格 B3")), qPrintable(closer.texts().first()));
        QVERIFY(closer.texts().first().contains(QStringLiteral("40000")));
#endif
    }

    // After 50 ms the timer inspects the modal file dialog: its filter must include both
    // Executable and Files. Rejecting the dialog makes ChooseBrowserProgram return an empty
    // string.
    void browserDialogListsExecutablesOnly() {
        QTimer::singleShot(50, [] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QVERIFY(dialog->filter().testFlag(QDir::Executable));
            QVERIFY(dialog->filter().testFlag(QDir::Files));
            dialog->reject();
        });
        QCOMPARE(ChooseBrowserProgram(nullptr), QString());
    }
};

QTEST_MAIN(TestDataCommands)
#include "tst_datacommands.moc"
