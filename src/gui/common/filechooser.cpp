/*
 * Implements a file chooser that browses with a TFolderTree and lists one folder's files, with
 * each name kept in its toQ form in item data. Setting the filter or the folder relists only while
 * the chooser is visible, and every showing refreshes both the tree and the list. accept turns the
 * selection or the typed name into full paths and checks them against the accept and file modes.
 * Only then does it store them for selectedFiles and close.
 */
#include "gui/common/filechooser.h"

#include "core/common/encoding.h"
#include "core/common/folderentries.h"
#include "gui/common/foldertree.h"
#include "gui/common/msgbox.h"
#include "core/common/paths.h"
#include "gui/common/qtext.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSplitter>

namespace {

// Holds the toQ form of a name; the item text is only for display.
constexpr int kNameRole = Qt::UserRole;

// Takes the last dot onward, lower-cased: "a.DB" gives ".db" and "x.tar.gz" gives ".gz". A name
// with no dot gives an empty string, which matches no pattern.
std::string LowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : vantaro::LowerAscii(name.substr(dot));
}

} // namespace

TFileChooser::TFileChooser(QWidget* parent) : QDialog(parent) {
    setObjectName("TFileChooser");
    auto* layout = new QGridLayout(this);
    auto* split = new QSplitter(this);
    folders = new TFolderTree(split);
    folders->setObjectName("folders");
    files = new QListWidget(split);
    files->setObjectName("files");
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 0, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("文件名："), this), 1, 0);
    fileName = new QLineEdit(this);
    fileName->setObjectName("fileName");
    layout->addWidget(fileName, 1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons, 2, 0, 1, 2);
    resize(640, 420);

    connect(buttons, &QDialogButtonBox::accepted, this, &TFileChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TFileChooser::reject);
    connect(folders, &TFolderTree::folderChanged, this, &TFileChooser::ListFiles);
    // The selected names are joined with spaces. An empty selection leaves the name box as it is.
    connect(files, &QListWidget::itemSelectionChanged, this, [this] {
        QStringList names;
        for (QListWidgetItem* item : files->selectedItems()) names << item->text();
        if (!names.isEmpty()) fileName->setText(names.join(QLatin1Char(' ')));
    });
    connect(files, &QListWidget::itemDoubleClicked, this, &TFileChooser::accept);
    // HOME is used only when it is an absolute path; otherwise the listing starts at the root.
    const QByteArray home = qgetenv("HOME");
    setDirectory(home.startsWith('/') ? PathFromBytes(home) : QStringLiteral("/"));
}

// Takes the first bracketed group, or else the whole string, splits it on spaces and keeps "*.ext"
// patterns lower-cased without the star. "*.*" and anything else are dropped. For example, "text
// (*.qdf *.TXT)" gives .qdf and .txt, while "all (*.*)" gives no patterns, so every file is
// listed.
void TFileChooser::setNameFilter(const QString& filter) {
    patterns_.clear();
    static const QRegularExpression brackets(QStringLiteral("\\(([^)]*)\\)"));
    const QRegularExpressionMatch m = brackets.match(filter);
    for (const QString& p : (m.hasMatch() ? m.captured(1) : filter).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (p.startsWith(QStringLiteral("*.")) && p != QStringLiteral("*.*"))
            patterns_.push_back(vantaro::LowerAscii(fromQ(p.mid(1))));
    ListFiles();
}

void TFileChooser::setDirectory(const QString& folder) {
    folders->SelectFolder(folder);
    ListFiles();
}

QString TFileChooser::directory() const { return folders->CurrentFolder(); }

// Clears any earlier choice first. A name containing a slash also moves the tree to its folder,
// and only the last part of the name goes into the box.
void TFileChooser::selectFile(const QString& name) {
    chosen_.clear();
    files->clearSelection();
    const std::string bytes = fromQ(name);
    if (bytes.find('/') != std::string::npos) setDirectory(toQ(vantaro::FolderOf(bytes)));
    fileName->setText(ShownText(vantaro::NamePart(bytes)));
}

bool TFileChooser::Matches(const std::string& name) const {
    if (patterns_.empty()) return true;
    const std::string ext = LowerExtension(name);
    for (const std::string& p : patterns_)
        if (p == ext) return true;
    return false;
}

void TFileChooser::showEvent(QShowEvent* event) {
    if (windowTitle().isEmpty())
        setWindowTitle(acceptMode_ == QFileDialog::AcceptSave ? QStringLiteral("保存") : QStringLiteral("打开"));
    // Listed afresh at each showing: folders and files come and go between two uses.
    folders->RefreshOpened();
    FillList();
    QDialog::showEvent(event);
}

void TFileChooser::ListFiles() {
    if (isVisible()) FillList();
}

// The selection mode follows mode_; folders are not listed, and links are followed.
void TFileChooser::FillList() {
    files->clear();
    files->setSelectionMode(mode_ == QFileDialog::ExistingFiles ? QAbstractItemView::ExtendedSelection
                                                                : QAbstractItemView::SingleSelection);
    std::vector<vantaro::FolderEntry> entries;
    vantaro::ReadFolderEntries(fromQ(directory()), vantaro::LinkRule::Follow, entries);
    for (const auto& e : entries) {
        if (e.kind == vantaro::EntryKind::Folder || !Matches(e.name)) continue;
        auto* item = new QListWidgetItem(ShownText(e.name), files);
        item->setData(kNameRole, toQ(e.name));
    }
}

void TFileChooser::accept() {
    const std::string folder = vantaro::AddTrailingBackslash(fromQ(directory()));
    QStringList chosen;
    for (QListWidgetItem* item : files->selectedItems())
        chosen << toQ(folder + fromQ(item->data(kNameRole).toString()));
    // A typed name, when it is not the listed selection: taken as typed, beside the folder shown.
    const QString typed = fileName->text().trimmed();
    QStringList shownSelection;
    for (QListWidgetItem* item : files->selectedItems()) shownSelection << item->text();
    if (!typed.isEmpty() && typed != shownSelection.join(QLatin1Char(' '))) {
        const std::string name = fromQ(typed);
        chosen = {toQ(name.front() == '/' ? name : folder + name)};
    }
    // With nothing chosen, the dialog stays open.
    if (chosen.isEmpty()) return;
    // In open mode, the first missing file shows a message, and the dialog stays open.
    if (acceptMode_ == QFileDialog::AcceptOpen && mode_ != QFileDialog::AnyFile)
        for (const QString& path : chosen)
            if (!vantaro::FileExists(fromQ(path))) {
                MsgBox(QStringLiteral("“%1”无法打开").arg(ShownText(path)), windowTitle(), 2);
                return;
            }
    // Only the first path is checked before asking about replacing it.
    if (acceptMode_ == QFileDialog::AcceptSave && vantaro::FileExists(fromQ(chosen.front())) &&
        MsgBox(QStringLiteral("“%1”已经存在，要替换它吗？").arg(ShownText(chosen.front())), windowTitle(), 1) != kIdYes)
        return;
    // chosen_ is set only after every check passes.
    chosen_ = chosen;
    QDialog::accept();
}
