/*
 * Tests the message-box helpers and the tree selection helper. BuildMsgBox maps a type number from
 * 0 to 7 to a set of buttons, an icon and a default button, and returns the box without showing
 * it, so most tests inspect it without blocking. MsgBox shows the box and MsgBoxAnswer turns the
 * pressed button into a numeric code. Only shownBoxAnswersTheButtonPressed runs a modal box, and a
 * timer presses its button. SelectTreeNodeAt is checked on both a QTreeWidget and a QTreeView
 * built with the same shape.
 */
#include "gui/common/msgbox.h"
#include "gui/common/uihelpers.h"

#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

// QTest data columns can only hold registered metatypes, and the StandardButtons flags type is not
// registered by default.
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)

class TestMsgBox : public QObject {
    Q_OBJECT
private slots:
    // Several types share a shape and differ only in the default button. For example, types 1 and
    // 3 are both Yes|No with a question icon, but 1 defaults to No and 3 to Yes; types 4 to 6
    // default to Yes, No and Cancel in turn.
    void boxShapes_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("defaultButton");
        using B = QMessageBox;
        const B::StandardButtons yn = B::Yes | B::No, ync = B::Yes | B::No | B::Cancel;
        QTest::newRow("0") << 0 << B::StandardButtons(B::Ok) << int(B::Information) << int(B::Ok);
        QTest::newRow("1") << 1 << yn << int(B::Question) << int(B::No);
        QTest::newRow("2") << 2 << B::StandardButtons(B::Ok) << int(B::Critical) << int(B::Ok);
        QTest::newRow("3") << 3 << yn << int(B::Question) << int(B::Yes);
        QTest::newRow("4") << 4 << ync << int(B::Question) << int(B::Yes);
        QTest::newRow("5") << 5 << ync << int(B::Question) << int(B::No);
        QTest::newRow("6") << 6 << ync << int(B::Question) << int(B::Cancel);
        QTest::newRow("7") << 7 << (B::Abort | B::Retry | B::Ignore) << int(B::Question) << int(B::Ignore);
    }
    void boxShapes() {
        QFETCH(int, type);
        QFETCH(QMessageBox::StandardButtons, buttons);
        QFETCH(int, icon);
        QFETCH(int, defaultButton);
        // The text comes first and the title second, as the last two compares show.
        auto box = BuildMsgBox("文本", "呵呵", type);
        QVERIFY(box);
        QCOMPARE(box->standardButtons(), buttons);
        QCOMPARE(int(box->icon()), icon);
        QCOMPARE(int(box->standardButton(box->defaultButton())), defaultButton);
        QCOMPARE(box->windowTitle(), QString("呵呵"));
        QCOMPARE(box->text(), QString("文本"));
    }

    // The codes are 1 to 7 in the order Ok, Cancel, Abort, Retry, Ignore, Yes, No.
    void answerCodes() {
        QCOMPARE(MsgBoxAnswer(QMessageBox::Ok), 1);
        QCOMPARE(MsgBoxAnswer(QMessageBox::Cancel), 2);
        QCOMPARE(MsgBoxAnswer(QMessageBox::Abort), 3);
        QCOMPARE(MsgBoxAnswer(QMessageBox::Retry), 4);
        QCOMPARE(MsgBoxAnswer(QMessageBox::Ignore), 5);
        QCOMPARE(MsgBoxAnswer(QMessageBox::Yes), 6);
        QCOMPARE(MsgBoxAnswer(QMessageBox::No), 7);
    }

    // Any type outside 0..7 builds no box, and MsgBox returns 0 at once instead of waiting on a
    // modal box.
    void unknownTypesShowNothing() {
        for (int type : {-1, 8, 100}) {
            QVERIFY(!BuildMsgBox("x", "y", type));
            QCOMPARE(MsgBox("x", "y", type), 0); // would block if a box were shown
        }
    }

    // This fails, with a message, on a machine without Qt's Chinese translation files. Yes and No
    // are only checked not to show the English words.
    void qtButtonsSpeakTheProgramsLanguage() {
        QVERIFY2(LoadQtTranslations(), "Qt's Chinese translations are not installed");
        auto box = BuildMsgBox("继续？", "^^", 6);
        QCOMPARE(box->button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
        QVERIFY(!box->button(QMessageBox::Yes)->text().contains(QLatin1String("Yes")));
        QVERIFY(!box->button(QMessageBox::No)->text().contains(QLatin1String("No")));
        QCOMPARE(BuildMsgBox("好", "^^", 0)->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }

    // MsgBox blocks in the box's modal loop, so a zero-delay timer is the only way to act on the
    // box, and it runs once that loop has started.
    void shownBoxAnswersTheButtonPressed() {
        // Press the default button of the box once it is up: type 3 defaults to yes.
        QTimer::singleShot(0, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box) box->defaultButton()->click();
        });
        QCOMPARE(MsgBox("继续？", "^^", 3), kIdYes);
    }

    // Positions count every node depth-first, including the children of collapsed nodes: a is 0,
    // a1 is 1, a1x is 2 and b is 3. Positions below 0 or past the last node fall back to node 0.
    void selectTreeNodeCountsEveryNodeInTreeOrder_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("selected");
        QTest::newRow("root") << 0 << "a";
        QTest::newRow("collapsed child counts") << 1 << "a1";
        QTest::newRow("grandchild") << 2 << "a1x";
        QTest::newRow("second root") << 3 << "b";
        QTest::newRow("below 0") << -5 << "a";
        QTest::newRow("past the end") << 4 << "a";
    }
    // Both overloads must pick the same node and also make it the view's current item.
    void selectTreeNodeCountsEveryNodeInTreeOrder() {
        QFETCH(int, position);
        QFETCH(QString, selected);
        QTreeWidget tree;
        auto* a = new QTreeWidgetItem(&tree, QStringList{"a"});
        auto* a1 = new QTreeWidgetItem(a, QStringList{"a1"});
        new QTreeWidgetItem(a1, QStringList{"a1x"});
        new QTreeWidgetItem(&tree, QStringList{"b"});
        QTreeWidgetItem* item = SelectTreeNodeAt(&tree, position);
        QVERIFY(item);
        QCOMPARE(item->text(0), selected);
        QCOMPARE(tree.currentItem(), item);

        QStandardItemModel model;
        auto* ma = new QStandardItem("a");
        auto* ma1 = new QStandardItem("a1");
        ma1->appendRow(new QStandardItem("a1x"));
        ma->appendRow(ma1);
        model.appendRow(ma);
        model.appendRow(new QStandardItem("b"));
        QTreeView view;
        view.setModel(&model);
        QModelIndex i = SelectTreeNodeAt(&view, position);
        QCOMPARE(i.data().toString(), selected);
        QCOMPARE(view.currentIndex(), i);
    }

    // In an empty tree there is no node to fall back to, so the result is null.
    void selectTreeNodeInEmptyTreeGivesNone() {
        QTreeWidget tree;
        QVERIFY(!SelectTreeNodeAt(&tree, 0));
    }
};

QTEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
