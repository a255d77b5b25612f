// Catalogue panel: loading the folder tree, filling the file list, sorting, refusing bad files.
#include "app/tempenv.h"
#include "gui/catalogue/cataloguelistmodel.h"
#include "gui/catalogue/cataloguepanel.h"
#include "core/catalogue/cataloguestore.h"
#include "gui/catalogue/updateresult.h"
#include "gui/catalogue/updaterun.h"
#include "gui/common/appstate.h"
#include "gui/common/qtext.h"
#include "../boxanswerer.h"
#include "../catalogueimport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// One temporary environment serves every test below, and each catalogue or disc folder is made
// under its dir.
static TTempEnvironment g_env;

using vantaro::CatalogueRow;

// Each private slot is one Qt Test case, and init runs before each of them.
class TestCataloguePanel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void loadBuildsTheFolderTreeAndListsTheRoot();
    void selectingAFolderListsItsSubfoldersThenFiles();
    void headingClicksFlipTheSharedDirection();
    void fileThatIsNotACatalogueIsRefused();
    void updateOfARootShowsItsChangesAndReloadsTheTree();
    void updateShowsANameInTheDiscsCodePageDecoded();

private:
    // Removing the file first means each call starts with no file at that path, even though
    // headingClicksFlipTheSharedDirection makes c.db twice.
    QString Make(const QString& name, const std::vector<CatalogueRow>& rows) {
        const QString path = g_env.dir.path() + "/" + name;
        QFile::remove(path);
        vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(fromQ(path));
        for (const auto& r : rows) store.Append(r);
        store.Close();
        return path;
    }
    // Collects one column's text for every list row, top to bottom, so a whole order can be
    // checked in one QCOMPARE.
    static QStringList Column(const TCatalogueListModel* m, int column) {
        QStringList out;
        for (int i = 0; i < m->Count(); ++i) out << m->Text(i, column);
        return out;
    }

    // A catalogue of a scanned folder /cd: two first-level folders, one nested, files at each level,
    // and one row whose parent is missing.
    const std::vector<CatalogueRow> rows_ = {
        {0, -1, "/cd 卷标： 没有填写任何卷标", "", ""},
        {1, 0, "/cd/Program Files", "", ""},
        {2, 1, "/cd/Program Files/Tools", "", ""},
        {-1, 2, "/cd/Program Files/Tools/t.ini", "1字节", "1"},
        {-1, 1, "/cd/Program Files/p.dll", "2字节", "2"},
        {3, 0, "/cd/empty", "", ""},
        {-1, 0, "/cd/Setup.EXE", "1.50KB  (1536字节)", "1536"},
        {-1, 0, "/cd/README", "5字节", "5"},
        {-1, 0, "/cd/b.Tar.GZ", "7字节", "7"},
        {9, 42, "/elsewhere/Orphan", "", ""},
    };
};

// ListSortDirection and ListSortColumn are shared by all panels and
// headingClicksFlipTheSharedDirection changes them, so they are reset before each test, which
// fixes the first click's outcome; an earlier test left busy would fail here.
void TestCataloguePanel::init() {
    QVERIFY(!BusyFlag);
    ListSortDirection = 1;
    ListSortColumn = 0;
}

void TestCataloguePanel::loadBuildsTheFolderTreeAndListsTheRoot() {
    TCataloguePanel panel(nullptr);
    QVERIFY(panel.LoadCatalogue(Make("a.db", rows_)));
    QCOMPARE(BusyFlag, false);
    // 9 is the first field of the last row of rows_, and also the largest first field in it.
    QCOMPARE(panel.LastAssocInd, 9);

    QTreeWidget* tree = panel.tvpi;
    QCOMPARE(tree->topLevelItemCount(), 2); // the root and the orphan
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QCOMPARE(root->text(0), QString::fromUtf8("/cd 卷标： 没有填写任何卷标"));
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Orphan"));
    // Only folder rows become tree nodes: the root holds Program Files and empty, and files stay
    // out of the tree.
    QCOMPARE(root->childCount(), 2);
    QCOMPARE(root->child(0)->text(0), QStringLiteral("Program Files")); // folder names keep their case
    QCOMPARE(root->child(0)->child(0)->text(0), QStringLiteral("Tools"));
    // NodeData gives back the row's first field, 3 for "/cd/empty".
    QCOMPARE(TCataloguePanel::NodeData(root->child(1)), 3);

    // The root is selected and listed: folders first (with their tree positions), then files in table order.
    QCOMPARE(tree->currentItem(), root);
    const TCatalogueListModel* m = panel.lvpiModel;
    // A file's name is cut at its first dot and its extension is taken from the last dot and
    // lower-cased. "Setup.EXE" shows as "setup" and ".exe", "b.Tar.GZ" as "b" and ".gz", and
    // "README", having no dot, keeps its case and has no extension.
    QCOMPARE(Column(m, 0), (QStringList{"Program Files", "empty", "setup", "README", "b"}));
    QCOMPARE(Column(m, 1), (QStringList{"", "", ".exe", "", ".gz"}));
    // Column 2 is the containing folder with a trailing slash and column 3 the stored size text;
    // both are empty for folders.
    QCOMPARE(Column(m, 2), (QStringList{"", "", "/cd/", "/cd/", "/cd/"}));
    QCOMPARE(Column(m, 3), (QStringList{"", "", QString::fromUtf8("1.50KB  (1536字节)"), QString::fromUtf8("5字节"),
                                         QString::fromUtf8("7字节")}));
    // A folder's data is its tree position (1 and 3, the rows' first fields) and a file's is -1;
    // image 0 marks a folder and 2 the .exe file.
    QCOMPARE(m->Line(0).data, 1);
    QCOMPARE(m->Line(1).data, 3);
    QCOMPARE(m->Line(0).image, 0);
    QCOMPARE(m->Line(2).data, -1);
    QCOMPARE(m->Line(2).image, 2);
    QCOMPARE(m->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("文件扩展名"));
}

void TestCataloguePanel::selectingAFolderListsItsSubfoldersThenFiles() {
    TCataloguePanel panel(nullptr);
    QVERIFY(panel.LoadCatalogue(Make("b.db", rows_)));
    QTreeWidgetItem* programFiles = panel.tvpi->topLevelItem(0)->child(0);
    panel.tvpi->setCurrentItem(programFiles);
    QCOMPARE(Column(panel.lvpiModel, 0), (QStringList{"Tools", "p"}));
    // The path column is lower-cased ("/cd/program files/") while the tree and the name column
    // keep "Program Files".
    QCOMPARE(Column(panel.lvpiModel, 2), (QStringList{"", "/cd/program files/"}));

    panel.tvpi->setCurrentItem(panel.tvpi->topLevelItem(0)->child(1)); // empty
    QCOMPARE(panel.lvpiModel->Count(), 0);

    // While busy the selection handler leaves the list alone.
    {
        // For this block the busy state is held, so changing the tree selection does not refill
        // the list and it keeps the empty folder's zero rows.
        const TBusyHold busy;
        panel.tvpi->setCurrentItem(programFiles);
        QCOMPARE(panel.lvpiModel->Count(), 0);
    }
}

void TestCataloguePanel::headingClicksFlipTheSharedDirection() {
    // Both panels load the same catalogue so the effect of the shared sort direction can be seen
    // from one panel to the other.
    TCataloguePanel a(nullptr), b(nullptr);
    QVERIFY(a.LoadCatalogue(Make("c.db", rows_)));
    QVERIFY(b.LoadCatalogue(Make("c.db", rows_)));

    // init left the direction at 1, so this click flips it to -1 and sorts descending. Folders and
    // files are sorted together, without putting folders first.
    a.lvpiColumnClick(0); // first click: descending, A-Z compared without case
    QCOMPARE(ListSortDirection, -1);
    QCOMPARE(Column(a.lvpiModel, 0), (QStringList{"setup", "README", "Program Files", "empty", "b"}));
    // b's click flips the shared -1 back to 1, so b sorts ascending: b, empty, Program Files,
    // README, setup.
    b.lvpiColumnClick(0); // the direction is shared: window b sorts ascending
    QCOMPARE(Column(b.lvpiModel, 0), (QStringList{"b", "empty", "Program Files", "README", "setup"}));

    // Busy: the direction still flips, the order stays.
    {
        const TBusyHold busy;
        // The click still records column 3 and flips the direction to 1, but while busy the list
        // is not re-sorted, so a keeps its descending order.
        a.lvpiColumnClick(3);
    }
    QCOMPARE(ListSortColumn, 3);
    QCOMPARE(Column(a.lvpiModel, 0), (QStringList{"setup", "README", "Program Files", "empty", "b"}));

    // A click on the heading itself reaches the same handler.
    emit a.lvpi->header()->sectionClicked(1);
    QCOMPARE(ListSortColumn, 1);
    QCOMPARE(Column(a.lvpiModel, 1), (QStringList{"", "", "", ".exe", ".gz"}));
}

void TestCataloguePanel::fileThatIsNotACatalogueIsRefused() {
    const QString path = g_env.dir.path() + "/text.db";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("plain text, not a catalogue\n");
    f.close();

    // The answerer is set up before LoadCatalogue so the refusal box it raises gets Ok, and its
    // text is kept for the check that it names text.db.
    TBoxAnswerer answer(QMessageBox::Ok);
    TCataloguePanel panel(nullptr);
    QVERIFY(!panel.LoadCatalogue(path));
    QVERIFY(answer.last().contains("text.db"));
    QCOMPARE(panel.tvpi->topLevelItemCount(), 0);
    QCOMPARE(BusyFlag, false);
    // Reading the file back shows the refusal left its bytes exactly as written.
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), QByteArray("plain text, not a catalogue\n"));
}


void TestCataloguePanel::updateOfARootShowsItsChangesAndReloadsTheTree() {
    const QString disc = g_env.dir.path() + "/upd/disc";
    QVERIFY(QDir().mkpath(disc + "/Sub"));
    // QVERIFY inside the lambda returns only from the lambda, so a failed open skips that one
    // write, not the whole test.
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(disc + "/Sub/a.txt", "aa");
    write(disc + "/b.txt", "b");
    const QString cat = g_env.dir.path() + "/upd/u.db";
    // Sub/a.txt and b.txt exist at import time, so they are what the catalogue records.
    ImportIntoNewCatalogue(cat, disc, "/ 卷标： U");
    TCataloguePanel panel(nullptr);
    QVERIFY(panel.LoadCatalogue(cat));
    QTreeWidgetItem* root = panel.tvpi->topLevelItem(0);
    // child(0) is Sub, a folder, so the update command is disabled there.
    panel.PreparePopup(root->child(0));
    QVERIFY(!panel.updatecd->isEnabled()); // a folder, not a root
    panel.PreparePopup(root);
    QVERIFY(panel.updatecd->isEnabled());

    QVERIFY(QDir().mkpath(disc + "/New"));
    write(disc + "/New/c.txt", "ccc");
    QVERIFY(QFile::remove(disc + "/b.txt"));
    panel.updatecd->trigger();
    // BusyFlag is already set when trigger returns, so the update carries on in the event loop
    // rather than inside trigger.
    QVERIFY(BusyFlag);
    panel.PreparePopup(panel.tvpi->topLevelItem(0));
    // A second update is refused on the same root while the first still holds the busy state.
    QVERIFY(!panel.updatecd->isEnabled()); // one update at a time
    TfrmUpdateResult* result = nullptr;
    // QTRY_VERIFY spins the event loop until the result window turns up as a child of the panel.
    QTRY_VERIFY((result = panel.findChild<TfrmUpdateResult*>()) != nullptr);
    QCOMPARE(BusyFlag, false);
    // One file added (New/c.txt), one removed (b.txt) and one folder added (New) give the counts
    // 1, 1, 0, 1, 0.
    QCOMPARE(result->showcounts->text(),
             QString::fromUtf8("新增文件： 1  删除文件： 1  大小改变的文件： 0  新增目录： 1  删除目录： 0"));
    QAbstractItemModel* changes = result->lvchanges->model();
    // Three change rows: the new folder first, with a trailing slash, then the new file, then the
    // removed file.
    QCOMPARE(changes->rowCount(), 3);
    QCOMPARE(changes->index(0, 1).data().toString(), disc + "/New/");
    QCOMPARE(changes->index(2, 0).data().toString(), QString::fromUtf8("删除文件"));
    root = panel.tvpi->topLevelItem(0);
    // The tree is reloaded from the updated catalogue, so the root now holds Sub and New.
    QCOMPARE(root->childCount(), 2);
    QCOMPARE(root->child(1)->text(0), QStringLiteral("New"));
    result->close();

    QVERIFY(QDir(disc).removeRecursively());
    // Whether the command is enabled is decided each time the menu is prepared; with the folder
    // removed, the same root no longer offers it.
    panel.PreparePopup(root);
    QVERIFY(!panel.updatecd->isEnabled()); // the folder is gone
}

// A folder named in GBK on an old disc: the box and the result show its name, not its bytes.
void TestCataloguePanel::updateShowsANameInTheDiscsCodePageDecoded() {
    // Made through its bytes: Qt's own file names cannot hold them.
    const QByteArray top = PathBytes(g_env.dir.path()) + "/gbk";
    const QByteArray discBytes = top + "/\xD6\xD0\xCE\xC4"; // 中文
    // The folders are made with POSIX mkdir on the raw bytes, because QDir could not name them.
    QVERIFY(::mkdir(top.constData(), 0755) == 0 && ::mkdir(discBytes.constData(), 0755) == 0);
    // Opening with O_CREAT and closing at once leaves an empty file, which is all these checks
    // need.
    auto touch = [](const QByteArray& path) { ::close(::open(path.constData(), O_CREAT | O_WRONLY, 0644)); };
    // old.txt exists before the import and a.txt is added only afterwards, so the update finds
    // exactly one new file.
    touch(discBytes + "/old.txt");
    // PathFromBytes gives a QString that still maps back to the same bytes, so the import and the
    // update can reach the folder through Qt.
    const QString disc = PathFromBytes(discBytes);
    const QString cat = g_env.dir.path() + "/gbk/g.db";
    ImportIntoNewCatalogue(cat, disc, "/ 卷标： G");
    touch(discBytes + "/a.txt");
    TCataloguePanel panel(nullptr);
    QVERIFY(panel.LoadCatalogue(cat));
    panel.PreparePopup(panel.tvpi->topLevelItem(0));
    QVERIFY(panel.updatecd->isEnabled());
    panel.updatecd->trigger();
    // QPointer is used because the run object may be deleted when the update finishes.
    QPointer<TCatalogueUpdateRun> run = panel.UpdateRun;
    QVERIFY(run && run->Progress);
    // ShownText is the folder's display form; it must end in the decoded name rather than the raw
    // bytes.
    const QString shown = ShownText(disc);
    QVERIFY2(shown.endsWith(QString::fromUtf8("/中文")), qPrintable(shown));
    QCOMPARE(run->Progress->labelText(), QString::fromUtf8("正在读取 ") + shown);
    TfrmUpdateResult* result = nullptr;
    QTRY_VERIFY((result = panel.findChild<TfrmUpdateResult*>()) != nullptr);
    // The only change row is a.txt, shown under the decoded folder name.
    QCOMPARE(result->lvchanges->model()->index(0, 1).data().toString(), shown + "/a.txt");
    result->close();
}

QTEST_MAIN(TestCataloguePanel)
#include "tst_cataloguepanel.moc"
