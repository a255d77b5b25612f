#pragma once
// The library's own folder dialog: choose a folder, and make, rename or delete folders
// inside the one shown.
#include <QByteArray>
#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace dirpick {

class TfrmPubDir : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPubDir(QWidget* owner = nullptr);

    // The list's current folder (bytes); a folder that is not there shows its nearest parent.
    void SetFolder(const QByteArray& folder);
    QByteArray Folder() const { return current; }
    bool Confirmed() const { return confirmed; }
    QByteArray ChosenFolder() const { return chosenFolder; }

    QLabel* Label1;
    QComboBox* dcb1;
    QListWidget* dlb1;
    QLineEdit* Edit1;
    QPushButton* dxButton1; // new folder
    QPushButton* dxButton2; // delete
    QPushButton* dxButton5; // rename
    QPushButton* dxButton3; // confirm
    QPushButton* dxButton4; // cancel

    // Roles of the list's entries: the entry's own name and its full path, as bytes.
    static constexpr int kNameRole = Qt::UserRole + 1;
    static constexpr int kPathRole = Qt::UserRole + 2;

public slots:
    void dxButton1Click();
    void dxButton2Click();
    void dxButton3Click();
    void dxButton4Click();
    void dxButton5Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void dlb1Change();
    void Refresh(const QByteArray& highlight = {});
    // The highlighted entry's name as the list shows it.
    QByteArray HighlightedName() const;
    // The highlighted entry's full path; the current folder when nothing is highlighted.
    QByteArray HighlightedPath() const;
    bool FavoritesGuard();

    bool confirmed = false;
    QByteArray startFolder;
    QByteArray chosenFolder;
    QByteArray current = "/";
    QList<QByteArray> mounts;
};

} // namespace dirpick
