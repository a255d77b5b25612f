#include "gui/app/singleinstance.h"

#include <unistd.h>

#include "gui/app/handoff.h"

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
// The running copy confirms a message as soon as it has read it, whatever it is showing; a copy
// that has not done so within this time is not waited for any longer.
constexpr int kReplyTimeoutMs = 8000;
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
        switch (Send(texts.at(sent))) {
        case SendResult::Answered:
            if (++sent == texts.size()) return Role::HandedOff;
            waited.restart();
            continue;
        case SendResult::Unanswered:
            // It may yet take the text: sending it again could open the paths twice.
            return Role::Unanswered;
        case SendResult::NotConnected:
            break;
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

TSingleInstance::SendResult TSingleInstance::Send(const QByteArray& text) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(1000)) return SendResult::NotConnected;
    socket.write(handoff::Frame(text));
    if (!socket.waitForBytesWritten(5000)) return SendResult::NotConnected;
    // The reply confirms receipt only; the running copy opens the paths afterwards.
    if (socket.bytesAvailable() == 0) socket.waitForReadyRead(kReplyTimeoutMs);
    if (socket.bytesAvailable() > 0) {
        return socket.read(1) == QByteArray(1, handoff::kReply) ? SendResult::Answered : SendResult::Unanswered;
    }
    // Closed without a word (an owner on its way out): try again, or become the running copy.
    return socket.state() == QLocalSocket::ConnectedState ? SendResult::Unanswered : SendResult::NotConnected;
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
                // Answered at once: a modal box or a long open in this copy must not hold up
                // the sender. The paths are opened from the event loop afterwards.
                socket->write(QByteArray(1, handoff::kReply));
                socket->flush();
                socket->disconnectFromServer();
                socket->deleteLater();
                queue_.append(reader->text());
                QTimer::singleShot(0, this, &TSingleInstance::Process);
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
    // Nested calls (a modal box shown while a text is opened runs the event loop) leave new
    // texts queued for the loop below.
    if (!ready_ || processing_) return;
    processing_ = true;
    while (!queue_.isEmpty()) emit textReceived(queue_.takeFirst());
    processing_ = false;
}
