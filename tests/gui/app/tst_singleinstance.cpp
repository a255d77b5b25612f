// One running copy per user, and the hand-off of a second start, on the built program.
#include "app/handoff.h"
#include "app/singleinstance.h"
#include "catalogue/cataloguestore.h"
#include "tempenv.h"

#include <QLocalSocket>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <memory>

static TTempEnvironment g_env;

namespace {

// A copy of cdvault with the test's private environment; it names each catalogue it opens.
std::unique_ptr<QProcess> StartCopy(const QStringList& args, const QString& workingFolder = {}) {
    auto p = std::make_unique<QProcess>();
    if (!workingFolder.isEmpty()) p->setWorkingDirectory(workingFolder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VANTARO_TRACE_OPEN"), QStringLiteral("1"));
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(VANTARO_CDVAULT_PATH), args);
    return p;
}

void Stop(QProcess* p) {
    if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
    }
}

// Every catalogue the copy has opened so far, in order.
QStringList Opened(QProcess* p) {
    QString trace = p->property("trace").toString() + QString::fromLocal8Bit(p->readAllStandardError());
    p->setProperty("trace", trace);
    QStringList out;
    for (const QString& line : trace.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("open-catalogue "))) out << line.mid(15);
    return out;
}

bool Listening() { return QFileInfo::exists(TSingleInstance::SocketPath()); }

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondStartHandsPathsOverInOrder();
    void simultaneousStartsLeaveOne();
    void crashedCopyLeavesNoObstacle();
    void badClientsBreakNothing();

private:
    QString MakeCatalogue(const QString& name);
    void StartFirst(const QStringList& args = {});
    std::unique_ptr<QProcess> first_;
    QString folder_;
};

QString TestSingleInstance::MakeCatalogue(const QString& name) {
    const QString path = folder_ + QLatin1Char('/') + name;
    auto store = vantaro::TCatalogueStore::Prepare(path.toStdString());
    vantaro::CatalogueRow root;
    root.SAssocInd = 0;
    root.WholePath = "/ 卷标： test";
    store.Append(root);
    store.Close();
    return path;
}

void TestSingleInstance::init() {
    // A fresh runtime folder per test: no lock or socket from an earlier one.
    static int round = 0;
    folder_ = g_env.dir.path() + QStringLiteral("/case%1").arg(++round);
    QDir().mkpath(folder_ + QStringLiteral("/run"));
    QFile::setPermissions(folder_ + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder_ + QStringLiteral("/run")));
}

void TestSingleInstance::cleanup() {
    Stop(first_.get());
    first_.reset();
}

void TestSingleInstance::StartFirst(const QStringList& args) {
    first_ = StartCopy(args);
    QVERIFY(first_->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(Listening(), 15000);
}

void TestSingleInstance::secondStartHandsPathsOverInOrder() {
    const QString a = MakeCatalogue(QStringLiteral("a.db"));
    const QString b = MakeCatalogue(QStringLiteral("光盘 b.db"));
    StartFirst();

    // A missing file is passed over; a file already open is only activated.
    auto second = StartCopy({b, folder_ + QStringLiteral("/missing.db"), a, b});
    QVERIFY(second->waitForFinished(20000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QTRY_COMPARE(Opened(first_.get()), (QStringList{b, a}));

    // Without paths nothing opens; a relative path is taken from the second copy's own folder.
    auto third = StartCopy({});
    QVERIFY(third->waitForFinished(20000));
    QCOMPARE(third->exitCode(), 0);
    const QString c = MakeCatalogue(QStringLiteral("c.db"));
    auto fourth = StartCopy({QStringLiteral("c.db")}, folder_);
    QVERIFY(fourth->waitForFinished(20000));
    QCOMPARE(fourth->exitCode(), 0);
    QTRY_COMPARE(Opened(first_.get()), (QStringList{b, a, c}));
    QCOMPARE(first_->state(), QProcess::Running);
}

void TestSingleInstance::simultaneousStartsLeaveOne() {
    const QString a = MakeCatalogue(QStringLiteral("a.db"));
    const QString b = MakeCatalogue(QStringLiteral("b.db"));
    for (int round = 0; round < 3; ++round) {
        auto x = StartCopy({a});
        auto y = StartCopy({b});
        QVERIFY(x->waitForStarted());
        QVERIFY(y->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(x->state() == QProcess::NotRunning || y->state() == QProcess::NotRunning, 20000);
        QProcess* ended = x->state() == QProcess::NotRunning ? x.get() : y.get();
        QProcess* running = ended == x.get() ? y.get() : x.get();
        QCOMPARE(ended->exitCode(), 0);
        // Whichever won, it opened its own path and the one handed over by the other.
        QTRY_COMPARE_WITH_TIMEOUT(Opened(running).size(), 2, 15000);
        QStringList both = Opened(running);
        both.sort();
        QCOMPARE(both, (QStringList{a, b}));
        QCOMPARE(Opened(ended), QStringList{});
        QCOMPARE(running->state(), QProcess::Running);

        // The survivor answers a later start.
        auto later = StartCopy({});
        QVERIFY(later->waitForFinished(20000));
        QCOMPARE(later->exitCode(), 0);
        QCOMPARE(running->state(), QProcess::Running);
        Stop(running);
    }
}

void TestSingleInstance::crashedCopyLeavesNoObstacle() {
    StartFirst();
    Stop(first_.get()); // killed: its lock file and socket file stay behind
    QVERIFY(QFileInfo::exists(TSingleInstance::LockPath()));
    QVERIFY(Listening());

    const QString a = MakeCatalogue(QStringLiteral("a.db"));
    first_ = StartCopy({a});
    QVERIFY(first_->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(Opened(first_.get()), QStringList{a}, 15000);
    QCOMPARE(first_->state(), QProcess::Running);
}

void TestSingleInstance::badClientsBreakNothing() {
    const QString a = MakeCatalogue(QStringLiteral("a.db"));
    StartFirst();

    auto connectClient = [] {
        auto s = std::make_unique<QLocalSocket>();
        s->connectToServer(TSingleInstance::SocketPath());
        return s;
    };
    // A client that starts a message and never finishes it.
    auto halfSent = connectClient();
    QVERIFY(halfSent->waitForConnected(5000));
    halfSent->write(handoff::Frame(QStringLiteral("$PARA") + a + QStringLiteral("**")).left(12));
    QVERIFY(halfSent->waitForBytesWritten(5000));

    // Garbage, an unframed hand-off, and a megabyte: each connection is dropped.
    QByteArray megabyte = handoff::Frame(QStringLiteral("$PARA") + a + QStringLiteral("**"));
    qToBigEndian<quint32>(1024 * 1024, megabyte.data() + 4);
    megabyte += QByteArray(1024 * 1024, '*');
    const QList<QByteArray> bad{QByteArray("\x00\xff garbage \r\n", 13),
                                (QStringLiteral("$PARA") + a + QStringLiteral("**")).toUtf8(), megabyte};
    for (const QByteArray& bytes : bad) {
        auto s = connectClient();
        QVERIFY(s->waitForConnected(5000));
        s->write(bytes);
        s->waitForBytesWritten(5000);
        QTRY_COMPARE_WITH_TIMEOUT(s->state(), QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(s->read(1), QByteArray());
    }

    // The stalled client does not hold up a real second start, and is dropped later.
    auto second = StartCopy({a});
    QVERIFY(second->waitForFinished(20000));
    QCOMPARE(second->exitCode(), 0);
    QTRY_COMPARE(Opened(first_.get()), QStringList{a});
    QTRY_COMPARE_WITH_TIMEOUT(halfSent->state(), QLocalSocket::UnconnectedState, 10000);
    QCOMPARE(first_->state(), QProcess::Running);
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
