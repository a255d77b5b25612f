#pragma once
// A folder tree of the whole file system, filled as it is opened. Each node keeps its folder's
// path in the toQ form, so a folder whose name is not UTF-8 is reached, listed and imported by
// its own bytes; Qt's file-system model decodes names and loses them.
#include <QTreeWidget>

class TFolderTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TFolderTree(QWidget* parent = nullptr);

    // Shows the tree from folder (a path in the toQ form) instead of "/".
    void SetRootFolder(const QString& folder);

    // Opens the tree down to the folder (a path in the toQ form) and makes it current, without
    // folderChanged. false when some part of it could not be found, or it is not under the
    // tree's root; the nearest folder above (or the root) is current then.
    bool SelectFolder(const QString& folder);
    // The current node's folder, in the toQ form; empty when none is current.
    QString CurrentFolder() const;
    static QString PathOfNode(const QTreeWidgetItem* item);
    // The node of a folder listed under parent (by its name's bytes), or null.
    static QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const std::string& name);

    // Lists every opened folder again: folders made or removed since appear or go.
    void RefreshOpened();

signals:
    void folderChanged(const QString& folder);

private:
    void Fill(QTreeWidgetItem* item);
};
