// The two popup menus of the personal data panel, their enabling, and the category and
// check-mark commands.
#include "gui/databook/datapanel.h"

#include "gui/common/msgbox.h"
#include "gui/databook/datawidgets.h"
#include "gui/databook/oldimportrun.h"
#include "core/databook/reorganise.h"

#include <QMenu>
#include <QStackedWidget>

using namespace vantaro;

void TDataPanel::BuildMenus() {
    // Makes a named action and connects handler only when one is given.
    auto item = [this](QMenu* menu, const char* name, const QString& caption, void (TDataPanel::*handler)() = nullptr) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (handler) connect(a, &QAction::triggered, this, handler);
        return a;
    };
    // The submenu is owned by the panel. out receives it so the following items can be added to
    // it, and the returned action is the submenu's entry in menu.
    auto sub = [this](QMenu* menu, const char* name, const QString& caption, QMenu** out) {
        QMenu* m = new QMenu(caption, this);
        QAction* a = menu->addMenu(m);
        a->setObjectName(QString::fromLatin1(name));
        *out = m;
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(QString::fromLatin1(name)); };

    popmtvquorin = new QMenu(this);
    popmtvquorin->setObjectName("popmtvquorin");
    QMenu* m = popmtvquorin;
    QMenu* s = nullptr;
    quorinfileinfo = item(m, "quorinfileinfo", QStringLiteral("文件信息"));
    import1103 = item(m, "import1103", QStringLiteral("导入1103"));
    // This item's handler is a free function that takes the panel.
    connect(import1103, &QAction::triggered, this, [this] { ::import1103Click(this); });
    separator(m, "N1");
    webop = sub(m, "webop", QStringLiteral("网址操作"), &s);
    export2fav = item(s, "export2fav", QStringLiteral("导出到收藏夹"));
    export2bookmarks = item(s, "export2bookmarks", QStringLiteral("导出为书签文件(HTML)..."));
    N6 = sub(m, "N6", QStringLiteral("个人通讯信息"), &s);
    gerenInfo2word = item(s, "gerenInfo2word", QStringLiteral("导出到WORD"));
    // Hidden items still exist, and the popup handlers keep setting whether they are enabled.
    gerenInfo2word->setVisible(false);
    gerenInfo2excel = item(s, "gerenInfo2excel", QStringLiteral("导出到EXCEL"));
    separator(m, "N3");
    N5 = sub(m, "N5", QStringLiteral("新建"), &s);
    tvnewweb = item(s, "tvnewweb", QStringLiteral("网址"), &TDataPanel::tvnewwebClick);
    tvnewaddr = item(s, "tvnewaddr", QStringLiteral("地址簿"), &TDataPanel::tvnewaddrClick);
    tvnewsoftware = item(s, "tvnewsoftware", QStringLiteral("软件发布信息"), &TDataPanel::tvnewsoftwareClick);
    tvnewsoftware->setVisible(false);
    tvnewCDKEY = item(s, "tvnewCDKEY", QStringLiteral("CDKEY"), &TDataPanel::tvnewCDKEYClick);
    separator(m, "N4");
    tvdel = item(m, "tvdel", QStringLiteral("删除"), &TDataPanel::tvdelClick);
    tvedt = item(m, "tvedt", QStringLiteral("编辑"), &TDataPanel::tvedtClick);
    separator(m, "N9");
    Navigate2menu = item(m, "Navigate2menu", QStringLiteral("导航"));

    popmlvquorin = new QMenu(this);
    popmlvquorin->setObjectName("popmlvquorin");
    m = popmlvquorin;
    browsealldata = item(m, "browsealldata", QStringLiteral("群体浏览"));
    separator(m, "N16");
    N17 = sub(m, "N17", QStringLiteral("软件发布"), &s);
    N17->setVisible(false);
    softwaresingleproduce = item(s, "softwaresingleproduce", QStringLiteral("个别生成"));
    N18 = sub(m, "N18", QStringLiteral("网址"), &s);
    SetIeFirstWeb = item(s, "SetIeFirstWeb", QStringLiteral("设置首页"));
    // Separators added straight to a submenu get no object name, unlike those made by separator().
    s->addSeparator();
    BrowerInfo = item(s, "BrowerInfo", QStringLiteral("您自己选择的浏览器"));
    BrowerInfo->setEnabled(false);
    MSIE1 = item(s, "MSIE1", QStringLiteral("恢复MS的IE浏览器"));
    SetYourBrowser = item(s, "SetYourBrowser", QStringLiteral("设置您想要的浏览器"));
    s->addSeparator();
    send2fav = item(s, "send2fav", QStringLiteral("发送到收藏夹"));
    send2fav->setVisible(false);
    s->addSeparator()->setVisible(false);
    BrowseInOneBrowser = item(s, "BrowseInOneBrowser", QStringLiteral("同一个中浏览"));
    BrowseInManyBrowsers = item(s, "BrowseInManyBrowsers", QStringLiteral("打开浏览器的不同窗口"));
    N22 = sub(m, "N22", QStringLiteral("序列号"), &s);
    cdkeysingleproduce = item(s, "cdkeysingleproduce", QStringLiteral("个别生成"));
    separator(m, "N7");
    lvSelall = item(m, "lvSelall", QStringLiteral("全选"), &TDataPanel::lvSelallClick);
    lvSelNone = item(m, "lvSelNone", QStringLiteral("全不选"), &TDataPanel::lvSelNoneClick);
    lvselReverse = item(m, "lvselReverse", QStringLiteral("反选"), &TDataPanel::lvselReverseClick);
    separator(m, "N10");
    lvDelSel = item(m, "lvDelSel", QStringLiteral("删除所选"), &TDataPanel::lvDelSelClick);
    lvDelNotSel = item(m, "lvDelNotSel", QStringLiteral("删除未选"), &TDataPanel::lvDelNotSelClick);
    separator(m, "N13");
    lvAdd = item(m, "lvAdd", QStringLiteral("添加"), &TDataPanel::lvAddClick);
    lvEdt = item(m, "lvEdt", QStringLiteral("修改"), &TDataPanel::lvEdtClick);
}

// ---------------------------------------------------------------------------------------------
// Menus

void TDataPanel::popmtvquorinPopup() {
    // e means the tree is empty. Then each New item is enabled, so a first category of any type
    // can be made at the top.
    const bool e = tvdata->topLevelItemCount() == 0;
    QTreeWidgetItem* node = tvdata->currentItem();
    const bool s = node != nullptr;
    // t is read even with no current item, but every use of t is guarded by s.
    const int t = TvData(node).CategoryType;
    // With categories present, only the current category's type can be created. NewCategory hangs
    // the new node under the current item, so parent and child share a type.
    tvnewweb->setEnabled(e || (s && t == kTypeWeb));
    tvnewaddr->setEnabled(e || (s && t == kTypeContact));
    tvnewsoftware->setEnabled(e || (s && t == kTypeRelease));
    tvnewCDKEY->setEnabled(e || (s && t == kTypeCdKey));
    export2fav->setEnabled(!e && s && t == kTypeWeb);
    export2bookmarks->setEnabled(!e && s && t == kTypeWeb);
    // With an empty tree, these three items keep whatever enabled state they had before.
    if (!e) {
        gerenInfo2word->setEnabled(s && t == kTypeContact);
        gerenInfo2excel->setEnabled(s && t == kTypeContact);
        Navigate2menu->setEnabled(s);
    }
    tvdel->setEnabled(!e && s);
    tvedt->setEnabled(!e && s);
    quorinfileinfo->setEnabled(true);
    import1103->setEnabled(true);
    // While the file is gone, every command that would write is disabled. File info and the
    // exports keep the state set above.
    if (DataFileGone())
        for (QAction* a : {tvnewweb, tvnewaddr, tvnewsoftware, tvnewCDKEY, tvdel, tvedt, import1103}) a->setEnabled(false);
}

void TDataPanel::popmlvquorinPopup() {
    QTreeWidgetItem* node = tvdata->currentItem();
    const bool s = node != nullptr;
    const int t = TvData(node).CategoryType;
    // b means a category is shown and its list has rows, and l means some rows are selected. The
    // type-specific commands need both plus the matching type.
    const bool b = s && lvdata->RowCount() > 0;
    const bool l = lvdata->HasSelectedRows();
    browsealldata->setEnabled(b);
    softwaresingleproduce->setEnabled(b && t == kTypeRelease && l);
    for (QAction* a : {send2fav, BrowseInOneBrowser, BrowseInManyBrowsers, SetIeFirstWeb})
        a->setEnabled(b && t == kTypeWeb && l);
    SetYourBrowser->setEnabled(b && t == kTypeWeb);
    MSIE1->setEnabled(b && t == kTypeWeb);
    cdkeysingleproduce->setEnabled(b && t == kTypeCdKey && l);
    for (QAction* a : {lvSelall, lvSelNone, lvselReverse, lvDelSel, lvDelNotSel, lvEdt}) a->setEnabled(b && l);
    // Adding needs a shown category whose list has columns.
    lvAdd->setEnabled(s && lvdata->ColumnCount() > 0);
    // While the file is gone, the commands that change records are disabled.
    if (DataFileGone())
        for (QAction* a : {lvDelSel, lvDelNotSel, lvAdd, lvEdt}) a->setEnabled(false);
}

// ---------------------------------------------------------------------------------------------
// Category commands

void TDataPanel::NewCategory(int type) {
    // A refused change does not advance the id counter.
    if (!DataFile || RefuseTreeChange()) return;
    // Ids only grow: each new category takes the next value of LastCategoryId.
    ++LastCategoryId;
    QTreeWidgetItem* parent = tvdata->currentItem();
    QTreeWidgetItem* node = MakeNode({type, LastCategoryId, "新建节点", 0});
    {
        // Blocked so that inserting the node raises no selection change before the node is
        // complete.
        const QSignalBlocker block(tvdata);
        if (parent) {
            parent->addChild(node);
            parent->setExpanded(true);
        } else {
            tvdata->addTopLevelItem(node);
        }
    }
    // Not blocked, so the selection change shows the new category.
    tvdata->setCurrentItem(node); // shows its empty list
    // Starts an in-place rename. The table is written now with the default name and again when the
    // edit ends in tvdataEdited.
    tvdata->editItem(node, 0);
    WriteCategoryTable();
}

void TDataPanel::tvnewwebClick() { NewCategory(kTypeWeb); }
void TDataPanel::tvnewaddrClick() { NewCategory(kTypeContact); }
void TDataPanel::tvnewsoftwareClick() { NewCategory(kTypeRelease); }
void TDataPanel::tvnewCDKEYClick() { NewCategory(kTypeCdKey); }

void TDataPanel::tvedtClick() {
    if (QTreeWidgetItem* node = tvdata->currentItem()) tvdata->editItem(node, 0);
}

void TDataPanel::tvdataEdited(QTreeWidgetItem* node) {
    if (!node || !DataFile) return;
    // When the table must not be rewritten, the rename is undone by reloading what the file holds.
    if (RefuseTreeChange()) {
        ReloadFromFile();
        return;
    }
    // An empty name is replaced by the default one. Setting it under the blocker raises no tree
    // signals.
    if (node->text(0).isEmpty()) {
        const QSignalBlocker block(tvdata);
        node->setText(0, QStringLiteral("新建节点"));
    }
    WriteCategoryTable();
}

void TDataPanel::tvdelClick() {
    QTreeWidgetItem* node = tvdata->currentItem();
    if (!node || !DataFile) return;
    // Nothing happens unless the user answers yes.
    if (MsgBox(QStringLiteral("确实要删除该数据吗？"), QStringLiteral("呵呵"), 1) != kIdYes) return;
    if (RefuseTreeChange()) return;
    std::vector<QTreeWidgetItem*> items;
    CategoryList tree = FlattenTree(&items);
    const size_t sel = static_cast<size_t>(std::find(items.begin(), items.end(), node) - items.begin());
    std::vector<std::string> sections;
    // The sections are picked before RemoveSubtree, because their indices refer to the tree as it
    // was. Each section is named by the category id in decimal, so id 7 gives section "7".
    for (size_t i : SectionsErasedOnDelete(tree, sel)) sections.push_back(std::to_string(tree[i].id));
    RemoveSubtree(tree, sel);
    const bool ok = TryWrite([&] {
        // Erasing the sections and rewriting the table happen in one Update. The widget node is
        // deleted only after both have been written.
        DataFile->Update([&](IniDocument& d) {
            for (const auto& s : sections) d.EraseSection(s);
            vantaro::WriteCategoryTable(d, tree);
        });
    });
    if (!ok) return;
    delete node; // the tree selects another node, which is shown
    if (!tvdata->currentItem()) {
        // No category is left to show; an open editor would have nowhere to write its OK.
        CloseEditor();
        lvdata->Clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Check marks and row deletion

void TDataPanel::lvSelallClick() { lvdata->CheckAll(); }
void TDataPanel::lvSelNoneClick() { lvdata->UncheckAll(); }
void TDataPanel::lvselReverseClick() { lvdata->InvertChecks(); }

void TDataPanel::lvDelSelClick() {
    // Deletes by check mark, not by selection, then rewrites the shown category.
    lvdata->DeleteCheckedRows();
    WriteShownCategory();
}

void TDataPanel::lvDelNotSelClick() {
    lvdata->DeleteUncheckedRows();
    WriteShownCategory();
}
