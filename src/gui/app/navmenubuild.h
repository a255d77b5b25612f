#pragma once
// Turns the tree of a document window into the cascade of a navigation submenu. Each node
// becomes a submenu holding the submenus of its children, last child on top, then the node's
// own items in table or record order. What the cascade shows is taken from the document when
// the build starts; a large document fills each submenu only when it is first opened.
#include <QIcon>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
namespace vantaro {
struct TQuorinLvData;
}

// One item inside a node's submenu: a catalogue file or a personal data record.
struct TNavItem {
    QString caption;
    QString hint;
    int image = -1;
    std::shared_ptr<const vantaro::TQuorinLvData> record; // none on catalogue files
};

// What a document submenu is built from: the tree in tree order and each node's items.
class TNavSource {
public:
    struct Node {
        QString text;
        QIcon icon;
        std::vector<int> children; // in tree order
    };
    virtual ~TNavSource() = default;

    std::vector<Node> nodes; // in tree order
    std::vector<int> tops;

    virtual size_t ItemCount(int node) const = 0;
    virtual std::vector<TNavItem> ItemsOf(int node) const = 0;

    size_t TotalSize() const;
};

class TNavMenuBuild {
public:
    // A clicked item with a record (catalogue files do nothing when clicked).
    using ItemClick = std::function<void(const TNavItem&)>;
    // Documents with more nodes and items than this fill their submenus when first opened.
    static size_t EagerLimit;

    // Items per menu: a longer list goes into submenus "1-40", "41-80", ... in its own order.
    // 0: as many as fit the height of the screen.
    static int PageLimit;
    static int PageSize();
    // Adds entries[first, first + count) to menu, paged as above; an entry adds one item.
    static void AddPaged(QMenu* menu, const std::vector<std::function<void(QMenu*)>>& entries, size_t first,
                         size_t count, int pageSize);

    // Replaces what menu holds with the top nodes' submenus of source.
    static void Fill(QMenu* menu, std::shared_ptr<const TNavSource> source, ItemClick click);
    // A caption made from data: shown decoded, "&" standing for itself, not for a mnemonic.
    static QString MenuText(const QString& text);
    // Shows the hints of the submenus that menu holds (a document's full path): Qt shows none for
    // them, since the opened submenu takes the mouse.
    static void ShowSubmenuHints(QMenu* menu);
    // A cascade that has turned leftwards at the screen's edge goes on leftwards: menu opens to
    // the left of its parent menu, not over the menus it came from.
    static void KeepCascadeDirection(QMenu* menu);
    // Removes and deletes every item and submenu that menu holds.
    static void Clear(QMenu* menu);
    // The icon of a number of the shared image list of the navigation menu.
    static QIcon Image(int index);
};
