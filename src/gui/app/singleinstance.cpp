#include "app/singleinstance.h"

#include <unistd.h>

#include "app/handoff.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {
// A copy that finds the lock taken keeps trying this long for the running copy to listen.
constexpr int kConnectPatienceMs = 15000;
// A connection must deliver its whole message within this time.
constexpr int kReceiveTimeoutMs = 5000;
constexpr int kMaxConnections = 8;
} // namespace

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

TSingleInstance::~TSingleInstance() {
    if (server_) server_->close();
}

QString TSingleInstance::RuntimeFolder() {
    // Qt checks that the runtime folder belongs to the user and is private (0700).
    const QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without one, a folder of our own in the shared temporary folder, named by the user id.
    const QString folder = base.isEmpty()
                               ? QDir(QDir::tempPath()).filePath(QStringLiteral("vantaro-%1").arg(::getuid()))
                               : QDir(base).filePath(QStringLiteral("vantaro"));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QString TSingleInstance::SocketPath() { return QDir(RuntimeFolder()).filePath(QStringLiteral("cdvault.sock")); }

QString TSingleInstance::LockPath() { return QDir(RuntimeFolder()).filePath(QStringLiteral("cdvault.lock")); }

TSingleInstance::Role TSingleInstance::Start(const QList<QByteArray>& paths) {
    lock_ = std::make_unique<QLockFile>(LockPath());
    // The lock lives as long as the program; only a dead owner makes it stale.
    lock_->setStaleLockTime(0);
    const QList<QByteArray> texts = handoff::BuildHandOffTexts(paths);
    qsizetype sent = 0;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Taking the lock decides the race between two starts; a crashed owner's lock is stale.
        // An owner that ends part-way through a long hand-off leaves this copy to open them all.
        if (lock_->tryLock(0)) {
            // Should listening fail, the program still runs, only without taking hand-offs.
            Listen();
            return Role::Primary;
        }
        // The owner may hold the lock but not listen yet, or be on its way out.
        if (Send(texts.at(sent))) {
            if (++sent == texts.size()) return Role::HandedOff;
            waited.restart();
            continue;
        }
        if (waited.elapsed() > kConnectPatienceMs) return Role::NoAnswer;
        QThread::msleep(50);
    }
}

bool TSingleInstance::Listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left behind belongs to a dead copy.
    QLocalServer::removeServer(SocketPath());
    if (!server_->listen(SocketPath())) {
        std::fprintf(stderr, "cdvault: cannot listen on %s: %s\n", qPrintable(SocketPath()),
                     qPrintable(server_->errorString()));
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    return true;
}

bool TSingleInstance::Send(const QByteArray& text) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(1000)) return false;
    socket.write(handoff::Frame(text));
    if (!socket.waitForBytesWritten(5000)) return false;
    // Wait, like a synchronous window message, until the running copy has opened the paths.
    if (socket.bytesAvailable() == 0) socket.waitForReadyRead(-1);
    return socket.bytesAvailable() > 0 && socket.read(1) == QByteArray(1, handoff::kReply);
}

void TSingleInstance::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (openConnections_ >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++openConnections_;
        connect(socket, &QObject::destroyed, this, [this] { --openConnections_; });
        auto reader = std::make_shared<handoff::TReader>();
        auto* timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timeout->start(kReceiveTimeoutMs);
        connect(socket, &QLocalSocket::disconnected, socket, [socket, reader] {
            if (reader->state() != handoff::TReader::State::Complete) socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket, reader, timeout] {
            if (reader->state() != handoff::TReader::State::NeedMore) {
                socket->readAll();
                return;
            }
            switch (reader->Feed(socket->readAll())) {
            case handoff::TReader::State::NeedMore:
                return;
            case handoff::TReader::State::Invalid:
                socket->abort();
                socket->deleteLater();
                return;
            case handoff::TReader::State::Complete:
                timeout->stop();
                queue_.append({socket, reader->text()});
                Process();
                return;
            }
        });
    }
}

void TSingleInstance::SetReady() {
    ready_ = true;
    Process();
}

void TSingleInstance::Process() {
    if (!ready_ || processing_) return;
    processing_ = true;
    while (!queue_.isEmpty()) {
        const Pending next = queue_.takeFirst();
        emit textReceived(next.text);
        if (QLocalSocket* socket = next.socket.data()) {
            socket->write(QByteArray(1, handoff::kReply));
            socket->flush();
            socket->disconnectFromServer();
            socket->deleteLater();
        }
    }
    processing_ = false;
}
