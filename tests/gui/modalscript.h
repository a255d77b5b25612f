#pragma once
// Drives modal dialogs from a test: each step waits for the modal window it expects, then
// acts on it. Steps run in order while the code under test sits in its exec() loops.
#include <QApplication>
#include <QQueue>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class TModalScript : public QObject {
public:
    // act gets the modal window once it is a T (and, if given, has that object name).
    template <typename T>
    TModalScript& Then(std::function<void(T*)> act, const QString& objectName = {}) {
        steps.append([act, objectName](QWidget* w) {
            auto* t = qobject_cast<T*>(w);
            if (!t || (!objectName.isEmpty() && t->objectName() != objectName)) return false;
            // Acted on from the event loop, not from the timer, so a nested exec() can run.
            QPointer<T> guard(t);
            QTimer::singleShot(0, t, [act, guard] {
                if (guard) act(guard.data());
            });
            return true;
        });
        return *this;
    }
    void Start() {
        connect(&timer, &QTimer::timeout, this, [this] {
            if (steps.isEmpty()) return timer.stop();
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible() && steps.head()(modal)) steps.dequeue();
        });
        timer.start(20);
    }
    bool Done() const { return steps.isEmpty(); }

private:
    QQueue<std::function<bool(QWidget*)>> steps;
    QTimer timer;
};
