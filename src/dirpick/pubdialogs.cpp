/*
 * Shows a message box whose buttons, icon and default come from a type index and turns the pressed
 * button into the numeric answer; the input box returns the typed text only when accepted.
 */
#include "dirpick/pubdialogs.h"

#include <QInputDialog>
#include <QMessageBox>

namespace dirpick {

int PubMsgBox(QWidget* owner, const QString& text, const QString& caption, int type) {
    using B = QMessageBox;
    struct Shape {
        B::StandardButtons buttons;
        B::Icon icon;
        B::StandardButton byDefault;
    };
    // Indexed by type: for example type 1 is Yes/No defaulting to No, type 3 the same buttons
    // defaulting to Yes.
    static const Shape kShapes[] = {
        {B::Ok, B::Information, B::Ok},
        {B::Yes | B::No, B::Question, B::No},
        {B::Ok, B::Critical, B::Ok},
        {B::Yes | B::No, B::Question, B::Yes},
        {B::Yes | B::No | B::Cancel, B::Question, B::Yes},
        {B::Yes | B::No | B::Cancel, B::Question, B::No},
        {B::Yes | B::No | B::Cancel, B::Question, B::Cancel},
        {B::Abort | B::Retry | B::Ignore, B::Question, B::Ignore},
    };
    // An out-of-range type shows no box at all.
    if (type < 0 || type > 7) return 0;
    const Shape& s = kShapes[type];
    B box(s.icon, caption, text, s.buttons, owner);
    box.setObjectName(QStringLiteral("PubMsgBox"));
    box.setDefaultButton(s.byDefault);
    static const std::pair<B::StandardButton, int> kCodes[] = {{B::Ok, 1},    {B::Cancel, 2}, {B::Abort, 3},
                                                               {B::Retry, 4}, {B::Ignore, 5}, {B::Yes, 6},
                                                               {B::No, 7}};
    // exec gives the pressed standard button; a value not in the table below gives 0.
    const int pressed = box.exec();
    for (const auto& [button, code] : kCodes)
        if (pressed == button) return code;
    return 0;
}

bool PubInputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& defaultText,
                 QString& answer) {
    QInputDialog box(owner);
    box.setObjectName(QStringLiteral("PubInputBox"));
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(defaultText);
    // On cancel, answer is left unchanged.
    if (box.exec() != QDialog::Accepted) return false;
    answer = box.textValue();
    return true;
}

} // namespace dirpick
