#pragma once
// The user's start-up programs (XDG autostart entries): each can be switched off and on,
// or removed after a confirmation.
#include <QDialog>

#include <string>

class QPushButton;
class QTreeWidget;

namespace systweak1 {

class TfrmWinup : public QDialog {
    Q_OBJECT
public:
    TfrmWinup(const std::string& folder, QWidget* owner);

    QTreeWidget* lventries;
    QPushButton* btnremove;
    QPushButton* btnclose;

private:
    void Fill();
    void btnremoveClick();

    std::string folder;
    bool filling = false;
};

} // namespace systweak1
