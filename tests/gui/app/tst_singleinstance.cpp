// One running copy per user, and the hand-off of a second start, on the built program.
#include "gui/app/handoff.h"
#include "gui/app/singleinstance.h"
#include "core/catalogue/cataloguestore.h"
#include "tempenv.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <vector>

extern char** environ;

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

QList<QByteArray> OpenedIn(const QByteArray& trace) {
    QList<QByteArray> out;
    for (const QByteArray& line : trace.split('\n'))
        if (line.startsWith("open-catalogue ")) out << line.mid(15);
    return out;
}

// Every catalogue the copy has opened so far, in order, as the bytes of their paths.
QList<QByteArray> OpenedBytes(QProcess* p) {
    const QByteArray trace = p->property("trace").toByteArray() + p->readAllStandardError();
    p->setProperty("trace", trace);
    return OpenedIn(trace);
}

QStringList Opened(QProcess* p) {
    QStringList out;
    for (const QByteArray& path : OpenedBytes(p)) out << QString::fromUtf8(path);
    return out;
}

// A copy started with arguments as bytes (QProcess would encode them as text and lose what is
// not UTF-8). Its stderr goes to a file.
class TRawCopy {
public:
    TRawCopy(const QList<QByteArray>& args, const QString& traceFile) : trace_(QFile::encodeName(traceFile)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("VANTARO_TRACE_OPEN", "1");
        std::vector<QByteArray> owned{QByteArray(VANTARO_CDVAULT_PATH)};
        for (const QByteArray& a : args) owned.push_back(a);
        std::vector<char*> argv;
        for (QByteArray& a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, trace_.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        started_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TRawCopy() {
        if (started_ && !finished_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return started_; }
    // The exit code, or -1 when the copy has not ended within `ms`.
    int WaitForExit(int ms) {
        QElapsedTimer t;
        t.start();
        while (!finished_ && t.elapsed() < ms) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                finished_ = true;
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            } else {
                QTest::qWait(20);
            }
        }
        return finished_ ? exitCode_ : -1;
    }
    QList<QByteArray> Opened() const {
        QFile f(QFile::decodeName(trace_));
        return f.open(QIODevice::ReadOnly) ? OpenedIn(f.readAll()) : QList<QByteArray>{};
    }

private:
    QByteArray trace_;
    pid_t pid_ = 0;
    bool started_ = false;
    bool finished_ = false;
    int exitCode_ = -1;
};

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
    void namesWithStarsAndForeignBytesSurvive();
    void moreThanOneMessageOfPathsIsHandedOver();
    void handOffIsAnsweredWhileTheRunningCopyShowsABox();
    void handOffIsAnsweredWhileAnOpenShowsABox();
    void aSilentRunningCopyIsNotWaitedForForever();

private:
    QString MakeCatalogue(const QString& name);
    void StartFirst(const QStringList& args = {});
    std::unique_ptr<QProcess> first_;
    QString folder_;
};

// A one-row catalogue at the path given by its bytes. The store adds ".db" to any other name,
// so one that lacks it is renamed afterwards.
void MakeCatalogueAt(const QByteArray& path) {
    const QByteArray db = path.endsWith(".db") ? path : path + ".db";
    auto store = vantaro::TCatalogueStore::Prepare(db.toStdString());
    vantaro::CatalogueRow root;
    root.SAssocInd = 0;
    root.WholePath = "/ 卷标： test";
    store.Append(root);
    store.Close();
    if (db == path) return;
    QVERIFY(std::rename(db.constData(), path.constData()) == 0);
    for (const char* side : {"-wal", "-shm"}) std::rename(db + side, path + side); // where there are any
}

QString TestSingleInstance::MakeCatalogue(const QString& name) {
    const QString path = folder_ + QLatin1Char('/') + name;
    MakeCatalogueAt(path.toUtf8());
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
    const QByteArray text = BuildHandOffText({a.toUtf8()});
    halfSent->write(handoff::Frame(text).left(12));
    QVERIFY(halfSent->waitForBytesWritten(5000));

    // Garbage, an unframed hand-off, and a megabyte: each connection is dropped.
    QByteArray megabyte = handoff::Frame(text);
    qToBigEndian<quint32>(1024 * 1024, megabyte.data() + 4);
    megabyte += QByteArray(1024 * 1024, '*');
    const QList<QByteArray> bad{QByteArray("\x00\xff garbage \r\n", 13),
                                text, megabyte};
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

void TestSingleInstance::namesWithStarsAndForeignBytesSurvive() {
    const QByteArray folder = QFile::encodeName(folder_);
    // "disc", that is "disc.db", is what a cut at "**" would open instead of "disc**2.db".
    const QByteArray decoy = folder + "/disc.db";
    const QByteArray stars = folder + "/disc**2.db";
    const QByteArray star = folder + "/end.db*";
    const QByteArray gbk = folder + "/\xb9\xe2\xc5\xcc.db";    // GBK, not UTF-8
    const QByteArray latin1 = folder + "/caf\xe9 **.db"; // Latin-1, not UTF-8
    // The store reads "end.db*" from "end.db"; the trace names the path the copy was given.
    const QByteArray starTable = folder + "/end.db";
    for (const QByteArray& p : {decoy, stars, star, starTable, gbk, latin1}) MakeCatalogueAt(p);

    // A first start keeps the bytes of its own command line...
    auto first = std::make_unique<TRawCopy>(QList<QByteArray>{gbk}, folder_ + QStringLiteral("/first.txt"));
    QVERIFY(first->started());
    QTRY_COMPARE_WITH_TIMEOUT(first->Opened(), QList<QByteArray>{gbk}, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(Listening(), 15000);

    // ...and so does a hand-off.
    TRawCopy second({stars, latin1, star}, folder_ + QStringLiteral("/second.txt"));
    QVERIFY(second.started());
    QCOMPARE(second.WaitForExit(20000), 0);
    QTRY_COMPARE(first->Opened(), (QList<QByteArray>{gbk, stars, latin1, star}));
    QCOMPARE(first->WaitForExit(0), -1); // still running
}

void TestSingleInstance::moreThanOneMessageOfPathsIsHandedOver() {
    // 1,400 paths of about 250 bytes each, of which three name catalogues: the first, one
    // in the second message and the last.
    QStringList args;
    for (int i = 0; i < 1400; ++i)
        args << folder_ + QLatin1Char('/') + QString::number(i).rightJustified(200, QLatin1Char('n')) + ".db";
    for (int i : {0, 1100, 1399}) MakeCatalogue(args.at(i).mid(folder_.size() + 1));
    QVERIFY(args.join(QLatin1Char('\0')).toUtf8().size() > handoff::kMaxTextBytes);
    StartFirst();

    auto second = StartCopy(args);
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    // The first copy opens 1,400 paths one by one: slow under a sanitizer on a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(Opened(first_.get()), (QStringList{args.at(0), args.at(1100), args.at(1399)}), 60000);
    QCOMPARE(first_->state(), QProcess::Running);
}

void TestSingleInstance::handOffIsAnsweredWhileTheRunningCopyShowsABox() {
    // Opening its own command line, the first copy finds no catalogue and shows a modal error.
    const QString bad = folder_ + QStringLiteral("/bad.db");
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a catalogue\n");
    f.close();
    const QString a = MakeCatalogue(QStringLiteral("a.db"));
    StartFirst({bad});
    QTRY_COMPARE_WITH_TIMEOUT(Opened(first_.get()), QStringList{bad}, 15000);

    // Nobody clicks the box; the second start is answered all the same.
    auto second = StartCopy({a});
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first_->state(), QProcess::Running);
}

void TestSingleInstance::handOffIsAnsweredWhileAnOpenShowsABox() {
    // This test is the running copy: opening the first text shows a modal box that stays up
    // until a second start has ended (or, failing that, a while).
    TSingleInstance first;
    QCOMPARE(first.Start({}), TSingleInstance::Role::Primary);
    first.SetReady();
    const QByteArray one = QFile::encodeName(folder_ + QStringLiteral("/one.db"));
    const QByteArray two = QFile::encodeName(folder_ + QStringLiteral("/two.db"));
    QList<QByteArray> received;
    std::unique_ptr<QProcess> later;
    int laterExit = -1;
    qsizetype receivedWhileBoxOpen = -1;
    bool closedByFallback = false;
    connect(&first, &TSingleInstance::textReceived, this, [&](const QByteArray& text) {
        received << text;
        if (received.size() != 1) return;
        QMessageBox box(QMessageBox::Critical, QStringLiteral("^^"), QStringLiteral("modal"), QMessageBox::Ok);
        later = StartCopy({QString::fromUtf8(two)});
        QTimer poll;
        connect(&poll, &QTimer::timeout, &box, [&] {
            if (later->state() != QProcess::NotRunning) return;
            laterExit = later->exitCode();
            receivedWhileBoxOpen = received.size();
            box.done(QMessageBox::Ok);
        });
        poll.start(20);
        QTimer::singleShot(15000, &box, [&] {
            closedByFallback = true;
            box.done(QMessageBox::Ok);
        });
        box.exec();
    });
    auto second = StartCopy({QString::fromUtf8(one)});
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 20000);
    QVERIFY(!closedByFallback);
    QCOMPARE(laterExit, 0);
    // Answered while the box was up; opened only once the box had closed.
    QCOMPARE(receivedWhileBoxOpen, 1);
    QTRY_COMPARE(received, (QList<QByteArray>{BuildHandOffText({one}), BuildHandOffText({two})}));
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 10000);
    QCOMPARE(second->exitCode(), 0);
}

void TestSingleInstance::aSilentRunningCopyIsNotWaitedForForever() {
    // A copy that holds the lock and takes connections but never answers.
    QLockFile lock(TSingleInstance::LockPath());
    QVERIFY(lock.tryLock(0));
    QLocalServer server;
    QVERIFY(server.listen(TSingleInstance::SocketPath()));
    QList<QLocalSocket*> taken;
    connect(&server, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket* s = server.nextPendingConnection()) taken << s;
    });

    auto second = StartCopy({folder_ + QStringLiteral("/a.db")});
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 30000);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(second->readAllStandardError().contains("did not confirm"));
    // Sent once: a text the running copy may still take is not sent again.
    QCOMPARE(taken.size(), 1);
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
