/*
 * Shows the program's message boxes. ShapeOf maps a type to its buttons, icon and default button.
 * BuildMsgBox makes the box, and MsgBoxAnswer turns the pressed button into the program's answer
 * code. MsgBox always runs the box on the application's thread; a caller on another thread is
 * blocked until the box is answered.
 */
#include "gui/common/msgbox.h"

#include <QApplication>
#include <QPointer>
#include <QThread>

namespace {

// A function-local QPointer becomes null when the owner is destroyed, so boxes then fall back to
// the active window.
QPointer<QWidget>& Owner() {
    static QPointer<QWidget> owner;
    return owner;
}

struct TBoxShape {
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton defaultButton;
};

bool ShapeOf(int type, TBoxShape& shape) {
    using B = QMessageBox;
    const B::StandardButtons yesNo = B::Yes | B::No, yesNoCancel = B::Yes | B::No | B::Cancel;
    switch (type) {
    case 0: shape = {B::Ok, B::Information, B::Ok}; return true;
    case 1: shape = {yesNo, B::Question, B::No}; return true;
    case 2: shape = {B::Ok, B::Critical, B::Ok}; return true;
    case 3: shape = {yesNo, B::Question, B::Yes}; return true;
    case 4: shape = {yesNoCancel, B::Question, B::Yes}; return true;
    case 5: shape = {yesNoCancel, B::Question, B::No}; return true;
    case 6: shape = {yesNoCancel, B::Question, B::Cancel}; return true;
    case 7: shape = {B::Abort | B::Retry | B::Ignore, B::Question, B::Ignore}; return true;
    default: return false;
    }
}

int ShowOnUiThread(const QString& text, const QString& caption, int type) {
    QWidget* owner = Owner() ? Owner().data() : QApplication::activeWindow();
    std::unique_ptr<QMessageBox> box = BuildMsgBox(text, caption, type, owner);
    // Null only for a type outside 0..7, which MsgBox has already rejected.
    if (!box) return 0;
    // exec() answers the standard button pressed, or the escape button's when the box is closed.
    return MsgBoxAnswer(static_cast<QMessageBox::StandardButton>(box->exec()));
}

} // namespace

std::unique_ptr<QMessageBox> BuildMsgBox(const QString& text, const QString& caption, int type, QWidget* owner) {
    TBoxShape shape;
    if (!ShapeOf(type, shape)) return nullptr;
    auto box = std::make_unique<QMessageBox>(shape.icon, caption, text, shape.buttons, owner);
    box->setDefaultButton(shape.defaultButton);
    return box;
}

int MsgBoxAnswer(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok: return kIdOk;
    case QMessageBox::Cancel: return kIdCancel;
    case QMessageBox::Abort: return kIdAbort;
    case QMessageBox::Retry: return kIdRetry;
    case QMessageBox::Ignore: return kIdIgnore;
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    default: return 0;
    }
}

int MsgBox(const QString& text, const QString& caption, int type) {
    TBoxShape shape;
    // The type is checked before any hop between threads. Without an application object nothing is
    // shown and 0 is answered.
    if (!ShapeOf(type, shape) || !qApp) return 0;
    // Showing directly is needed on the application's own thread: a blocking queued call from that
    // thread would wait on itself.
    if (QThread::currentThread() == qApp->thread()) return ShowOnUiThread(text, caption, type);
    // Launch threads may ask too; the box itself lives on the user-interface thread.
    int answer = 0;
    // The caller waits until the lambda has run, so the captured references to answer, text and
    // caption stay valid.
    QMetaObject::invokeMethod(
        qApp, [&] { answer = ShowOnUiThread(text, caption, type); }, Qt::BlockingQueuedConnection);
    return answer;
}

// A null owner makes boxes use the active window again.
void SetMsgBoxOwner(QWidget* owner) { Owner() = owner; }
