/*
 * Shows the folder hierarchy as a tree that is filled only when opened, with each node carrying
 * its full path in the toQ form. A node lists its subfolders each time it is expanded, merging
 * them with the nodes already there. RefreshOpened repeats this for every expanded node.
 * SelectFolder walks a path down from the root and fills nodes as it goes; the chooser learns of
 * the current node through folderChanged.
 */
#include "gui/common/foldertree.h"

#include "core/common/folderentries.h"
#include "core/common/paths.h"
#include "gui/common/qtext.h"

#include <QApplication>
#include <QSignalBlocker>
#include <QSet>
#include <QStyle>

namespace {

constexpr int kPathRole = Qt::UserRole;

// path becomes the node's data and shown becomes its text.
QTreeWidgetItem* NewNode(const std::string& path, const std::string& shown) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, ShownText(shown));
    item->setData(0, kPathRole, toQ(path));
    item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    // Whether it has subfolders is known once it is opened.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

} // namespace

TFolderTree::TFolderTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    addTopLevelItem(NewNode("/", "/"));
    connect(this, &QTreeWidget::itemExpanded, this, &TFolderTree::Fill);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current) emit folderChanged(PathOfNode(current));
    });
}

// Accepts only absolute paths. Signals are blocked, so clearing emits no folderChanged, and no
// node is current afterwards.
void TFolderTree::SetRootFolder(const QString& folder) {
    const std::string root = vantaro::NormalizePath(fromQ(folder));
    if (root.empty() || root.front() != '/') return;
    const QSignalBlocker block(this);
    clear();
    addTopLevelItem(NewNode(root, root));
}

QString TFolderTree::PathOfNode(const QTreeWidgetItem* item) {
    return item ? item->data(0, kPathRole).toString() : QString();
}

QString TFolderTree::CurrentFolder() const { return PathOfNode(currentItem()); }

void TFolderTree::Fill(QTreeWidgetItem* item) {
    // Listed again at every opening: folders come and go while the dialog stays. The nodes
    // still there are kept, with what was opened below them, both lists being in byte order.
    const std::string folder = fromQ(PathOfNode(item));
    std::vector<vantaro::FolderEntry> entries;
    vantaro::ReadFolderEntries(folder, vantaro::LinkRule::Follow, entries);
    const std::string prefix = vantaro::AddTrailingBackslash(folder);
    QSet<QString> there;
    for (const auto& e : entries)
        if (e.kind == vantaro::EntryKind::Folder) there.insert(toQ(prefix + e.name));
    // Removal runs backward so the indexes of children not yet visited stay valid.
    for (int i = item->childCount() - 1; i >= 0; --i)
        if (!there.contains(PathOfNode(item->child(i)))) delete item->takeChild(i);
    int at = 0;
    // The merge relies on both lists being in the same byte order. For example, with children [a,
    // c] and entries [a, b, c], a matches at 0, b is inserted at 1 and c matches at 2.
    for (const auto& e : entries) {
        if (e.kind != vantaro::EntryKind::Folder) continue;
        if (at < item->childCount() && fromQ(PathOfNode(item->child(at))) == prefix + e.name) {
            ++at;
            continue;
        }
        item->insertChild(at++, NewNode(prefix + e.name, e.name));
    }
    // Once the node has been filled, an empty folder loses its expand arrow.
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// A depth-first walk with an explicit stack. Collapsed nodes and everything under them are
// skipped, and children are pushed after Fill, so newly found folders are included.
void TFolderTree::RefreshOpened() {
    std::vector<QTreeWidgetItem*> open;
    for (int i = 0; i < topLevelItemCount(); ++i) open.push_back(topLevelItem(i));
    while (!open.empty()) {
        QTreeWidgetItem* item = open.back();
        open.pop_back();
        if (!item->isExpanded()) continue;
        Fill(item);
        for (int i = 0; i < item->childCount(); ++i) open.push_back(item->child(i));
    }
}

// Compares full path bytes, so names that look alike on screen do not match.
QTreeWidgetItem* TFolderTree::ChildNamed(QTreeWidgetItem* parent, const std::string& name) {
    const std::string path = vantaro::AddTrailingBackslash(fromQ(PathOfNode(parent))) + name;
    for (int i = 0; i < parent->childCount(); ++i)
        if (fromQ(PathOfNode(parent->child(i))) == path) return parent->child(i);
    return nullptr;
}

// Returns whether the whole path was reached; otherwise the deepest existing node becomes current.
// For example, with root "/" and "/home/x/gone", the walk fills the root, finds home, fills it,
// finds x, fills it and misses gone, so it returns false with x current. A path outside the root
// leaves the root current.
bool TFolderTree::SelectFolder(const QString& folder) {
    const std::string path = vantaro::NormalizePath(fromQ(folder));
    QTreeWidgetItem* node = topLevelItem(0);
    const std::string root = fromQ(PathOfNode(node));
    const bool under = root == "/" ? !path.empty() && path.front() == '/'
                                   : path == root || path.rfind(root + '/', 0) == 0;
    bool found = under;
    // Starts just past the root and its following slash.
    for (size_t start = root == "/" ? 1 : root.size() + 1; found && start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        Fill(node);
        QTreeWidgetItem* child = ChildNamed(node, path.substr(start, end - start));
        if (!child) found = false;
        else node = child;
        start = end + 1;
    }
    // folderChanged is blocked here, which is why setDirectory calls ListFiles itself. Expanding
    // the ancestors therefore triggers no Fill, but each node on the path was already filled by
    // the walk.
    const QSignalBlocker block(this);
    for (QTreeWidgetItem* up = node->parent(); up; up = up->parent()) up->setExpanded(true);
    setCurrentItem(node);
    scrollToItem(node);
    return found;
}
