/*
 * Builds the menu sources for the two kinds of document window by walking the window's tree widget
 * and pairing each node with its items. The catalogue source keeps a table index per node and the
 * file groups read from the catalogue file, and turns a node's files into items only when ItemsOf
 * is asked. The personal data source reads every category's records up front from one snapshot of
 * the data file, so later edits do not change it. Both throw std::runtime_error with a message for
 * the user when the window or its file cannot be read.
 */
#include "gui/app/navmenusources.h"

#include "gui/catalogue/cataloguepanel.h"
#include "core/catalogue/filegroups.h"
#include "core/catalogue/rowtext.h"
#include "gui/common/documentwindow.h"
#include "core/common/navtext.h"
#include "core/databook/recordhint.h"
#include "core/common/paths.h"
#include "gui/common/qtext.h"
#include "core/databook/datafile.h"
#include "gui/databook/datapanel.h"
#include "gui/databook/datawidgets.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <stdexcept>
#include <unordered_map>

namespace {

// The nodes of a tree in tree order, each with the indices of its children.
template <class PerNode>
void ReadTree(QTreeWidget* tree, TNavSource& out, PerNode perNode) {
    // Maps each tree item already seen to its node index; the iterator visits a parent before its
    // children, so the parent lookup below always finds it.
    std::unordered_map<const QTreeWidgetItem*, int> position;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const int index = static_cast<int>(out.nodes.size());
        position.emplace(item, index);
        out.nodes.push_back({item->text(0), QIcon(), {}});
        // perNode runs once per node in this same order, so any per-node table it appends to stays
        // index-aligned with nodes.
        perNode(item, out.nodes.back());
        // A top item A whose children B and C have none of their own gives A=0, B=1, C=2, tops {0}
        // and A's children {1, 2}.
        if (QTreeWidgetItem* parent = item->parent()) out.nodes[static_cast<size_t>(position.at(parent))].children.push_back(index);
        else out.tops.push_back(index);
    }
}

class TCatalogueNavSource : public TNavSource {
public:
    // Filled in the ReadTree callback, one entry per node, so node i reads folder[i].
    std::vector<int32_t> folder; // per node: its index in the table
    vantaro::TCatalogueFileGroups files;

    size_t ItemCount(int node) const override { return files.CountOf(folder[static_cast<size_t>(node)]); }

    // Builds a fresh list on every call from the grouped files; nothing is cached.
    std::vector<TNavItem> ItemsOf(int node) const override {
        std::vector<TNavItem> items;
        items.reserve(ItemCount(node));
        files.ForEach(folder[static_cast<size_t>(node)], [&](const vantaro::TCatalogueFileGroups::File& f) {
            // Image 2 of the shared list, and no record, so clicking a catalogue file does
            // nothing.
            items.push_back({toQ(vantaro::catalogue::ListName(f.WholePath)),
                             toQ(vantaro::FileItemHint(f.WholePath, f.FileSizeShow)), 2, nullptr});
        });
        return items;
    }
};

class TDataNavSource : public TNavSource {
public:
    // Built in full when the source is made; ItemsOf returns a copy of a node's list.
    std::vector<std::vector<TNavItem>> items; // per node

    size_t ItemCount(int node) const override { return items[static_cast<size_t>(node)].size(); }
    std::vector<TNavItem> ItemsOf(int node) const override { return items[static_cast<size_t>(node)]; }
};

// Any type other than web and contact gets the serial key record.
std::shared_ptr<vantaro::TQuorinLvData> RecordObject(int type) {
    switch (type) {
    case vantaro::kTypeWeb: return std::make_shared<vantaro::TQuorinLvData_WzCacheType>();
    case vantaro::kTypeContact: return std::make_shared<vantaro::TQuorinLvData_AddrType>();
    default: return std::make_shared<vantaro::TQuorinLvData_SoftKeyType>();
    }
}

} // namespace

std::shared_ptr<TNavSource> CatalogueNavSource(TDocumentWindow* window, const TNavProgress& step) {
    if (!window || !window->panelpi) throw std::runtime_error("导航失败");
    const QString path = window->CataloguePath;
    auto source = std::make_shared<TCatalogueNavSource>();
    try {
        // Opened first for its check and its messages; the rows are then read from the pages.
        const vantaro::TCatalogueStore store =
            vantaro::TCatalogueStore::Open(fromQ(path), vantaro::TCatalogueStore::Access::ReadOnly);
        // The callback always answers true, so the read is never cut short.
        source->files = vantaro::TCatalogueFileGroups::ReadFile(fromQ(path), [&] {
            if (step) step();
            return true;
        });
    } catch (const vantaro::CatalogueError& e) {
        // Only catalogue errors are rewrapped with the path; other exceptions pass through
        // unchanged.
        throw std::runtime_error(fromQ(QStringLiteral("无法读取光盘数据文件，导航失败：\n%1\n%2").arg(path, QString::fromUtf8(e.what()))));
    }
    // The tree is walked only after the file has been read, so a failed read leaves no half-built
    // source.
    ReadTree(window->panelpi->tvpi, *source, [&](QTreeWidgetItem* item, TNavSource::Node& node) {
        node.icon = TNavMenuBuild::Image(0);
        source->folder.push_back(TCataloguePanel::NodeData(item));
    });
    return source;
}

std::shared_ptr<TNavSource> DataNavSource(TDocumentWindow* window, const TNavProgress& step) {
    if (!window || !window->Panelquorin) throw std::runtime_error("导航失败");
    TDataPanel* panel = window->Panelquorin;
    const QString path = window->DataFilePath;
    const std::string file = fromQ(path);
    if (!vantaro::FileExists(file) || !panel->DataFile || panel->DataFile->Unreadable())
        throw std::runtime_error(fromQ(QStringLiteral("个人数据文件已不存在或无法读取，导航失败：\n%1").arg(path)));
    // Every category is read from this one snapshot, so all records reflect the file at the same
    // moment.
    const std::shared_ptr<const vantaro::IniDocument> doc = panel->DataFile->Snapshot();
    auto source = std::make_shared<TDataNavSource>();
    ReadTree(panel->tvdata, *source, [&](QTreeWidgetItem* item, TNavSource::Node& node) {
        node.icon = item->icon(0);
        const vantaro::TQuorinTvData data = TDataPanel::TvData(item);
        std::vector<TNavItem> records;
        // A category without record keys still pushes an empty list, keeping items aligned with
        // nodes.
        if (vantaro::HasRecordKeys(data.CategoryType)) {
            const auto rows = vantaro::ReadRecords(*doc, data.CategoryId, data.CategoryType);
            records.reserve(rows.size());
            for (size_t r = 0; r < rows.size(); ++r) {
                auto record = RecordObject(data.CategoryType);
                record->CategoryId = data.CategoryId;
                // The row's position in the read result, so the third row gets 2.
                record->RecordIndex = static_cast<int>(r);
                record->CategoryType = data.CategoryType;
                record->SourceFile = file;
                record->Owner = window;
                records.push_back({toQ(vantaro::RecordItemCaption(rows[r].fields)),
                                   toQ(vantaro::RecordItemHint(data.CategoryType, rows[r].fields)),
                                   vantaro::CategoryMenuIcon(data.CategoryType, -1), std::move(record)});
            }
        }
        source->items.push_back(std::move(records));
        // Reported once per node, after its records are built.
        if (step) step();
    });
    return source;
}
