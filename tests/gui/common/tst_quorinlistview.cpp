/*
 * Tests TQuorinListView's sorting, selection, check marks and deletion. A heading click sorts by
 * that column; the direction flips on every click, whatever column is clicked. Comparison folds
 * A-Z to lower case and orders Chinese text by GBK bytes, matching TCatalogueListModel's order.
 * While the global BusyFlag is set, heading clicks do nothing. init asserts that the flag is
 * clear, so a busy hold leaked by one test fails the next one.
 */
#include "gui/catalogue/cataloguelistmodel.h"
#include "gui/common/appstate.h"
#include "gui/common/quorinlistview.h"

#include <QtTest>

namespace {

// Texts of one column in the current row order; column 0 is the row caption.
QStringList Column(const TQuorinListView& v, int c) {
    QStringList out;
    for (int i = 0; i < v.RowCount(); ++i) out << v.Row(i).ColumnText(c);
    return out;
}

// The first string of each row is the caption and the rest are sub-items; value(0) gives an empty
// caption for an empty list.
void Fill(TQuorinListView& v, const QList<QStringList>& rows) {
    for (const QStringList& r : rows) v.AddRow(r.value(0), r.mid(1));
}

} // namespace

class TestQuorinListView : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(!BusyFlag); }

    // Clicks 1 to 3 on column 0 sort ascending, descending, ascending. The fourth click, on column
    // 1, therefore sorts descending.
    void headingClicksAlternateDirectionSharedAcrossColumns() {
        TQuorinListView v;
        v.InitListView();
        v.AddColumn("name", 100);
        v.AddColumn("size", 100);
        Fill(v, {{"b", "2"}, {"C", "1"}, {"a", "3"}});

        v.ColumnHeadingClick(0);
        QCOMPARE(Column(v, 0), (QStringList{"a", "b", "C"}));
        v.ColumnHeadingClick(0);
        QCOMPARE(Column(v, 0), (QStringList{"C", "b", "a"}));
        v.ColumnHeadingClick(0);
        QCOMPARE(Column(v, 0), (QStringList{"a", "b", "C"}));
        // Another column takes the next direction: descending now.
        v.ColumnHeadingClick(1);
        QCOMPARE(Column(v, 1), (QStringList{"3", "2", "1"}));
        QCOMPARE(v.SortColumn(), 1);
    }

    // Each row gives the rows, the column to click and the order after one click, which sorts a
    // fresh view ascending.
    void comparisonRules_data() {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");
        // Numbers compare as texts.
        QTest::newRow("numbers as text") << QList<QStringList>{{"x", "9"}, {"y", "10"}, {"z", "100"}} << 1
                                         << QStringList{"10", "100", "9"};
        // A missing sub-item counts as an empty text and sorts first.
        QTest::newRow("missing sub-item") << QList<QStringList>{{"x", "b"}, {"y"}, {"z", "a"}} << 1
                                          << QStringList{"", "a", "b"};
        // ALPHA, beta, Gamma is only ascending with case folded; plain byte order would put both
        // capitalised names before beta.
        QTest::newRow("ascii case folded") << QList<QStringList>{{"beta"}, {"ALPHA"}, {"Gamma"}} << 0
                                           << QStringList{"ALPHA", "beta", "Gamma"};
        // "_" lies between the upper and the lower case letters: A-Z fold to lower case, as
        // everywhere else in the program.
        QTest::newRow("underscore against letters") << QList<QStringList>{{"ABCE"}, {"abcd"}, {"abc_1"}} << 0
                                                    << QStringList{"abc_1", "abcd", "ABCE"};
        // Chinese texts order by their GBK bytes (pinyin for common characters): 阿 a, 北 bei, 中 zhong.
        QTest::newRow("gbk order") << QList<QStringList>{{"中"}, {"阿"}, {"北"}, {"z"}} << 0
                                   << QStringList{"z", "阿", "北", "中"};
    }
    // A new view's first heading click sorts ascending, so one click is enough.
    void comparisonRules() {
        QFETCH(QList<QStringList>, rows);
        QFETCH(int, column);
        QFETCH(QStringList, ascending);
        TQuorinListView v;
        v.InitListView();
        Fill(v, rows);
        v.ColumnHeadingClick(column);
        QCOMPARE(Column(v, column), ascending);
    }

    // Names that mix case, punctuation, an underscore, a caret and Chinese are sorted both by the
    // view and by TCatalogueListModel::SortBy(0, 1). The two orders must be identical.
    void ordersAsTheCatalogueFileList() {
        const QStringList names{"ABCE", "abcd", "abc_1", "[x]", "Zeta", "`q", "文件", "^up"};
        TQuorinListView v;
        v.InitListView();
        TCatalogueListModel catalogue;
        std::vector<TCatalogueListLine> lines;
        for (const QString& n : names) {
            v.AddRow(n, {});
            lines.push_back(TCatalogueListLine{n, {}, {}, {}, 2, -1, {}});
        }
        catalogue.Append(std::move(lines));
        v.ColumnHeadingClick(0);
        catalogue.SortBy(0, 1);
        QStringList fromCatalogue;
        for (int i = 0; i < catalogue.Count(); ++i) fromCatalogue << catalogue.Text(i, 0);
        QCOMPARE(Column(v, 0), fromCatalogue);
    }

    // Each record is set to its caption in upper case, so after the sort every record must still
    // match its row's caption. The check on a moves with it to row 0, and the sort clears the
    // selection made before it.
    void sortKeepsRecordsWithTheirRowsAndClearsSelection() {
        TQuorinListView v;
        v.InitListView();
        for (QString s : {"c", "a", "b"}) {
            TQuorinListRow r;
            r.caption = s;
            r.record = s.toUpper();
            r.checked = s == "a";
            v.AddRow(std::move(r));
        }
        v.SetRowSelected(2, true);
        v.ColumnHeadingClick(0);
        for (int i = 0; i < 3; ++i) QCOMPARE(*v.RecordAs<QString>(i), v.Caption(i).toUpper());
        QVERIFY(v.IsChecked(0));
        QVERIFY(!v.IsChecked(1));
        QCOMPARE(v.SelectedRowCount(), 0);
    }

    // TBusyHold sets BusyFlag for as long as it lives, so the click leaves the order as b, a. The
    // flag is released at the end of the test, before the next init checks it.
    void busyFlagLeavesOrderAlone() {
        TQuorinListView v;
        v.InitListView();
        Fill(v, {{"b"}, {"a"}});
        const TBusyHold busy;
        v.ColumnHeadingClick(0);
        QCOMPARE(Column(v, 0), (QStringList{"b", "a"}));
    }

    // Ctrl+A selects every row only when no other modifier is held; Ctrl+Shift+A and Ctrl+Alt+A
    // select nothing.
    void ctrlASelectsAllOnlyWithoutOtherModifiers() {
        TQuorinListView v;
        v.InitListView();
        Fill(v, {{"a"}, {"b"}, {"c"}});
        QTest::keyClick(&v, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(v.SelectedRowCount(), 0);
        QTest::keyClick(&v, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(v.SelectedRowCount(), 0);
        QTest::keyClick(&v, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(v.SelectedRowCount(), 3);
    }

    // The which column picks the delete method. Rows 1, 2 and 4 are checked and rows 2 and 3 are
    // selected, so deleting checked rows leaves 3 and 5, and deleting selected rows leaves 1, 4
    // and 5.
    void deletions_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("remaining");
        // Rows 1, 2 and 4 (of 1..5) are checked; rows 2 and 3 are highlighted.
        QTest::newRow("checked") << 0 << QStringList{"3", "5"};
        QTest::newRow("unchecked") << 1 << QStringList{"1", "2", "4"};
        QTest::newRow("selected") << 2 << QStringList{"1", "4", "5"};
        QTest::newRow("unselected") << 3 << QStringList{"2", "3"};
    }
    // Indices are zero-based: indices 0, 1 and 3 carry captions 1, 2 and 4.
    void deletions() {
        QFETCH(int, which);
        QFETCH(QStringList, remaining);
        TQuorinListView v;
        v.InitListView();
        Fill(v, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}});
        for (int r : {0, 1, 3}) v.SetChecked(r, true);
        v.SetRowSelected(1, true);
        v.SetRowSelected(2, true);
        switch (which) {
        case 0: v.DeleteCheckedRows(); break;
        case 1: v.DeleteUncheckedRows(); break;
        case 2: v.DeleteSelectedRows(); break;
        default: v.DeleteUnselectedRows(); break;
        }
        QCOMPARE(Column(v, 0), remaining);
    }

    // Every index divisible by 3 is checked, from 0 to 999, which is 334 rows, so 666 remain.
    // Index 1 becomes row 0. Index 998 is unchecked because 998 mod 3 is 2, and it becomes the
    // last row, 665. Its selection must follow it there.
    void scatteredDeletionOfManyRowsKeepsOrderAndSelection() {
        TQuorinListView v;
        v.InitListView();
        std::vector<TQuorinListRow> rows(1000);
        for (int i = 0; i < 1000; ++i) {
            rows[static_cast<size_t>(i)].caption = QString::number(i);
            rows[static_cast<size_t>(i)].checked = i % 3 == 0;
        }
        v.AddRows(std::move(rows));
        v.SetRowSelected(1, true);
        v.SetRowSelected(998, true);
        v.DeleteCheckedRows();
        QCOMPARE(v.RowCount(), 666);
        QCOMPARE(v.Caption(0), QString("1"));
        QCOMPARE(v.Caption(665), QString("998"));
        QCOMPARE(v.SelectedRows(), (std::vector<int>{0, 665}));
    }

    // Row 1 is checked, so inverting the checks leaves rows 0 and 2 checked.
    void checkCommands() {
        TQuorinListView v;
        v.InitListView();
        Fill(v, {{"1"}, {"2"}, {"3"}});
        v.SetChecked(1, true);
        v.InvertChecks();
        QCOMPARE(v.CheckedRows(), (std::vector<int>{0, 2}));
        v.CheckAll();
        QCOMPARE(v.CheckedRows().size(), size_t(3));
        v.UncheckAll();
        QVERIFY(v.CheckedRows().empty());
    }
};

QTEST_MAIN(TestQuorinListView)
#include "tst_quorinlistview.moc"
