// The About box's texts and its two address labels.
#include "gui/app/aboutbox.h"
#include "core/databook/launchthreads.h"
#include "core/platform/launcher.h"
#include "tempenv.h"

#include <algorithm>

#include <QLabel>
#include <QtTest>

#include <memory>

// Static, so its constructor runs before main builds the application, and the temporary folder
// stays until the program ends.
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
    // SetCurrentLauncher hands back the launcher it replaced; it is put back only after the box is
    // gone.
    auto previous = vantaro::SetCurrentLauncher(recorder);
    // The desktop's default browser: a stand-in opener on a PATH of our own.
    const QString bin = g_env.dir.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    QFile opener(bin + QStringLiteral("/xdg-open"));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\n");
    opener.close();
    // Only the owner execute bit is needed for a PATH lookup to run the script, which holds
    // nothing but its interpreter line.
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // PATH is only the new folder, so no other xdg-open can be found while the box is open.
    qputenv("PATH", QFile::encodeName(bin));
    {
        TAboutBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Each click should record one URL call: the first label's text as it is, and the second's
        // with mailto: put in front.
        QTest::mouseClick(box.Label1, Qt::LeftButton);
        QTest::mouseClick(box.Label2, Qt::LeftButton);
        using Call = vantaro::RecordingLauncher::Call;
        using Kind = vantaro::RecordingLauncher::Kind;
        std::vector<Call> expected = {
            {Kind::Url, box.Label1->text().toStdString(), {}},
            {Kind::Url, "mailto:" + box.Label2->text().toStdString(), {}},
        };
        // The web address opens on a launch thread, the mail at once: the order may vary.
        QVERIFY(vantaro::TLaunchThread::WaitForAll());
        std::vector<Call> calls = recorder->Calls();
        auto byTarget = [](const Call& a, const Call& b) { return a.target < b.target; };
        // Both lists are sorted by target alone, so the comparison ignores the order the calls
        // arrived in; this needs the two targets to differ.
        std::sort(calls.begin(), calls.end(), byTarget);
        std::sort(expected.begin(), expected.end(), byTarget);
        QVERIFY(calls == expected);
    }
    qputenv("PATH", path);
    vantaro::SetCurrentLauncher(previous);
}

QTEST_MAIN(TestAboutBox)
#include "tst_aboutbox.moc"
