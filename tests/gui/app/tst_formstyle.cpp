// The form look and the five screen placements.
#include "gui/common/formstyle.h"
#include "gui/common/uihelpers.h"
#include "tempenv.h"

#include <QAction>
#include <QComboBox>
#include <QHelpEvent>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

static TTempEnvironment g_env;

// A QLabel subclass that adds nothing. It lets labels() check that styling handles an exact QLabel
// and a subclass differently: the "subclass is not a label" row keeps its "Label1" caption, while
// a plain QLabel with the same caption is emptied.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

class TestFormStyle : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void placeFormOutsideTheCodesOnlySetsTheCaption();
    void labels_data();
    void labels();
    void menuEntriesGetTheirCaptionAsHint();
    void stylingKeepsWhatWidgetsHoldClearingEmptiesIt();
    void hintsStayUpLongerThanQtsDefault();
};

// Each row gives a placement code, a screen size, the form's current rectangle, and the expected
// rectangle and maximise flag. placement() passes 32 and 1 as the last two arguments.
void TestFormStyle::placement_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("form");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<bool>("maximise");

    const QSize xga(1024, 768);
    // Halves go to the even neighbour: 361.5 -> 362, 296.5 -> 296, 295.5 -> 296.
    QTest::newRow("3 centred, halves to even") << 3 << xga << QRect(0, 0, 301, 175) << QRect(362, 296, 301, 175) << false;
    QTest::newRow("3 centred, other half") << 3 << xga << QRect(5, 5, 300, 177) << QRect(362, 296, 300, 177) << false;
    // Code 4 puts the left edge at seven eighths of the width and the top at a third of the
    // height: 1000 * 7 / 8 = 875 and 700 / 3 = 233.33, which truncates to 233. The size stays 101
    // by 140.
    QTest::newRow("4 third down, seven eighths across") << 4 << QSize(1000, 700) << QRect(0, 0, 101, 140)
                                                        << QRect(875, 233, 101, 140) << false;
    // Code 0 puts the form 1 from the left and just above the panel: 768 - 32 - 175 = 561.
    QTest::newRow("0 above the panel") << 0 << xga << QRect(50, 60, 301, 175) << QRect(1, 561, 301, 175) << false;
    // Code 2 discards the form's size. The result is 4 narrower than the screen (1020) and 36
    // shorter (732, which is 32 for the panel plus 4), placed at (3, 4).
    QTest::newRow("2 whole screen above the panel") << 2 << xga << QRect(50, 60, 301, 175) << QRect(3, 4, 1020, 732)
                                                    << false;
    // Code 1 leaves the rectangle alone and only asks for the window to be maximised. Any code
    // outside the ones above changes nothing at all.
    QTest::newRow("1 maximised") << 1 << xga << QRect(50, 60, 301, 175) << QRect(50, 60, 301, 175) << true;
    QTest::newRow("other code") << 7 << xga << QRect(50, 60, 301, 175) << QRect(50, 60, 301, 175) << false;
}

// PlaceFormGeometry works on plain sizes and rectangles, so every case runs without showing a
// widget.
void TestFormStyle::placement() {
    QFETCH(int, code);
    QFETCH(QSize, screen);
    QFETCH(QRect, form);
    QFETCH(QRect, expected);
    QFETCH(bool, maximise);
    const TPlacement p = PlaceFormGeometry(code, form, screen, 32, 1);
    QCOMPARE(p.geometry, expected);
    QCOMPARE(p.maximise, maximise);
}

// Code 9 has no placement. PlaceForm must still apply the caption, and it must not move or resize
// the form.
void TestFormStyle::placeFormOutsideTheCodesOnlySetsTheCaption() {
    QWidget form;
    form.setGeometry(40, 50, 200, 100);
    const QRect before = form.geometry();
    PlaceForm(&form, 9, QStringLiteral("关于"));
    QCOMPARE(form.windowTitle(), QStringLiteral("关于"));
    QCOMPARE(form.geometry(), before);
}

// Styling empties a plain label whose caption contains "Label" with that exact capitalisation. A
// caption without it is kept, and so is "label1", because the match is case-sensitive.
void TestFormStyle::labels_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("subclass");
    QTest::addColumn<QString>("shown");

    QTest::newRow("designer name") << "Label1" << false << "";
    QTest::newRow("word inside") << "进度Label文字" << false << "";
    QTest::newRow("real caption") << "文件个数进度：" << false << "文件个数进度：";
    QTest::newRow("other case") << "label1" << false << "label1";
    QTest::newRow("subclass is not a label") << "Label1" << true << "Label1";
}

void TestFormStyle::labels() {
    QFETCH(QString, caption);
    QFETCH(bool, subclass);
    QFETCH(QString, shown);
    QWidget form;
    // The label is parented to the form, so StyleForm reaches it through the form's children and
    // the form deletes it.
    QLabel* label = subclass ? new TLinkLabel(caption, &form) : new QLabel(caption, &form);
    StyleForm(&form);
    QCOMPARE(label->text(), shown);
    // The font size and the word-wrap setting are only checked for exact QLabels. A subclass is
    // not treated as a label, so nothing is expected of it.
    if (!subclass) {
        QCOMPARE(label->font().pointSize(), 9);
        QVERIFY(!label->wordWrap());
    }
}

// StyleForm copies each menu action's caption into its tooltip. In the same pass it gives a line
// edit a height of 20.
void TestFormStyle::menuEntriesGetTheirCaptionAsHint() {
    QWidget form;
    auto* menu = new QMenu(&form);
    QAction* entry = menu->addAction(QStringLiteral("打开历史"));
    auto* edit = new QLineEdit(QStringLiteral("设计时的文字"), &form);
    StyleForm(&form);
    QCOMPARE(entry->toolTip(), QStringLiteral("打开历史"));
    QCOMPARE(edit->height(), 20);
}

// Styling must keep the text, items and values that the widgets were given. Clearing empties every
// kind of input shown here.
void TestFormStyle::stylingKeepsWhatWidgetsHoldClearingEmptiesIt() {
    QWidget form;
    auto* edit = new QLineEdit(QStringLiteral("设计时的文字"), &form);
    auto* combo = new QComboBox(&form);
    combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
    auto* list = new QListWidget(&form);
    list->addItem(QStringLiteral("x"));
    auto* tree = new QTreeWidget(&form);
    tree->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("n")}));
    auto* spin = new QSpinBox(&form);
    spin->setRange(5, 100);
    spin->setValue(42);
    StyleForm(&form);
    QCOMPARE(edit->text(), QStringLiteral("设计时的文字"));
    QCOMPARE(combo->count(), 2);
    QCOMPARE(list->count(), 1);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(spin->value(), 42);
    QCOMPARE(spin->width(), 89); // styled all the same

    ClearFormInputs(&form);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(combo->count(), 0);
    QCOMPARE(list->count(), 0);
    QCOMPARE(tree->topLevelItemCount(), 0);
    // Clearing leaves the spin box at 0, even though the range set above starts at 5.
    QCOMPARE(spin->value(), 0);
}

// The tooltip is shown by sending the help event Qt would send on hover. The hide delay is then
// read both from HintHidePause and from the application style.
void TestFormStyle::hintsStayUpLongerThanQtsDefault() {
    QWidget form;
    auto* button = new QPushButton(QStringLiteral("开始"), &form);
    button->setToolTip(QStringLiteral("提示"));
    StyleForm(&form);
    form.show();
    // The button needs real screen coordinates for the help event's global position, so the form
    // is shown and exposed first.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(button, &help);
    // The tip is shown asynchronously, so its visibility is polled.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("提示"));
    // Qt's own tips go after about 10 s; the program's stay 99,999 ms, which is what the style
    // answers and what the tip is shown again with.
    QCOMPARE(HintHidePause(), 99999);
    QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay, nullptr, button), 99999);
    // A wake-up delay of 1 ms makes a tip appear almost at once after the pointer rests on a
    // widget.
    QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, button), 1);
    // Hides the tip so it does not outlive the form it was shown for.
    QToolTip::hideText();
}

QTEST_MAIN(TestFormStyle)
#include "tst_formstyle.moc"
