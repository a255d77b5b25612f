/*
 * A modal folder manager: a combo box of mount points, a list showing each folder from the mount
 * down to the current one followed by its subfolders, a read-only path line, and buttons to
 * create, delete, rename, confirm and cancel. Its state is current (the folder shown), mounts
 * (read once when built), startFolder (current at show time), and chosenFolder with confirmed, set
 * only by the confirm and cancel handlers. Every change goes through SetFolder or Refresh, which
 * rebuilds the list and brings the combo box and path line in line through dlb1Change. Each item
 * carries its name and full path in kNameRole and kPathRole, which rename and delete read from the
 * highlighted item.
 */
#include "dirpick/tfrmpubdir.h"

#include "dirpick/folderpaths.h"
#include "dirpick/pubdialogs.h"

#include "gui/common/qtext.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include <unistd.h>

namespace dirpick {

namespace {
QString Shown(const QByteArray& bytes) { return ShownText(std::string_view(bytes.constData(), size_t(bytes.size()))); }

bool Holds(const QByteArray& folder, const QByteArray& path) {
    // "/a" holds "/a" and "/a/b" but not "/ab"; "/" already ends in '/', so it holds every
    // absolute path.
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}
} // namespace

TfrmPubDir::TfrmPubDir(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmPubDir"));
    setWindowTitle(QStringLiteral("目录操作"));
    Label1 = new QLabel(QStringLiteral("目录浏览"), this);
    dcb1 = new QComboBox(this);
    dlb1 = new QListWidget(this);
    Edit1 = new QLineEdit(this);
    Edit1->setReadOnly(true);
    dxButton1 = new QPushButton(QStringLiteral("新建目录"), this);
    dxButton2 = new QPushButton(QStringLiteral("删除目录"), this);
    dxButton5 = new QPushButton(QStringLiteral("重命名"), this);
    dxButton3 = new QPushButton(QStringLiteral("确定"), this);
    dxButton4 = new QPushButton(QStringLiteral("取消"), this);
    const std::pair<QWidget*, const char*> names[] = {
        {Label1, "Label1"},       {dcb1, "dcb1"},           {dlb1, "dlb1"},           {Edit1, "Edit1"},
        {dxButton1, "dxButton1"}, {dxButton2, "dxButton2"}, {dxButton5, "dxButton5"}, {dxButton3, "dxButton3"},
        {dxButton4, "dxButton4"}};
    for (const auto& [w, name] : names) w->setObjectName(QString::fromLatin1(name));
    dxButton3->setDefault(true);
    // Only the confirm button is default, so Enter confirms and never presses another button.
    for (QPushButton* b : {dxButton1, dxButton2, dxButton5, dxButton4}) b->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(dcb1, 0, 1);
    grid->addWidget(dlb1, 1, 0, 1, 2);
    grid->addWidget(Edit1, 2, 0, 1, 2);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {dxButton1, dxButton2, dxButton5}) row->addWidget(b);
    row->addStretch();
    row->addWidget(dxButton3);
    row->addWidget(dxButton4);
    grid->addLayout(row, 3, 0, 1, 2);
    dlb1->setMinimumSize(360, 260);
    // The dialog keeps the size its layout needs.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(dxButton1, &QPushButton::clicked, this, &TfrmPubDir::dxButton1Click);
    connect(dxButton2, &QPushButton::clicked, this, &TfrmPubDir::dxButton2Click);
    connect(dxButton3, &QPushButton::clicked, this, &TfrmPubDir::dxButton3Click);
    connect(dxButton4, &QPushButton::clicked, this, &TfrmPubDir::dxButton4Click);
    connect(dxButton5, &QPushButton::clicked, this, &TfrmPubDir::dxButton5Click);
    // Activating an item opens the folder it stands for, whether above, at or below the current
    // one.
    connect(dlb1, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { SetFolder(item->data(kPathRole).toByteArray()); });
    connect(dcb1, &QComboBox::activated, this,
            [this](int index) { SetFolder(dcb1->itemData(index).toByteArray()); });

    // Mounts are read only here; one added later shows up only in a new dialog.
    mounts = MountPoints();
    for (const QByteArray& m : mounts) dcb1->addItem(Shown(m), m);
    SetFolder("/");
}

void TfrmPubDir::SetFolder(const QByteArray& folder) {
    // A folder that does not exist falls to its nearest existing parent.
    current = NearestFolder(folder);
    Refresh();
}

void TfrmPubDir::Refresh(const QByteArray& highlight) {
    // The folder may have gone since the last refresh, for instance removed from outside.
    if (!IsFolder(current)) current = NearestFolder(current);
    dlb1->clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto add = [&](const QByteArray& path, const QByteArray& name, int depth, const QIcon& icon) {
        // Two spaces of indent per level of depth.
        auto* item = new QListWidgetItem(icon, QString(depth * 2, QLatin1Char(' ')) + Shown(name), dlb1);
        item->setData(kNameRole, name);
        item->setData(kPathRole, path);
        return item;
    };
    // The drive's mount point, each folder down to the current one, then its subfolders.
    const QByteArray mount = MountPointOf(current, mounts);
    QListWidgetItem* currentItem = add(mount, mount, 0, open);
    int depth = 0;
    QByteArray path = mount;
    // Example: mount "/home" and current "/home/a/b" give rest "/a/b", so items a and b follow at
    // depths 1 and 2; with mount "/" and current "/x" the rest is "x".
    const QByteArray rest = current.mid(mount.size());
    for (const QByteArray& part : rest.split('/')) {
        if (part.isEmpty()) continue;
        path = JoinPath(path, part);
        currentItem = add(path, part, ++depth, open);
    }
    // The current folder's row is highlighted unless a subfolder matches the requested name.
    QListWidgetItem* highlighted = currentItem;
    for (const QByteArray& name : SubfolderNames(current)) {
        QListWidgetItem* item = add(JoinPath(current, name), name, depth + 1, closed);
        if (name == highlight) highlighted = item;
    }
    dlb1->setCurrentItem(highlighted);
    dlb1Change();
}

void TfrmPubDir::dlb1Change() {
    // The combo box follows the current mount; when it is not listed, the selection stays as it
    // was.
    const int drive = dcb1->findData(MountPointOf(current, mounts));
    if (drive >= 0) dcb1->setCurrentIndex(drive);
    Edit1->setText(Shown(current));
}

QByteArray TfrmPubDir::HighlightedName() const {
    const QListWidgetItem* item = dlb1->currentItem();
    return item ? item->data(kNameRole).toByteArray() : QByteArray();
}

QByteArray TfrmPubDir::HighlightedPath() const {
    const QListWidgetItem* item = dlb1->currentItem();
    // With no item, the path falls back to the current folder while HighlightedName gives an empty
    // name.
    return item ? item->data(kPathRole).toByteArray() : current;
}

bool TfrmPubDir::FavoritesGuard() {
    // The guard goes by name alone: any highlighted folder named Favorites, wherever it sits in
    // the list.
    if (HighlightedName() != "Favorites") return false;
    PubMsgBox(this, QStringLiteral("起始目录不能修改"), QStringLiteral("*_*"), 2);
    return true;
}

void TfrmPubDir::showEvent(QShowEvent* event) {
    // Reset at each show, so a cancel returns the folder that was current when the dialog
    // appeared.
    confirmed = false;
    startFolder = current;
    Edit1->setText(Shown(current));
    QDialog::showEvent(event);
}

void TfrmPubDir::closeEvent(QCloseEvent* event) {
    // Only the two buttons (or Enter and Escape) close it.
    event->ignore();
}

// Escape and any other reject take the cancel path, so chosenFolder is startFolder.
void TfrmPubDir::reject() { dxButton4Click(); }

void TfrmPubDir::dxButton3Click() {
    confirmed = true;
    chosenFolder = current;
    done(QDialog::Accepted);
}

void TfrmPubDir::dxButton4Click() {
    confirmed = false;
    chosenFolder = startFolder;
    done(QDialog::Rejected);
}

void TfrmPubDir::dxButton1Click() {
    QString answer;
    if (!PubInputBox(this, QStringLiteral("新建目录"), QStringLiteral("enter a dir name:"), QStringLiteral("新建目录"),
                     answer) ||
        answer.isEmpty())
        return;
    // The typed text becomes local file-name bytes.
    const QByteArray relative = QFile::encodeName(answer);
    if (!StaysInside(relative)) {
        PubMsgBox(this, QStringLiteral("新目录只能建在当前目录里面"), QStringLiteral("*_*"), 2);
        return;
    }
    MakeFoldersInside(current, relative);
    // Only the first part is highlighted: "x/y" highlights x among the subfolders.
    Refresh(relative.split('/').value(0));
}

// Rename and delete act on the entry the prompt names: the highlighted one, which may be a
// subfolder or a folder above the current one as well as the current folder itself.
void TfrmPubDir::dxButton5Click() {
    if (FavoritesGuard()) return;
    const QByteArray target = HighlightedPath();
    const QByteArray oldName = HighlightedName();
    const QString shown = Shown(oldName);
    QString answer;
    if (!PubInputBox(this, QStringLiteral("重命名当前文件夹"), QStringLiteral("enter a dir name:"), shown, answer) ||
        answer.isEmpty())
        return;
    // The offered name unchanged keeps its bytes, which the shown text may not hold.
    const QByteArray name = answer == shown ? oldName : QFile::encodeName(answer);
    if (!IsPlainName(name)) {
        PubMsgBox(this, QStringLiteral("新名字不能含有“/”，也不能是“.”或“..”"), QStringLiteral("*_*"), 2);
        return;
    }
    QByteArray highlight;
    // When the renamed folder is the current one or above it, current is rewritten: target "/a",
    // current "/a/b" and name "c" give "/c/b". Otherwise the new name is highlighted among the
    // subfolders.
    if (RenameInParent(target, name)) {
        const QByteArray renamed = JoinPath(ParentPath(target), name);
        if (Holds(target, current)) current = renamed + current.mid(target.size());
        else highlight = name;
    } else if (!Holds(target, current)) {
        // After a failed rename the old name stays highlighted, unless the target holds the
        // current folder, whose row is highlighted by default.
        highlight = oldName;
    }
    Refresh(highlight);
}

void TfrmPubDir::dxButton2Click() {
    if (FavoritesGuard()) return;
    const QByteArray target = HighlightedPath();
    const QString text = QStringLiteral("确实要删除该目录 ") + Shown(HighlightedName()) + QStringLiteral(" ？？");
    // Type 1 asks Yes or No with No as default; 6 is the Yes answer.
    if (PubMsgBox(this, text, QStringLiteral("注意"), 1) != 6) return;
    // Only an empty folder goes; when it was the current one, the list shows its parent.
    const bool removed = target != "/" && ::rmdir(target.constData()) == 0;
    if (removed && Holds(target, current)) current = ParentPath(target);
    // A removed folder, or a target holding the current one, leaves the current row highlighted; a
    // failed removal elsewhere keeps the same name highlighted.
    Refresh(removed || Holds(target, current) ? QByteArray() : HighlightedName());
}

} // namespace dirpick
