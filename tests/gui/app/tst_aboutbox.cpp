// The About box's texts and its two address labels.
#include "app/aboutbox.h"
#include "platform/launcher.h"
#include "tempenv.h"

#include <QLabel>
#include <QtTest>

#include <memory>

static TTempEnvironment g_env;

class TestAboutBox : public QObject {
    Q_OBJECT
private slots:
    void showsNameAndVersion();
    void addressLabelsGoThroughTheLauncher();
};

void TestAboutBox::showsNameAndVersion() {
    TAboutBox box;
    QCOMPARE(box.windowTitle(), QStringLiteral("关于"));
    QCOMPARE(box.ProductName->text(), QStringLiteral("Vantaro"));
    QCOMPARE(box.Version->text(), QStringLiteral("v1.0.2.3"));
}

void TestAboutBox::addressLabelsGoThroughTheLauncher() {
    auto recorder = std::make_shared<vantaro::RecordingLauncher>();
    auto previous = vantaro::SetCurrentLauncher(recorder);
    {
        TAboutBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::mouseClick(box.Label1, Qt::LeftButton);
        QTest::mouseClick(box.Label2, Qt::LeftButton);
        using Call = vantaro::RecordingLauncher::Call;
        using Kind = vantaro::RecordingLauncher::Kind;
        const std::vector<Call> expected = {
            {Kind::Url, box.Label1->text().toStdString(), {}},
            {Kind::Url, "mailto:" + box.Label2->text().toStdString(), {}},
        };
        QVERIFY(recorder->Calls() == expected);
    }
    vantaro::SetCurrentLauncher(previous);
}

QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
