#include "gui/databook/oldimportrun.h"

#include "gui/common/documentwindow.h"
#include "gui/common/filechooser.h"
#include "gui/common/shellhost.h"
#include "gui/common/msgbox.h"
#include "core/common/paths.h"
#include "gui/common/qtext.h"
#include "gui/common/thisprogress.h"
#include "gui/databook/datapanel.h"
#include "core/databook/oldimport.h"


#include <algorithm>
#include <atomic>

namespace {

const QString kOldFilter = QStringLiteral("Pellory数据文件1.1.0.3(*.plb)");
const QString kJobCaption = QStringLiteral("导入Pellory1.1.0.3的部分数据呵呵");

bool g_replaceTree = false; // for the job under way; the job runs modally on this thread

TDataPanel* PanelOf(QWidget* w) {
    if (auto* panel = qobject_cast<TDataPanel*>(w)) return panel;
    if (auto* child = qobject_cast<TDocumentWindow*>(w)) return child->Panelquorin;
    return nullptr;
}

void ImportOldJob(TfrmThisProgress& dialog) {
    TDataPanel* panel = PanelOf(dialog.JobWindow);
    if (!panel || !panel->DataFile) return;
    // Read and checked whole before anything changes: a bad old file leaves the window's file as it was.
    const vantaro::TOldAddressBook book = vantaro::ReadOldAddressBook(fromQ(dialog.JobPath));
    std::atomic<bool> stop{false};
    const auto outcome = vantaro::ImportOldAddressBook(
        book, *panel->DataFile, g_replaceTree, panel->LastCategoryId, stop, [&](int done, int total) {
            if (done == 0) dialog.SetStepCount(total);
            else if (!dialog.Step()) stop = true;
        });
    panel->LastCategoryId = std::max(panel->LastCategoryId, outcome.lastCategoryId);
    // The tree is rebuilt from what was written and shows the last category placed.
    dialog.StopFlag = false;
    panel->LoadCategoryTree(dialog);
}

void RegisterImportJob() {
    static bool done = false;
    if (done) return;
    done = true;
    TfrmThisProgress::RegisterJob(TfrmThisProgress::kJobImportOld, ImportOldJob);
}

} // namespace

void ImportOldFile(TDocumentWindow* window, const QString& oldPath, bool replaceTree) {
    if (!window) return;
    RegisterImportJob();
    g_replaceTree = replaceTree;
    TfrmThisProgress::Run(TfrmThisProgress::kJobImportOld, kJobCaption, oldPath, window, window->window());
    g_replaceTree = false;
}

QString ImportedDataFilePath(const QString& oldPath) {
    const int slash = oldPath.lastIndexOf(QLatin1Char('/'));
    const int dot = oldPath.lastIndexOf(QLatin1Char('.'));
    return (dot > slash + 1 ? oldPath.left(dot) : oldPath) + QStringLiteral(".qdf");
}

QString OldAddressBookFilter() { return kOldFilter; }

void ImportOldQuorinFiles(const QStringList& oldPaths) {
    TShellHost* main = Shell();
    if (!main) return;
    for (const QString& old : oldPaths) {
        // A file that cannot be imported is named before any data file is made for it.
        try {
            vantaro::ReadOldAddressBook(fromQ(old));
        } catch (const std::exception& e) {
            MsgBox(toQ(e.what()), QStringLiteral("*_*"), 2);
            continue;
        }
        const QString target = ImportedDataFilePath(old);
        if (vantaro::FileExists(fromQ(target))) {
            const QString question = target + QStringLiteral(" 已经存在，要用导入的数据替换它吗？");
            if (MsgBox(question, QStringLiteral("^^"), 1) != kIdYes) continue;
            // A window showing the old contents would write them back.
            main->CloseDataWindow(target);
        }
        TDocumentWindow* window = main->CreateDocumentWindow(toQ(vantaro::NameAfterLastBackslash(fromQ(target))));
        window->DataFilePath = target;
        window->Panelquorin->NewDataFile();
        window->ShowDataPanel();
        window->Panelquorin->ShowRecordList();
        window->Kind = dkNewData;
        if (!window->Panelquorin->DataFile) continue; // the file could not be made; the user was told
        ImportOldFile(window, old, true);
    }
}

void import1103Click(TDataPanel* panel) {
    if (!panel || !panel->Owner()) return;
    TFileChooser dialog(panel->window());
    dialog.setNameFilter(kOldFilter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    ImportOldFile(panel->Owner(), dialog.selectedFiles().first(), false);
}
