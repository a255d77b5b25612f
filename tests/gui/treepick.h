#pragma once
// Chooses a folder in a folder tree (TFolderTree, also the one built into libdirpick) node by
// node, as the user does: each node keeps its folder's path, in the toQ form, as Qt::UserRole.
#include <QTreeWidget>

inline QTreeWidgetItem* OpenInTree(QTreeWidget* tree, const QString& folder) {
    QTreeWidgetItem* node = tree ? tree->topLevelItem(0) : nullptr;
    while (node && node->data(0, Qt::UserRole).toString() != folder) {
        // Opened afresh, so a folder made since the last opening is listed.
        node->setExpanded(false);
        node->setExpanded(true);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < node->childCount() && !next; ++i) {
            const QString path = node->child(i)->data(0, Qt::UserRole).toString();
            if (folder == path || folder.startsWith(path + QLatin1Char('/'))) next = node->child(i);
        }
        node = next;
    }
    if (node) tree->setCurrentItem(node);
    return node;
}
