/*
 * Tests the history window and the search-text helpers against a THistory that keeps its lists
 * under a temporary program folder. initTestCase points HOME, the XDG folders and VANTARO_HOME
 * into a QTemporaryDir, so no real user files are read or written. init removes the program folder
 * before each test, so every test starts with no history files. Each test adds files through
 * THistory, opens TfrmHistory on it and drives its list views and menu handlers. It then checks
 * the rows shown, the open requests emitted and the exact bytes written to the history files.
 */
#include "core/common/history.h"
#include "gui/common/historyaccess.h"
#include "gui/common/historywindow.h"

#include <QComboBox>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestHistoryWindow : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString prog_;

    // The window drops entries whose files do not exist, so each entry that should show as a row
    // needs a real file, even one holding a single byte.
    QString Touch(const QString& name) {
        QString p = tmp_.path() + "/" + name;
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return p;
    }
    // The open fails when the file is missing, and readAll then gives an empty array, which is
    // what a test expects when every row was deleted.
    QByteArray ReadHistoryFile(const char* name) {
        QFile f(prog_ + "/" + name);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        qputenv("HOME", tmp_.path().toUtf8());
        qputenv("XDG_DATA_HOME", (tmp_.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (tmp_.path() + "/config").toUtf8());
        qputenv("XDG_CACHE_HOME", (tmp_.path() + "/cache").toUtf8());
        prog_ = tmp_.path() + "/prog";
        qputenv("VANTARO_HOME", prog_.toUtf8());
    }
    void init() { QDir(prog_).removeRecursively(); }

    // Three entries are added, but Gone.db never gets a file, so only two rows are shown and that
    // entry also leaves the stored list.
    void showsExistingFilesAndOpensSelectedRowsInOrder() {
        vantaro::THistory h(prog_.toStdString());
        const QString disk1 = Touch("Disk1.DB"), disk2 = Touch("Disk2.db");
        h.AddCatalogueFile((tmp_.path() + "/Gone.db").toStdString());
        h.AddCatalogueFile(disk2.toStdString());
        h.AddCatalogueFile(disk1.toStdString());

        TfrmHistory w(nullptr, &h);
        // The window deletes itself on close, as the next test relies on; turning that off lets
        // this stack object be destroyed at scope end without a second delete.
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        QCOMPARE(w.elvpi->RowCount(), 2);
        QCOMPARE(w.elvpi->Caption(1), QString("disk1.db")); // shown lower-cased
        QCOMPARE(w.elvpi->SubItem(1, 0), (tmp_.path() + "/").toLower());
        QCOMPARE(h.CatalogueFiles().size(), size_t(2)); // the missing file left the list
        QVERIFY(!w.elvpi->CheckBoxes());

        // Row 1 is selected before row 0, so the emitted order shows that N1Click walks the rows
        // top to bottom, not in the order they were selected.
        QSignalSpy spy(&w, &TfrmHistory::openCatalogueRequested);
        w.elvpi->SetRowSelected(1, true);
        w.elvpi->SetRowSelected(0, true);
        w.N1Click();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), disk2); // row order, case kept
        QCOMPARE(spy.at(1).at(0).toString(), disk1);
    }

    // Rows 1 and 3 (F2 and F4) are deleted from five entries. The file is only written when the
    // window closes, with each remaining path followed by CRLF.
    void deletedRowsAreGoneFromTheFileAfterClose() {
        vantaro::THistory h(prog_.toStdString());
        QStringList files;
        for (int i = 1; i <= 5; ++i) {
            files << Touch(QString("F%1.qdf").arg(i));
            h.AddDataFile(files.last().toStdString());
        }
        // The QPointer becomes null once the window deletes itself on close, and QTRY_VERIFY waits
        // for that before the file is read.
        QPointer<TfrmHistory> w = new TfrmHistory(nullptr, &h);
        w->show();
        w->elvdata->SetRowSelected(1, true);
        w->elvdata->SetRowSelected(3, true);
        w->N4Click();
        QCOMPARE(w->elvdata->RowCount(), 3);
        w->close();
        QTRY_VERIFY(w.isNull()); // destroyed on close
        const QByteArray expected = (files[0] + "\r\n" + files[2] + "\r\n" + files[4] + "\r\n").toUtf8();
        QCOMPARE(ReadHistoryFile("QuorinDataHistory.ini"), expected);
    }

    // Ctrl+A selects every row of elvpi and N3Click deletes the selection, so the file for this
    // list must be empty after close.
    void deletingEveryRowEmptiesTheFileAtClose() {
        vantaro::THistory h(prog_.toStdString());
        h.AddCatalogueFile(Touch("a.db").toStdString());
        TfrmHistory* w = new TfrmHistory(nullptr, &h);
        w->show();
        QTest::keyClick(w->elvpi, Qt::Key_A, Qt::ControlModifier);
        w->N3Click();
        w->close();
        QCOMPARE(ReadHistoryFile("BatchFileHistory.ini"), QByteArray());
    }

    // SetHistory installs the history that the Remember and Fill helpers use. It is reset to
    // nullptr at the end, so no later code sees a pointer to this stack object. The combo's old
    // item is replaced, and the texts appear lower-cased with the first remembered text first.
    void searchTextsFillTheCombo() {
        vantaro::THistory h(prog_.toStdString());
        SetHistory(&h);
        RememberCatalogueSearchText("Setup.EXE");
        RememberCatalogueSearchText("readme");
        QComboBox combo;
        combo.addItem("old");
        FillCatalogueSearchCombo(&combo);
        QCOMPARE(combo.count(), 2);
        QCOMPARE(combo.itemText(0), QString("setup.exe"));
        SetHistory(nullptr);
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
