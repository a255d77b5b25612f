#pragma once
// The library's own message and input boxes: it shares nothing with the program that loads it.
#include <QString>

class QWidget;

namespace dirpick {

// The eight box types of the program's message boxes; the answer uses its numbering
// (1 OK, 2 cancel, 3 abort, 4 retry, 5 ignore, 6 yes, 7 no). Another type shows nothing: 0.
int PubMsgBox(QWidget* owner, const QString& text, const QString& caption, int type);

// A one-line text prompt. false when the user cancels.
bool PubInputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& defaultText,
                 QString& answer);

} // namespace dirpick
