/*
 * Dialog listing one folder's autostart entries with a check box each; a checked box means the
 * entry starts. Fill rebuilds the list from disk. Ticking a box calls SetEntryHidden at once, and
 * Remove deletes the selected file and refills. The filling flag keeps the itemChanged handler
 * from writing while Fill sets check states.
 */
#include "toollibs/systweak1/tfrmwinup.h"

#include "toollibs/systweak1/autostartlist.h"
#include "core/common/paths.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unistd.h>

namespace systweak1 {

namespace {
// Each item keeps its raw path bytes under this role, because the shown text is decoded and may
// not convert back to the file name.
constexpr int kPathRole = Qt::UserRole + 1;
QString Shown(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }
} // namespace

TfrmWinup::TfrmWinup(const std::string& folder, QWidget* owner) : QDialog(owner), folder(folder) {
    setObjectName(QStringLiteral("frmWinup"));
    setWindowTitle(QStringLiteral("整理WINUP项"));
    lventries = new QTreeWidget(this);
    lventries->setObjectName(QStringLiteral("lventries"));
    lventries->setHeaderLabels({QStringLiteral("随系统启动的程序（打勾的启动）"), QStringLiteral("文件")});
    lventries->setRootIsDecorated(false);
    lventries->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    btnremove = new QPushButton(QStringLiteral("删除"), this);
    btnremove->setObjectName(QStringLiteral("btnremove"));
    btnclose = new QPushButton(QStringLiteral("关闭"), this);
    btnclose->setObjectName(QStringLiteral("btnclose"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lventries);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(btnremove);
    row->addWidget(btnclose);
    layout->addLayout(row);
    resize(560, 360);

    connect(btnclose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnremove, &QPushButton::clicked, this, &TfrmWinup::btnremoveClick);
    connect(lventries, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // Changes made by Fill, and changes to the file-name column, are not user toggles.
        if (filling || column != 0) return;
        const std::string path = item->data(0, kPathRole).toByteArray().toStdString();
        // An unchecked box writes Hidden=true, and a checked one removes it.
        if (SetEntryHidden(path, item->checkState(0) != Qt::Checked)) return;
        QMessageBox::warning(this, QStringLiteral("*_*"), QStringLiteral("无法修改 ") + Shown(path));
        // Shown as it is on disk again, once this item's own signal is over.
        QTimer::singleShot(0, this, &TfrmWinup::Fill);
    });
    Fill();
}

void TfrmWinup::Fill() {
    // Set before clear and before the new check states, which also emit itemChanged.
    filling = true;
    lventries->clear();
    for (const TAutostartEntry& e : ListAutostartEntries(folder)) {
        auto* item = new QTreeWidgetItem(lventries, {Shown(e.name), Shown(std::string(vantaro::NamePart(e.path)))});
        item->setData(0, kPathRole, QByteArray::fromStdString(e.path));
        if (!e.readable) {
            // Not an entry any desktop starts; it can only be removed.
            item->setText(0, item->text(0) + QStringLiteral("（不是普通文件或者太大，没有读取）"));
            // Without a check box the entry cannot be toggled, but it can still be selected and
            // removed.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            continue;
        }
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, e.hidden ? Qt::Unchecked : Qt::Checked);
    }
    filling = false;
}

void TfrmWinup::btnremoveClick() {
    QTreeWidgetItem* item = lventries->currentItem();
    if (!item) return;
    const std::string path = item->data(0, kPathRole).toByteArray().toStdString();
    if (QMessageBox::question(this, QStringLiteral("提示"),
                              QStringLiteral("确定要删除启动项“%1”吗？").arg(item->text(0)),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // unlink removes a link itself, not what it points to. The list is refilled either way, so it
    // matches the folder.
    if (::unlink(path.c_str()) != 0)
        QMessageBox::warning(this, QStringLiteral("*_*"), QStringLiteral("无法删除 ") + Shown(path));
    Fill();
}

} // namespace systweak1
