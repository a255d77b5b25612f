#pragma once
// Answers the message boxes that appear while it lives, keeping their texts. It stops when it
// goes out of scope, so it can never touch a box, or a variable, of a later test.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class TBoxAnswerer {
public:
    explicit TBoxAnswerer(QMessageBox::StandardButton button) {
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            texts_ << box->text();
            owners_ << box->parentWidget();
            if (QAbstractButton* b = box->button(button)) b->click();
            else box->reject(); // a box without that button is closed, never left open
        });
        timer_.start(10);
    }
    TBoxAnswerer(const TBoxAnswerer&) = delete;
    TBoxAnswerer& operator=(const TBoxAnswerer&) = delete;

    // The texts of the boxes answered so far, in order.
    const QStringList& texts() const { return texts_; }
    // The window that owned each box.
    const QList<QWidget*>& owners() const { return owners_; }
    QString last() const { return texts_.isEmpty() ? QString() : texts_.last(); }
    // Forgets the boxes answered so far.
    void clear() {
        texts_.clear();
        owners_.clear();
    }

private:
    QTimer timer_;
    QStringList texts_;
    QList<QWidget*> owners_;
};
