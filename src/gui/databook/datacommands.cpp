/*
 * Carries out the data panel's web, report and export menu commands. The constructor registers the
 * two export jobs once per process and connects each menu action to its handler. The favourites
 * and workbook exports run as jobs of the progress dialog, through the lambdas registered here,
 * while the bookmarks export runs directly on the user-interface thread. File names come from
 * ChooseFile, which uses a chooser set through SetFileChooser when there is one and a file dialog
 * otherwise.
 */
#include "gui/databook/datacommands.h"

#include "gui/common/dirthreads.h"
#include "gui/common/documentwindow.h"
#include "gui/common/filechooser.h"
#include "gui/common/msgbox.h"
#include "gui/common/qtext.h"
#include "gui/common/thisprogress.h"
#include "gui/common/uihelpers.h"
#include "core/common/paths.h"
#include "gui/databook/datapanel.h"
#include "gui/databook/datawidgets.h"
#include "core/databook/exports.h"
#include "core/databook/reports.h"
#include "core/databook/weblauncher.h"
#include "core/platform/specialfolders.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QTreeWidgetItem>

#include <stdexcept>

using namespace vantaro;

namespace {

// A function-local static exists from its first use, whatever order statics are initialised in; an
// empty function means no chooser is set.
TDataCommands::FileChooser& Chooser() {
    static TDataCommands::FileChooser chooser;
    return chooser;
}

// Kind 0 opens the browser dialog. Kind 1 saves with the workbook filter, kind 3 saves with the
// bookmarks filter, and kind 2 opens with the document filter; any other kind saves with the
// document filter. A cancelled dialog gives an empty string.
QString ChooseFile(QWidget* parent, int kind) {
    if (Chooser()) return Chooser()(parent, kind);
    if (kind == 0) return ChooseBrowserProgram(parent);
    TFileChooser dialog(parent);
    dialog.setAcceptMode(kind == 2 ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(kind == 1   ? QStringLiteral("excel文件(*.xlsx *.xls)")
                         : kind == 3 ? QStringLiteral("书签文件(*.html *.htm)")
                                     : QStringLiteral("Word文件(*.doc)"));
    if (kind == 3) dialog.setWindowTitle(QStringLiteral("导出为书签文件(HTML)"));
    dialog.selectFile(QString());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

// A job's window may be the panel itself or the document window that holds it; anything else gives
// null.
TDataPanel* PanelOf(QWidget* w) {
    if (auto* panel = qobject_cast<TDataPanel*>(w)) return panel;
    if (auto* child = qobject_cast<TDocumentWindow*>(w)) return child->Panelquorin;
    return nullptr;
}

// The selected category of the job's window; the job fails when there is none.
std::pair<TDataPanel*, int> JobCategory(TfrmThisProgress& dialog) {
    TDataPanel* panel = PanelOf(dialog.JobWindow);
    QTreeWidgetItem* node = panel ? panel->tvdata->currentItem() : nullptr;
    if (!panel || !panel->DataFile || !node) throw std::runtime_error("没有选择要导出的类别");
    return {panel, TDataPanel::TvData(node).CategoryId};
}

// "导出完毕!", followed by what was written otherwise than the file holds it.
QString DoneText(const ExportResult& r) {
    QString text = QStringLiteral("导出完毕!");
    // A blank line separates the success line from the warnings; with no warnings, the text is the
    // success line alone.
    if (!r.warnings.empty()) text += QStringLiteral("\n");
    for (const std::string& w : r.warnings) text += QStringLiteral("\n") + toQ(w);
    return text;
}

// Adapts the exporters' progress interface to the dialog: the maximum becomes the step count, and
// Step passes the dialog's own Step result back unchanged.
class TDialogProgress : public ExportProgress {
public:
    explicit TDialogProgress(TfrmThisProgress& dialog) : dialog_(dialog) {}
    void SetMaximum(int maximum) override { dialog_.SetStepCount(maximum); }
    bool Step() override { return dialog_.Step(); }

private:
    TfrmThisProgress& dialog_;
};

// The static flag makes registration happen once per process, although every panel's command
// object calls this from its constructor. Each job finds its category through JobCategory and
// reports failure by throwing std::runtime_error with the exporter's message.
void RegisterExportJobs() {
    static bool done = false;
    if (done) return;
    done = true;
    TfrmThisProgress::RegisterJob(TfrmThisProgress::kJobExportFav, [](TfrmThisProgress& dialog) {
        auto [panel, id] = JobCategory(dialog);
        std::string error;
        const std::string folder = FavoritesFolder(&error);
        // An empty folder path means the lookup failed; its error text becomes the job's error.
        if (folder.empty()) throw std::runtime_error(error);
        TDialogProgress progress(dialog);
        const ExportResult r = ExportFavourites(*panel->DataFile, id, folder, &progress);
        if (!r.ok) throw std::runtime_error(r.error);
    });
    TfrmThisProgress::RegisterJob(TfrmThisProgress::kJobExportExcel, [](TfrmThisProgress& dialog) {
        auto [panel, id] = JobCategory(dialog);
        const std::string path = fromQ(dialog.JobPath);
        TDialogProgress progress(dialog);
        const ExportResult r = ExportContactsWorkbook(*panel->DataFile, id, path, &progress);
        if (!r.ok) throw std::runtime_error(r.error);
        // When BuildMsgBox gives no box, the message is skipped, but the workbook is still opened
        // afterwards.
        if (auto box = BuildMsgBox(DoneText(r), QStringLiteral("提示"), 0, panel->window())) {
            box->setIcon(QMessageBox::Warning);
            box->exec();
        }
        OpenInExcel(path);
    });
    // Job 10 (Word) has nothing to write: the runner runs no job for it.
}

} // namespace

// Uses Qt's own dialog rather than the platform one. Its filter lists folders and executable files
// without the . and .. entries, and ExistingFile accepts only a file that is there.
QString ChooseBrowserProgram(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("BrowserDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("您要的浏览器主程序文件(*)"));
    dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
    dialog.selectFile(QString());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

void TDataCommands::SetFileChooser(FileChooser chooser) { Chooser() = std::move(chooser); }

// Parented to the panel, so it is deleted with it. The web submenu's aboutToShow refreshes the
// default-browser caption each time that menu opens.
TDataCommands::TDataCommands(TDataPanel* panel) : QObject(panel), panel_(panel) {
    setObjectName(QStringLiteral("DataCommands"));
    RegisterExportJobs();
    auto on = [this](QAction* a, void (TDataCommands::*handler)()) { connect(a, &QAction::triggered, this, handler); };
    if (QMenu* web = panel->N18->menu()) connect(web, &QMenu::aboutToShow, this, &TDataCommands::N18Popup);
    on(panel->SetIeFirstWeb, &TDataCommands::SetIeFirstWebClick);
    on(panel->MSIE1, &TDataCommands::MSIE1Click);
    on(panel->SetYourBrowser, &TDataCommands::SetYourBrowserClick);
    on(panel->BrowseInOneBrowser, &TDataCommands::BrowseInOneBrowserClick);
    on(panel->BrowseInManyBrowsers, &TDataCommands::BrowseInManyBrowsersClick);
    on(panel->browsealldata, &TDataCommands::browsealldataClick);
    on(panel->cdkeysingleproduce, &TDataCommands::cdkeysingleproduceClick);
    on(panel->export2fav, &TDataCommands::export2favClick);
    on(panel->export2bookmarks, &TDataCommands::export2bookmarksClick);
    on(panel->gerenInfo2excel, &TDataCommands::gerenInfo2excelClick);
    on(panel->gerenInfo2word, &TDataCommands::gerenInfo2wordClick);
}

QString TDataCommands::SelectedAddress() const {
    const std::vector<int> rows = panel_->lvdata->SelectedRows();
    if (rows.empty()) return {};
    return panel_->lvdata->SubItem(rows.front(), 0);
}

void TDataCommands::N18Popup() {
    panel_->BrowerInfo->setText(QStringLiteral("您选择的默认浏览器是： ") + toQ(WebLauncher().GetDefaultBrowser()));
}

void TDataCommands::SetIeFirstWebClick() {
    if (panel_->lvdata->SelectedRows().empty()) return;
    WebLauncher().SetIeStartPage(fromQ(SelectedAddress()));
}

void TDataCommands::MSIE1Click() { WebLauncher().RestoreIeBrowser(); }

void TDataCommands::SetYourBrowserClick() {
    const QString chosen = ChooseFile(panel_, 0);
    if (chosen.isEmpty()) return;
    std::string error;
    if (!WebLauncher().SetDefaultBrowser(fromQ(chosen), &error)) MsgBox(toQ(error), QStringLiteral("*_*"), 2);
}

// NewWindow is a field of the shared launcher set before each browse, so the two menu items differ
// only in that flag, and the value stays set afterwards.
void TDataCommands::Browse(bool newWindow) {
    if (panel_->lvdata->SelectedRows().empty()) return;
    WebLauncher().NewWindow = newWindow;
    WebLauncher().BrowseWeb(fromQ(SelectedAddress()));
}

void TDataCommands::BrowseInOneBrowserClick() { Browse(false); }
void TDataCommands::BrowseInManyBrowsersClick() { Browse(true); }

// The report file is opened only when the save succeeded; a failed save shows the launcher's error
// instead.
void TDataCommands::Report(const QString& name, const std::string& text) {
    TMixedProcedure& w = WebLauncher();
    w.SetReportFile(fromQ(name));
    std::string error;
    if (!w.SaveReport(text, &error)) {
        MsgBox(toQ(error), QStringLiteral("*_*"), 2);
        return;
    }
    w.OpenReport();
}

void TDataCommands::browsealldataClick() {
    if (!panel_->DataFile) return;
    // The report covers the category and type the list currently shows, while its name comes from
    // the tree's current node, blank when there is none.
    const std::string text = CategoryReportText(*panel_->DataFile->Snapshot(), panel_->ShownCategoryId, panel_->ShownType);
    QTreeWidgetItem* node = panel_->tvdata->currentItem();
    Report(node ? node->text(0) : QString(), text);
}

void TDataCommands::cdkeysingleproduceClick() {
    const std::vector<int> rows = panel_->lvdata->SelectedRows();
    if (rows.empty() || !panel_->DataFile) return;
    const int row = rows.front();
    // Only a row that holds a key record produces a key report.
    if (!panel_->lvdata->RecordAs<TQuorinLvData_SoftKeyType>(row)) return;
    // The fields as the row shows them: after a sort, a rewrite or with gaps in the file's
    // numbering, the row's index is no longer where its record stands in the file.
    std::vector<std::string> fields{fromQ(panel_->lvdata->Caption(row))};
    // The caption plus sub-items 0 to 3 make five fields, in the order CdKeyReportText receives
    // them.
    for (int k = 0; k < 4; ++k) fields.push_back(fromQ(panel_->lvdata->SubItem(row, k)));
    Report(panel_->lvdata->Caption(row), CdKeyReportText(fields));
}

void TDataCommands::export2favClick() {
    if (!panel_->tvdata->currentItem()) return;
    // The walk only counts: the user's favourites are never deleted before the export.
    new TSubDirAndSubOperationThread(panel_->Owner() ? static_cast<QWidget*>(panel_->Owner()) : panel_,
                                     SpecialFolderPath(6, false), {}, kDirCount, true, true, false);
}

// The target is returned as it is when it equals the chosen name, because the dialog has already
// confirmed that name, or when no file exists there. Otherwise the user is asked, and any answer
// but yes gives an empty string.
QString TDataCommands::ConfirmedTarget(const QString& chosen, const std::string& path) {
    const QString target = toQ(path);
    if (target != chosen && FileExists(path) &&
        MsgBox(QStringLiteral("“%1”已经存在，要替换它吗？").arg(ShownText(target)), QStringLiteral("提示"), 1) != kIdYes)
        return {};
    return target;
}

// The category is read from the tree's current node before the dialog opens. The export writes to
// the confirmed target, not to the raw choice.
void TDataCommands::export2bookmarksClick() {
    QTreeWidgetItem* node = panel_->tvdata->currentItem();
    if (!node || !panel_->DataFile) return;
    const int id = TDataPanel::TvData(node).CategoryId;
    const QString chosen = ChooseFile(panel_, 3);
    if (chosen.isEmpty()) return;
    const QString target = ConfirmedTarget(chosen, BookmarksPath(fromQ(chosen)));
    if (target.isEmpty()) return;
    SetScreenCursor(kCursorHourglass);
    const ExportResult r = ExportBookmarks(*panel_->DataFile, id, fromQ(target));
    // The cursor is restored before either message box, on both the failure path and the success
    // path.
    SetScreenCursor(kCursorDefault);
    if (!r.ok) {
        MsgBox(toQ(r.error), QStringLiteral("*_*"), 2);
        return;
    }
    MsgBox(DoneText(r), QStringLiteral("提示"), 0);
}

void TDataCommands::gerenInfo2excelClick() {
    const QString chosen = ChooseFile(panel_, 1);
    if (chosen.isEmpty()) return;
    const QString target = ConfirmedTarget(chosen, WorkbookPath(fromQ(chosen)));
    if (target.isEmpty()) return;
    // Only the path is settled here; the registered workbook job reads the category from the
    // panel's tree when it runs.
    TfrmThisProgress::Run(TfrmThisProgress::kJobExportExcel, QStringLiteral("导出到Excel"), target, panel_,
                          panel_->window());
}

void TDataCommands::gerenInfo2wordClick() {
    const QString chosen = ChooseFile(panel_, 2);
    if (chosen.isEmpty()) return;
    TfrmThisProgress::Run(TfrmThisProgress::kJobExportWord, QStringLiteral("导出到Word"), chosen, panel_,
                          panel_->window());
}
