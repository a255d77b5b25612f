#pragma once
// The program's message box: a text, a short caption and one of eight box types. The answer is
// the button pressed, in the numbering the program has always used (6 = yes).
#include <QMessageBox>
#include <QString>

#include <memory>

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Type  buttons                 icon         default
//  0    OK                      information  OK
//  1    yes, no                 question     no
//  2    OK                      error        OK
//  3    yes, no                 question     yes
//  4    yes, no, cancel         question     yes
//  5    yes, no, cancel         question     no
//  6    yes, no, cancel         question     cancel
//  7    abort, retry, ignore    question     ignore
// Any other type shows nothing and answers 0.
int MsgBox(const QString& text, const QString& caption, int type);

// The box MsgBox would show, not yet shown; nullptr for a type outside 0..7.
std::unique_ptr<QMessageBox> BuildMsgBox(const QString& text, const QString& caption, int type,
                                         QWidget* owner = nullptr);
// The answer code of a pressed button (0 for a button the boxes do not have).
int MsgBoxAnswer(QMessageBox::StandardButton button);

// The window that owns every box (the main window); without one, the active window does.
void SetMsgBoxOwner(QWidget* owner);
