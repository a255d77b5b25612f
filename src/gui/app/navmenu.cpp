// The navigation menu of the main window: the document submenus, the navigate commands of the
// document windows with their two progress jobs, the clicks on record items and the sprite.
#include "gui/app/cdchild.h"
#include "gui/app/cdmain.h"
#include "gui/app/navmenubuild.h"
#include "gui/app/navmenusources.h"
#include "gui/app/vidariz.h"
#include "core/common/fileattr.h"
#include "gui/common/msgbox.h"
#include "gui/common/qtext.h"
#include "gui/common/thisprogress.h"
#include "core/databook/quorindata.h"
#include "core/databook/quorinini.h"
#include "core/databook/weblauncher.h"
#include "core/platform/launcher.h"

#include <QAction>
#include <QMenu>

namespace {

// Only actions that carry a submenu can match, and their data must hold the window's address as
// set by NewDocumentMenu.
bool IsTagged(const QAction* a, const TDocumentWindow* window) {
    return a->menu() && a->data().value<quintptr>() == reinterpret_cast<quintptr>(window);
}

// The title is the file's name part, the tooltip is the full path, and the action's data tags the
// submenu with the window so Ensure and Remove can find it.
QMenu* NewDocumentMenu(QMenu* parent, TDocumentWindow* window, const QString& path) {
    auto* menu = new QMenu(TNavMenuBuild::MenuText(toQ(vantaro::TErFileAttribute(fromQ(path), false).NamePart(true))), parent);
    TNavMenuBuild::KeepCascadeDirection(menu);
    menu->setIcon(TNavMenuBuild::Image(0));
    menu->setToolTipsVisible(true);
    menu->menuAction()->setData(QVariant::fromValue(reinterpret_cast<quintptr>(window)));
    menu->menuAction()->setToolTip(ShownText(path));
    return menu;
}

// The window a build job works for: the progress runner keeps it as a plain widget.
TDocumentWindow* JobDocument(TfrmThisProgress& dialog) { return qobject_cast<TDocumentWindow*>(dialog.JobWindow.data()); }

// What the last build job did: built, or why not (shown by the navigate command, not the runner).
struct TBuildOutcome {
    bool built = false;
    QString error;
};
// Shared by RunBuild and NavigateDocument. NavigateDocument clears it before each run and reads it
// after Run returns.
TBuildOutcome g_outcome;

// Runs inside the progress dialog. The navigation source is read first; if it throws, the message
// is stored and the submenu is left untouched. Otherwise the submenu is found or made, filled, and
// the outcome marked as built.
void RunBuild(TfrmThisProgress& dialog, bool catalogue) {
    TDocumentWindow* window = JobDocument(dialog);
    TfrmCdMain* main = MainForm();
    if (!window || !main) return;
    auto step = [&dialog] { dialog.ProcessEvents(); };
    // Everything is read before the submenu changes: a file that cannot be read leaves it as it was.
    std::shared_ptr<TNavSource> source;
    try {
        source = catalogue ? CatalogueNavSource(window, step) : DataNavSource(window, step);
    } catch (const std::exception& e) {
        g_outcome.error = QString::fromUtf8(e.what());
        return;
    }
    QMenu* menu = catalogue ? main->EnsureCatalogueMenu(window) : main->EnsureDataMenu(window);
    if (!menu) return;
    // One step per node plus one.
    dialog.SetStepCount(static_cast<int>(source->nodes.size()) + 1);
    TNavMenuBuild::Fill(menu, source, [](const TNavItem& item) {
        if (TfrmCdMain* m = MainForm()) m->NavItemClick(item);
    });
    // One Step per 256 nodes. For example, 600 nodes give steps at 0, 256 and 512: three in all.
    for (size_t i = 0; i < source->nodes.size(); i += 256) dialog.Step();
    g_outcome.built = true;
}

// The two jobs are registered once per process, on the first navigate.
void RegisterBuildJobs() {
    static bool done = false;
    if (done) return;
    done = true;
    TfrmThisProgress::RegisterJob(TfrmThisProgress::kJobCatalogueToMenu,
                                  [](TfrmThisProgress& dialog) { RunBuild(dialog, true); });
    TfrmThisProgress::RegisterJob(TfrmThisProgress::kJobDataToMenu,
                                  [](TfrmThisProgress& dialog) { RunBuild(dialog, false); });
}

} // namespace

// An existing tagged submenu is reused. A new one goes before cdpi's first action, so the newest
// document is listed first.
QMenu* TfrmCdMain::EnsureCatalogueMenu(TDocumentWindow* window) {
    if (!window) return nullptr;
    for (QAction* a : cdpi->actions())
        if (IsTagged(a, window)) return a->menu();
    QMenu* menu = NewDocumentMenu(cdpi, window, window->CataloguePath);
    const auto actions = cdpi->actions();
    cdpi->insertMenu(actions.isEmpty() ? nullptr : actions.first(), menu);
    return menu;
}

// cdpi is skipped while searching, since it is TBPopupMenu1's own catalogue submenu. Without
// erinsert2 in the menu there is nowhere to insert, and nullptr is returned.
QMenu* TfrmCdMain::EnsureDataMenu(TDocumentWindow* window) {
    if (!window) return nullptr;
    for (QAction* a : TBPopupMenu1->actions())
        if (a->menu() != cdpi && IsTagged(a, window)) return a->menu();
    if (!erinsert2 || !TBPopupMenu1->actions().contains(erinsert2)) return nullptr;
    QMenu* menu = NewDocumentMenu(TBPopupMenu1, window, window->DataFilePath);
    TBPopupMenu1->insertMenu(erinsert2, menu);
    return menu;
}

// Every submenu tagged with the window is removed. Deletion is deferred with deleteLater.
void TfrmCdMain::RemoveCatalogueMenu(TDocumentWindow* window) {
    for (QAction* a : cdpi->actions())
        if (IsTagged(a, window)) {
            cdpi->removeAction(a);
            a->menu()->deleteLater();
        }
}

void TfrmCdMain::RemoveDataMenu(TDocumentWindow* window) {
    for (QAction* a : TBPopupMenu1->actions())
        if (a->menu() != cdpi && IsTagged(a, window)) {
            TBPopupMenu1->removeAction(a);
            a->menu()->deleteLater();
        }
}

// Remembers whether a submenu already existed before the build, so that a failed build removes
// only a submenu it made itself.
void TfrmCdMain::NavigateDocument(TDocumentWindow* window, bool catalogue) {
    RegisterBuildJobs();
    QMenu* existing = nullptr;
    for (QAction* a : (catalogue ? cdpi : TBPopupMenu1)->actions())
        if (a->menu() != cdpi && IsTagged(a, window)) existing = a->menu();
    QMenu* menu = catalogue ? EnsureCatalogueMenu(window) : EnsureDataMenu(window);
    if (!menu) {
        MsgBox(QStringLiteral("导航失败"), QStringLiteral("呵呵无法完成导航"), 2);
        return;
    }
    g_outcome = {};
    if (catalogue)
        TfrmThisProgress::Run(TfrmThisProgress::kJobCatalogueToMenu, QStringLiteral("CD数据导航成菜单"), {}, window, this);
    else
        TfrmThisProgress::Run(TfrmThisProgress::kJobDataToMenu, QStringLiteral("导航成菜单"), {}, window, this);
    // The sprite window is shown only after a successful build.
    if (g_outcome.built) {
        ShowSprite();
        return;
    }
    // Nothing was built: a submenu made just now for this build goes again.
    if (!existing) {
        if (catalogue) RemoveCatalogueMenu(window);
        else RemoveDataMenu(window);
    }
    if (!g_outcome.error.isEmpty()) MsgBox(g_outcome.error, QStringLiteral("呵呵无法完成导航"), 2);
}

// An existing sprite window is brought forward. Otherwise one is made with TBPopupMenu1 as its
// argument.
void TfrmCdMain::ShowSprite() {
    if (SpriteWindow) {
        SpriteWindow->show();
        SpriteWindow->raise();
        SpriteWindow->activateWindow();
        return;
    }
    SpriteWindow = new TfrmVidariz(TBPopupMenu1);
    SpriteWindow->show();
}

// Items without a record are ignored. item.image chooses what a click does; any image number other
// than 17, 12 or 18 does nothing.
void TfrmCdMain::NavItemClick(const TNavItem& item) {
    if (!item.record) return;
    const vantaro::TQuorinLvData& r = *item.record;
    switch (item.image) {
    case 17: {
        // The address is read afresh: the file may have changed since the menu was built.
        vantaro::TQuorinIniFile file(r.SourceFile, 2);
        // The value is looked up in the section named by the category id, under key HAdrr, at the
        // record's index. An empty result is treated as gone.
        const std::string address = file.ReadIndexedString(std::to_string(r.CategoryId), "HAdrr", r.RecordIndex);
        if (address.empty()) {
            MsgBox(QStringLiteral("这个网址已经不在文件中了：\n%1").arg(item.caption), QStringLiteral("呵呵无法打开网址"), 2);
            return;
        }
        vantaro::TMixedProcedure& web = vantaro::WebLauncher();
        // NewWindow is set on the shared launcher before each browse, so it stays set for later
        // callers.
        web.NewWindow = true;
        web.BrowseWeb(address);
        return;
    }
    case 12:
    case 18: {
        // The item's own texts: what the menu showed when it was built.
        vantaro::TMixedProcedure& web = vantaro::WebLauncher();
        web.SetReportFile(fromQ(item.caption));
        std::string error;
        // On failure, the launcher's error text is shown and no report is opened.
        if (!web.SaveReport(fromQ(item.hint), &error)) {
            MsgBox(toQ(error), QStringLiteral("呵呵无法生成文本"), 2);
            return;
        }
        web.OpenReport();
        return;
    }
    default:
        return;
    }
}
