// The catalogue window's modification times and "校验光盘": the time column of the file list, and
// a disc compared with its catalogue from the tree's menu, its differences listed, its stop.
#include "app/tempenv.h"
#include "gui/catalogue/cataloguelistmodel.h"
#include "gui/catalogue/cataloguepanel.h"
#include "gui/catalogue/verifyresult.h"
#include "gui/catalogue/verifyrun.h"
#include "core/catalogue/cataloguestore.h"
#include "gui/common/appstate.h"
#include "gui/common/qtext.h"
#include "../boxanswerer.h"
#include "../catalogueimport.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

// One temporary environment holds every disc folder and catalogue these tests make.
static TTempEnvironment g_env;

namespace {

// A failed open makes QVERIFY return from Write alone; the test carries on but is already marked
// as failed.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// 2021-03-04 05:06:07 local time, in seconds.
time_t FixedTime() {
    // tm_year counts from 1900 and tm_mon from 0; tm_isdst -1 lets mktime decide daylight time, so
    // the result is in local time.
    std::tm tm{};
    tm.tm_year = 121;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 7;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void SetTime(const QString& path, time_t seconds) {
    // Access and modification times are both set to the given seconds. The path goes through
    // PathBytes so that byte-named paths work as well.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, PathBytes(path).constData(), times, 0), 0);
}

// SHA-256 of the whole file, or an empty array when it cannot be opened; comparing digests before
// and after shows the verify did not write the catalogue.
QByteArray FileDigest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestCatalogueVerify : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fileListShowsTheRecordedTimes();
    void verifyListsWhatWasDoneToTheDisc();
    void unchangedDiscWithoutChecksumsSaysSo();
    void stopEndsTheVerifyWithoutAResult();

private:
    // A disc folder with a subfolder and three files, every time set to FixedTime(), imported
    // (with or without checksums) into a catalogue of its own.
    QString MakeDisc(const QString& name, bool hash) {
        disc_ = g_env.dir.path() + "/" + name + "/Disc";
        QDir(disc_).removeRecursively();
        // The lambda is called at once because QVERIFY expands to a bare return, which cannot
        // appear directly in a function returning QString.
        [&] {
            QVERIFY(QDir().mkpath(disc_ + "/Sub"));
            Write(disc_ + "/Sub/a.txt", "aaaa");
            Write(disc_ + "/b.txt", "bbbb");
            Write(disc_ + "/c.txt", "cccc");
            // Times are set after every write, files first, then Sub, and "" for disc_ itself
            // last, because creating files inside a folder changes that folder's time.
            for (const char* p : {"/Sub/a.txt", "/b.txt", "/c.txt", "/Sub", ""}) SetTime(disc_ + p, FixedTime());
        }();
        const QString cat = g_env.dir.path() + "/" + name + "/disc.db";
        QFile::remove(cat);
        // The designated initializer turns checksums on or off for the import.
        ImportIntoNewCatalogue(cat, disc_, "/ 卷标： DISC", {.hash = hash});
        return cat;
    }
    // "校验光盘" on the first root, answering the folder question with folder.
    void StartVerify(TCataloguePanel& panel, const QString& folder) {
        asked_ = 0;
        // The shared asker is replaced by one that counts its calls and returns folder; init and
        // cleanup save and restore the original.
        VerifyFolderAsker = [this, folder](QWidget*) {
            ++asked_;
            return fromQ(folder);
        };
        QTreeWidgetItem* root = panel.tvpi->topLevelItem(0);
        panel.PreparePopup(root->child(0));
        QVERIFY(!panel.verifycd->isEnabled()); // a folder, not a root
        panel.PreparePopup(root);
        QVERIFY(panel.verifycd->isEnabled());
        panel.verifycd->trigger();
        // One trigger must put the folder question exactly once.
        QCOMPARE(asked_, 1);
    }
    static QStringList Lines(const TfrmVerifyResult* result) {
        QStringList out;
        const QAbstractItemModel* m = result->lvdifferences->model();
        for (int i = 0; i < m->rowCount(); ++i)
            out << m->index(i, 0).data().toString() + "|" + m->index(i, 1).data().toString();
        // Sorted, so the comparison does not depend on the order in which the verify reports
        // differences.
        out.sort();
        return out;
    }

    QString disc_;
    int asked_ = 0;
    // Keeps VerifyFolderAsker as it was before each test, so cleanup can put it back.
    std::function<std::string(QWidget*)> asker_;
};

void TestCatalogueVerify::init() { asker_ = VerifyFolderAsker; }

// The test's replacement asker must not leak into the next test, and no verify may still hold the
// busy state.
void TestCatalogueVerify::cleanup() {
    VerifyFolderAsker = asker_;
    QVERIFY(!BusyFlag);
}

void TestCatalogueVerify::fileListShowsTheRecordedTimes() {
    TCataloguePanel panel(nullptr);
    QVERIFY(panel.LoadCatalogue(MakeDisc("times", false)));
    const TCatalogueListModel* m = panel.lvpiModel;
    // The fifth column appears only because this catalogue records modification times.
    QCOMPARE(m->columnCount(), 5);
    QCOMPARE(m->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("修改时间"));
    // The root's list: the subfolder, then the two files, each with its time.
    QCOMPARE(m->Count(), 3);
    for (int i = 0; i < 3; ++i) QCOMPARE(m->Text(i, 4), QStringLiteral("2021-03-04 05:06:07"));
    // The model's own data() gives the same time text as Text.
    QCOMPARE(m->index(2, 4).data().toString(), QStringLiteral("2021-03-04 05:06:07"));

    // A catalogue that records no times has no such column.
    const QString plain = g_env.dir.path() + "/plain.db";
    {
        // These rows carry no time field, so reloading the same panel drops the time column and
        // leaves four.
        vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(fromQ(plain));
        store.Append({0, -1, "/cd 卷标： CD", "", ""});
        store.Append({-1, 0, "/cd/x.txt", "1字节", "1"});
        store.Close();
    }
    QVERIFY(panel.LoadCatalogue(plain));
    QCOMPARE(m->columnCount(), 4);
    QCOMPARE(m->Count(), 1);
}

void TestCatalogueVerify::verifyListsWhatWasDoneToTheDisc() {
    const QString cat = MakeDisc("changed", true);
    TCataloguePanel panel(nullptr);
    QVERIFY(panel.LoadCatalogue(cat));
    const QByteArray before = FileDigest(cat);

    QVERIFY(QFile::remove(disc_ + "/b.txt"));           // missing
    Write(disc_ + "/d.txt", "dd");                       // added
    Write(disc_ + "/c.txt", "ccccc");                    // changed: another size
    Write(disc_ + "/Sub/a.txt", "abaa");                 // corrupt: same size, time put back
    // Rewriting a.txt moved its time, so it is put back; with the same size and time, only the
    // checksum can show the corruption.
    SetTime(disc_ + "/Sub/a.txt", FixedTime());
    // Writing and removing files moved the times of Sub and disc_ too, so these are put back,
    // leaving the four files as the only differences expected below.
    SetTime(disc_ + "/Sub", FixedTime());
    SetTime(disc_, FixedTime());

    StartVerify(panel, disc_);
    // VerifyRun exists right after the trigger, so the check runs on in the event loop.
    QVERIFY(panel.VerifyRun);
    panel.PreparePopup(panel.tvpi->topLevelItem(0));
    QVERIFY(!panel.verifycd->isEnabled()); // one check at a time
    TfrmVerifyResult* result = nullptr;
    QTRY_VERIFY((result = panel.findChild<TfrmVerifyResult*>()) != nullptr);
    // The result window can appear before the run is cleared, so a second wait is needed for
    // VerifyRun to go null.
    QTRY_VERIFY(!panel.VerifyRun);
    QCOMPARE(result->showsummary->text(), QString::fromUtf8("缺少： 1  新增： 1  改变： 1  损坏： 1"));
    QCOMPARE(Lines(result), (QStringList{QString::fromUtf8("损坏|") + disc_ + "/Sub/a.txt",
                                         QString::fromUtf8("改变|") + disc_ + "/c.txt",
                                         QString::fromUtf8("新增|") + disc_ + "/d.txt",
                                         QString::fromUtf8("缺少|") + disc_ + "/b.txt"}));
    // This catalogue has checksums, so no note is shown, unlike
    // unchangedDiscWithoutChecksumsSaysSo, whose catalogue has none.
    QVERIFY(result->shownotes->text().isEmpty());
    // Only read: the catalogue is the same file, and the tree still offers the command.
    QCOMPARE(FileDigest(cat), before);
    panel.PreparePopup(panel.tvpi->topLevelItem(0));
    QVERIFY(panel.verifycd->isEnabled());
    result->close();
}

void TestCatalogueVerify::unchangedDiscWithoutChecksumsSaysSo() {
    TCataloguePanel panel(nullptr);
    QVERIFY(panel.LoadCatalogue(MakeDisc("same", false)));
    StartVerify(panel, disc_);
    TfrmVerifyResult* result = nullptr;
    QTRY_VERIFY((result = panel.findChild<TfrmVerifyResult*>()) != nullptr);
    QCOMPARE(result->showsummary->text(), QString::fromUtf8("没有不同"));
    QCOMPARE(result->lvdifferences->model()->rowCount(), 0);
    QVERIFY2(result->shownotes->text().contains(QString::fromUtf8("没有校验和（导入时勾选“计算校验和”才有）")),
             qPrintable(result->shownotes->text()));
    result->close();

    // A cancelled folder question starts nothing.
    VerifyFolderAsker = [](QWidget*) { return std::string(); };
    panel.PreparePopup(panel.tvpi->topLevelItem(0));
    panel.verifycd->trigger();
    QVERIFY(!panel.VerifyRun);
}

void TestCatalogueVerify::stopEndsTheVerifyWithoutAResult() {
    const QString cat = MakeDisc("stop", true);
    TCataloguePanel panel(nullptr);
    QVERIFY(panel.LoadCatalogue(cat));
    const QByteArray before = FileDigest(cat);
    // The answerer takes the box shown after the stop, and keeps its text for the check below.
    TBoxAnswerer answer(QMessageBox::Ok);
    StartVerify(panel, disc_);
    QPointer<TCatalogueVerifyRun> run = panel.VerifyRun;
    QVERIFY(run && run->Progress);
    QCOMPARE(run->Progress->labelText(), QString::fromUtf8("正在校验 ") + disc_);
    // The test takes the first push button among the dialog's children; the text check confirms it
    // is the stop button.
    QPushButton* stop = run->Progress->findChild<QPushButton*>();
    QVERIFY(stop);
    QCOMPARE(stop->text(), QString::fromUtf8("停止"));
    stop->click();
    // The QPointer goes null once the stopped run is deleted.
    QTRY_VERIFY(!run);
    // Exactly one box is shown, the stop message, and no result window follows.
    QTRY_COMPARE(answer.texts(), QStringList{QString::fromUtf8("校验已停止")});
    QVERIFY(!panel.findChild<TfrmVerifyResult*>());
    QCOMPARE(FileDigest(cat), before);
}

QTEST_MAIN(TestCatalogueVerify)
#include "tst_catalogueverify.moc"
