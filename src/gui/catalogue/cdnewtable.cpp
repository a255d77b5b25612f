/*
 * Builds and runs the modeless import dialog. The user picks a target, either a new catalogue file
 * named in Edit1 or the current catalogue window, then a source folder from the folder tree or
 * selected files from its list, then the options. BitBtn1Click packs these into a
 * TImportRun::Setup and starts the run. The run reports back through signals that ShowCounts,
 * SetProgressRange, Advance, ShowHashing and ImportFinished turn into labels and the progress bar.
 * target_ and run_ are QPointers, so a destroyed window or run reads as null. Stop is sent from
 * BitBtn2, on close and on destruction, and the dialog deletes itself when closed.
 */
#include "gui/catalogue/cdnewtable.h"

#include "gui/catalogue/cataloguepanel.h"
#include "core/catalogue/cataloguestore.h"
#include "gui/common/foldertree.h"
#include "gui/catalogue/importrun.h"
#include "core/catalogue/newcatalogue.h"
#include "gui/common/appstate.h"
#include "gui/common/documentwindow.h"
#include "core/common/encoding.h"
#include "gui/common/filechooser.h"
#include "core/common/folderentries.h"
#include "gui/common/formstyle.h"
#include "gui/common/msgbox.h"
#include "core/common/paths.h"
#include "gui/common/qtext.h"
#include "gui/common/shellhost.h"
#include "gui/common/uihelpers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <unistd.h>

namespace {

const char* const kFilter = "quorin批量光盘搜索保存文件(*.db)";
const char* const kTips = "友情提醒";

QString U(const char* text) { return QString::fromUtf8(text); }

// Divides by 1024*1024 and keeps one decimal: 1572864 bytes gives "1.5MB".
QString Megabytes(qint64 bytes) { return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + "MB"; }

// The extension choices offered in clbzhiding; FormShow ticks only the first four, and
// BitBtn1Click lowercases each ticked one again.
const char* const kExtensions[] = {".exe", ".dcu", ".ini", ".hpp", ".doc", ".xls", ".ppt",
                                   ".htm", ".html", ".xml", ".dll", ".rar", ".zip", ".ace"};

} // namespace

TfrmCdNewTable::TfrmCdNewTable(QWidget* parent) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("frmCdNewTable");
    setWindowTitle(U("导入"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setModal(false);

    auto* root = new QVBoxLayout(this);

    auto* targetBox = new QGroupBox(this);
    auto* targetLayout = new QGridLayout(targetBox);
    newone = new QRadioButton(U("导入到新建的窗口"), targetBox);
    newone->setObjectName("newone");
    currentone = new QRadioButton(U("导入到当前窗口"), targetBox);
    currentone->setObjectName("currentone");
    Edit1 = new QLineEdit(targetBox);
    Edit1->setObjectName("Edit1");
    Button1 = new QPushButton(U("..."), targetBox);
    Button1->setObjectName("Button1");
    chkfugai = new QCheckBox(U("覆盖已经存在的"), targetBox);
    chkfugai->setObjectName("chkfugai");
    chkclearyuan = new QCheckBox(U("导入前清空原有数据"), targetBox);
    chkclearyuan->setObjectName("chkclearyuan");
    targetLayout->addWidget(newone, 0, 0);
    targetLayout->addWidget(Edit1, 0, 1);
    targetLayout->addWidget(Button1, 0, 2);
    targetLayout->addWidget(chkfugai, 0, 3);
    targetLayout->addWidget(currentone, 1, 0);
    targetLayout->addWidget(chkclearyuan, 1, 1);
    root->addWidget(targetBox);

    auto* sourceBox = new QGroupBox(this);
    auto* sourceLayout = new QGridLayout(sourceBox);
    mulu = new QRadioButton(U("目录"), sourceBox);
    mulu->setObjectName("mulu");
    wenjian = new QRadioButton(U("文件"), sourceBox);
    wenjian->setObjectName("wenjian");
    includesubdir = new QCheckBox(U("包括子目录"), sourceBox);
    includesubdir->setObjectName("includesubdir");
    RzDirectoryTree1 = new TFolderTree(sourceBox);
    RzDirectoryTree1->setObjectName("RzDirectoryTree1");
    RzFileListBox1 = new QListWidget(sourceBox);
    RzFileListBox1->setObjectName("RzFileListBox1");
    RzFileListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    chkzhiding = new QCheckBox(U("只导入指定的扩展名"), sourceBox);
    chkzhiding->setObjectName("chkzhiding");
    clbzhiding = new QListWidget(sourceBox);
    clbzhiding->setObjectName("clbzhiding");
    chkhash = new QCheckBox(U("计算校验和"), sourceBox);
    chkhash->setObjectName("chkhash");
    chkhash->setToolTip(U("读出每个文件的内容，记下校验和，以后校验光盘时可以发现内容的损坏"));
    auto* modes = new QHBoxLayout;
    modes->addWidget(mulu);
    modes->addWidget(wenjian);
    modes->addWidget(includesubdir);
    modes->addWidget(chkhash);
    modes->addStretch();
    sourceLayout->addLayout(modes, 0, 0, 1, 3);
    sourceLayout->addWidget(RzDirectoryTree1, 1, 0);
    sourceLayout->addWidget(RzFileListBox1, 1, 1);
    auto* extLayout = new QVBoxLayout;
    extLayout->addWidget(chkzhiding);
    extLayout->addWidget(clbzhiding);
    sourceLayout->addLayout(extLayout, 1, 2);
    root->addWidget(sourceBox, 1);

    auto* infoLayout = new QGridLayout;
    infoLayout->addWidget(new QLabel(U("显示信息："), this), 0, 0);
    // A long path is cut in the middle: the dialog keeps its size and the stop button its place.
    showinfo = new TElidedLabel(this);
    showinfo->setObjectName("showinfo");
    infoLayout->addWidget(showinfo, 0, 1, 1, 3);
    showdircount = new QLabel(this);
    showdircount->setObjectName("showdircount");
    showfilecount = new QLabel(this);
    showfilecount->setObjectName("showfilecount");
    infoLayout->addWidget(showdircount, 1, 1);
    infoLayout->addWidget(showfilecount, 1, 2);
    progressLabel = new QLabel(U("进度："), this);
    pb1 = new QProgressBar(this);
    pb1->setObjectName("pb1");
    infoLayout->addWidget(progressLabel, 2, 0);
    infoLayout->addWidget(pb1, 2, 1, 1, 3);
    root->addLayout(infoLayout);

    auto* buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(U("导入"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton(U("停止"), this);
    BitBtn2->setObjectName("BitBtn2");
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    root->addLayout(buttons);

    sd1 = new TFileChooser(this);
    sd1->setObjectName("sd1");
    sd1->setAcceptMode(QFileDialog::AcceptSave); // asks before replacing a file
    sd1->setFileMode(QFileDialog::AnyFile);

    newone->setChecked(true);
    mulu->setChecked(true);
    chkfugai->setChecked(true);
    BitBtn2->setEnabled(false);
    resize(720, 520);

    connect(Button1, &QPushButton::clicked, this, &TfrmCdNewTable::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmCdNewTable::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmCdNewTable::BitBtn2Click);
    // A folder picked in the tree becomes currentFolder_, which is the folder the import starts
    // from, and the file list is refilled from it.
    connect(RzDirectoryTree1, &TFolderTree::folderChanged, this, [this](const QString& folder) {
        currentFolder_ = folder;
        ListFiles();
    });

    // HOME is used only when it is an absolute path; an unset or relative value falls back to the
    // root folder.
    const QByteArray home = qgetenv("HOME");
    SelectFolder(home.startsWith('/') ? PathFromBytes(home) : QStringLiteral("/"));
}

TfrmCdNewTable::~TfrmCdNewTable() {
    // Closing stops the workers; they finish on their own and never reach this dialog again.
    if (run_) run_->Stop();
}

// True only while a run object exists and reports running; once the run is destroyed run_ reads
// null and this is false.
bool TfrmCdNewTable::Importing() const { return run_ && run_->Running(); }

void TfrmCdNewTable::SetCurrentOneEnabled(bool enabled) {
    currentone->setEnabled(enabled);
    // A disabled choice that stays chosen would leave "导入" doing nothing.
    if (!enabled && currentone->isChecked()) newone->setChecked(true);
}

void TfrmCdNewTable::SelectFolder(const QString& folder) {
    currentFolder_ = folder;
    RzDirectoryTree1->SelectFolder(folder);
    ListFiles();
}

// Lists the current folder's non-folder entries with links followed; each item shows decoded text
// while its UserRole keeps the raw name that BitBtn1Click passes on as a file name.
void TfrmCdNewTable::ListFiles() {
    RzFileListBox1->clear();
    std::vector<vantaro::FolderEntry> entries;
    vantaro::ReadFolderEntries(fromQ(currentFolder_), vantaro::LinkRule::Follow, entries);
    for (const auto& e : entries) {
        if (e.kind == vantaro::EntryKind::Folder) continue;
        // The name is shown decoded; the import takes its bytes.
        auto* item = new QListWidgetItem(ShownText(e.name), RzFileListBox1);
        item->setData(Qt::UserRole, toQ(e.name));
    }
}

void TfrmCdNewTable::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show requested by the program resets the form; a spontaneous show coming from the
    // window system keeps the inputs and the progress as they are.
    if (!event->spontaneous()) FormShow();
}

// Resets the inputs for a new import but keeps the two buttons in step with a run that may still
// be going.
void TfrmCdNewTable::FormShow() {
    StyleForm(this);
    ClearFormInputs(this);
    BitBtn1->setEnabled(!Importing());
    BitBtn2->setEnabled(Importing());
    // A bare name without '/' is later joined to the program folder with ".db" added by
    // PrepareNewTarget.
    Edit1->setText(U("a"));
    progressLabel->setText(U("进度："));
    showinfo->SetFullText(QString());
    showdircount->clear();
    showfilecount->clear();
    TShellHost* main = Shell();
    // Importing into the current window needs at least one document window to exist.
    SetCurrentOneEnabled(main && main->HasDocumentWindows());
    clbzhiding->clear();
    for (size_t i = 0; i < std::size(kExtensions); ++i) {
        auto* item = new QListWidgetItem(U(kExtensions[i]), clbzhiding);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(i < 4 ? Qt::Checked : Qt::Unchecked);
    }
    ListFiles(); // the form's styling empties the lists
}

void TfrmCdNewTable::Button1Click() {
    sd1->setWindowTitle(windowTitle()); // its button reads only "..."
    sd1->selectFile(QString());
    sd1->setNameFilter(U(kFilter));
    // Cancelling, or accepting with nothing chosen, leaves Edit1 unchanged.
    if (sd1->exec() != QDialog::Accepted || sd1->selectedFiles().isEmpty()) return;
    Edit1->setText(toQ(vantaro::TrimControl(vantaro::AddDefaultExtension(fromQ(sd1->selectedFiles().first()), ".db"))));
}

void TfrmCdNewTable::BitBtn2Click() {
    if (run_) run_->Stop();
}

// Validates Edit1 as the new catalogue's name, then creates and shows a catalogue document window
// for it and stores it in target_. A false result means nothing was started; the user is told why
// except when the name is empty or there is no shell host.
bool TfrmCdNewTable::PrepareNewTarget() {
    std::string name = vantaro::TrimControl(fromQ(Edit1->text()));
    if (name.empty()) return false;
    auto slash = name.rfind('/');
    if (slash == std::string::npos) {
        std::string error;
        std::string folder = vantaro::ProgramFolder(true, &error);
        if (folder.empty()) {
            MsgBox(toQ(error), U(kTips), 2);
            return false;
        }
        // Edit1's text is re-read and joined to the program folder, and the full path is written
        // back so the user sees where the file will go.
        name = vantaro::TrimControl(folder + vantaro::AddDefaultExtension(fromQ(Edit1->text()), ".db"));
        Edit1->setText(toQ(name));
    } else if (!vantaro::FolderExists(slash == 0 ? "/" : name.substr(0, slash))) {
        MsgBox(U("保存文件的目录不存在，请重新选择文件名"), U(kTips), 0);
        return false;
    } else if (slash + 1 == name.size()) {
        // A folder alone names no file; it would become a hidden ".db" inside it.
        MsgBox(U("没有填写保存的文件名，请重新选择文件名"), U(kTips), 0);
        return false;
    }
    // The file that holds the catalogue is the one checked, replaced and shown.
    const std::string file = vantaro::CatalogueFileFor(name);
    TShellHost* main = Shell();
    // An existing file's catalogue window is closed even when chkfugai is off and the function
    // then returns false.
    if (::access(file.c_str(), F_OK) == 0) {
        if (main) main->CloseCatalogueWindow(toQ(file));
        if (!chkfugai->isChecked()) {
            MsgBox(U("文件已经存在,请直接打开导入就可以了"), U(kTips), 0);
            return false;
        }
    }
    // The old file is replaced only when the import has succeeded (TImportThread).
    try {
        // CheckTarget reports a problem by throwing CatalogueError, whose text is shown to the
        // user.
        vantaro::TNewCatalogueFile::CheckTarget(file, chkfugai->isChecked());
    } catch (const vantaro::CatalogueError& e) {
        MsgBox(QString::fromUtf8(e.what()), toQ(vantaro::ApplicationTitle()), 2);
        return false;
    }
    if (!main) return false;
    // The window is titled with the file's name part, and LastAssocInd starts at -1 because no row
    // of the new catalogue is known yet.
    TDocumentWindow* w = main->CreateDocumentWindow(toQ(vantaro::NameAfterLastBackslash(file)));
    w->CataloguePath = toQ(file);
    w->Kind = dkCatalogue;
    w->panelpi->LastAssocInd = -1;
    w->ShowCataloguePanel();
    target_ = w;
    return true;
}

// Accepts the current document window only when its Kind is dkCatalogue; a batch-search result or
// any other kind is refused with a message, and having no window returns false without one.
bool TfrmCdNewTable::ChooseCurrentTarget() {
    TShellHost* main = Shell();
    TDocumentWindow* w = main ? main->CurrentDocumentWindow() : nullptr;
    if (!w) return false;
    if (w->Kind == dkCatalogueSearch) {
        MsgBox(U("当前是光盘批量搜索结果，不可以接受导入数据，抱歉"), U("呵呵"), 2);
        return false;
    }
    if (w->Kind != dkCatalogue) {
        MsgBox(U("当前是个人数据窗口，不可以接受导入数据，抱歉"), U("呵呵"), 2);
        return false;
    }
    target_ = w;
    return true;
}

// Ignored while a run is going. Otherwise the chosen target is prepared first, and the form's
// state is read into a Setup that the run takes over by move.
void TfrmCdNewTable::BitBtn1Click() {
    if (Importing()) return;
    if (newone->isChecked() ? !PrepareNewTarget() : !ChooseCurrentTarget()) return;

    TImportRun::Setup setup;
    setup.target = target_;
    setup.cataloguePath = target_->CataloguePath;
    setup.options.startFolder = fromQ(currentFolder_);
    setup.options.includeSubfolders = includesubdir->isChecked();
    setup.options.filterExtensions = chkzhiding->isChecked();
    // Ticked extensions are collected even when chkzhiding is off; filterExtensions decides
    // whether they apply.
    for (int i = 0; i < clbzhiding->count(); ++i)
        if (clbzhiding->item(i)->checkState() == Qt::Checked)
            setup.options.extensions.push_back(vantaro::LowerAscii(fromQ(clbzhiding->item(i)->text())));
    setup.fileMode = wenjian->isChecked();
    // File names are collected only in file mode (wenjian), using the raw names stored by
    // ListFiles rather than the shown text.
    if (setup.fileMode)
        for (int i = 0; i < RzFileListBox1->count(); ++i)
            if (RzFileListBox1->item(i)->isSelected()) setup.fileNames.push_back(fromQ(RzFileListBox1->item(i)->data(Qt::UserRole).toString()));
    setup.options.hashFiles = chkhash->isChecked();
    // clearFirst is set only when importing into the current window with chkclearyuan ticked.
    setup.clearFirst = currentone->isChecked() && chkclearyuan->isChecked();
    setup.newFile = newone->isChecked();
    setup.overwrite = chkfugai->isChecked();

    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(true);
    pb1->setValue(0);
    // Every report is connected before Start, so the first signals already reach the dialog.
    run_ = new TImportRun(std::move(setup));
    connect(run_, &TImportRun::countsChanged, this, &TfrmCdNewTable::ShowCounts);
    connect(run_, &TImportRun::importStarted, this, &TfrmCdNewTable::SetProgressRange);
    connect(run_, &TImportRun::advanced, this, &TfrmCdNewTable::Advance);
    connect(run_, &TImportRun::hashing, this, &TfrmCdNewTable::ShowHashing);
    connect(run_, &TImportRun::ended, this, &TfrmCdNewTable::ImportFinished);
    run_->Start();
    // The dialog is raised above the document window that PrepareNewTarget may just have shown.
    raise();
    activateWindow();
}

void TfrmCdNewTable::ShowCounts(qint64 folders, qint64 files) {
    showdircount->setText(U("目录个数： ") + QString::number(folders));
    showfilecount->setText(U("文件个数： ") + QString::number(files));
}

void TfrmCdNewTable::SetProgressRange(qint64 total) {
    progressLabel->setText(U("进度："));
    // resetFormat drops the byte text that ShowHashing put on the bar, and the label returns to
    // "进度：".
    pb1->resetFormat();
    // A progress bar holds an int; a larger count is shown in proportion.
    pb1->setRange(0, static_cast<int>(std::min<qint64>(total, INT32_MAX)));
    pb1->setValue(0);
}

void TfrmCdNewTable::Advance(int steps, const QString& path) {
    if (!path.isEmpty()) showinfo->SetFullText(path);
    // The value is capped at the maximum, so steps beyond the range leave the bar full.
    pb1->setValue(std::min(pb1->maximum(), pb1->value() + steps));
}

void TfrmCdNewTable::ShowHashing(qint64 done, qint64 total, const QString& path) {
    progressLabel->setText(U("校验和："));
    // Bytes overflow the bar's int: it counts thousandths.
    pb1->setRange(0, 1000);
    // Example: 512 of 2048 bytes gives 250 thousandths; a zero total shows the bar full.
    pb1->setValue(total > 0 ? static_cast<int>(std::min<qint64>(1000, done * 1000 / total)) : 1000);
    pb1->setFormat(QStringLiteral("%1 / %2").arg(Megabytes(done), Megabytes(total)));
    if (!path.isEmpty()) showinfo->SetFullText(path);
}

// Restores the idle state: the current-window choice is re-checked (left enabled when there is no
// shell host), the import button is enabled, the stop button disabled and the bar's byte format
// removed, and then one message reports the outcome.
void TfrmCdNewTable::ImportFinished(const QString& error, const QString& note) {
    TShellHost* main = Shell();
    SetCurrentOneEnabled(!main || main->HasDocumentWindows());
    BitBtn1->setEnabled(true);
    BitBtn2->setEnabled(false);
    progressLabel->setText(U("进度："));
    pb1->resetFormat();
    // A failed import is reported as such, never as a completed one.
    if (!error.isEmpty())
        MsgBox(error, toQ(vantaro::ApplicationTitle()), 2);
    else
        MsgBox(note.isEmpty() ? U("导入完毕") : note, U("提示"), 0);
}

// Closing during an import only sends Stop; the close still goes ahead, and WA_DeleteOnClose then
// deletes the dialog.
void TfrmCdNewTable::closeEvent(QCloseEvent* event) {
    if (run_) run_->Stop();
    QDialog::closeEvent(event);
}
