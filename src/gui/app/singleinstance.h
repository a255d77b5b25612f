#pragma once
// One running copy per user. The first copy holds a lock file and listens on a user-only local
// socket in the user's runtime folder; a later copy sends its hand-off text there and waits for
// the reply. The running copy replies as soon as it has read the text, whatever it is showing
// (a modal box included), and opens the paths afterwards on its event loop.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,     // this copy runs the program
        HandedOff,   // the running copy took the text and answered
        NoAnswer,    // another copy holds the lock but never took the text
        Unanswered,  // the running copy was sent a text but did not confirm it in time
    };

    explicit TSingleInstance(QObject* parent = nullptr);
    ~TSingleInstance() override;

    static QString RuntimeFolder();
    static QString SocketPath();
    static QString LockPath();

    // Becomes the running copy, or hands `paths` to the one that runs, in as many messages as
    // they need. Blocks in the second case until every message is answered (a few seconds at
    // most per message).
    Role Start(const QList<QByteArray>& paths);

    // Received texts are held back until the running copy is ready (its own paths are open).
    void SetReady();

signals:
    // One per received text, in arrival order, never nested; the sender was answered before.
    void textReceived(const QByteArray& text);

private:
    enum class SendResult { Answered, Unanswered, NotConnected };
    bool Listen();
    SendResult Send(const QByteArray& text);
    void Accept();
    void Process();

    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QList<QByteArray> queue_;
    int openConnections_ = 0;
    bool ready_ = false;
    bool processing_ = false;
};
