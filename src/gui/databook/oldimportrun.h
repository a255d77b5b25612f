#pragma once
// Import of Pellory 1.1.0.3 address books into document windows: the main menu's command (a new
// data file per old file) and the tree menu's "导入1103" (into the window's own file), both done
// by job 8 of the progress runner.
#include <QString>
#include <QStringList>

class TDataPanel;
class TDocumentWindow;

// The common step: job 8 on the window with the old file. With replaceTree the window's tree
// (a file just made for the import) becomes the imported categories; otherwise they join it.
void ImportOldFile(TDocumentWindow* window, const QString& oldPath, bool replaceTree);

// The data file the main menu import makes for an old file: its extension replaced by ".qdf".
QString ImportedDataFilePath(const QString& oldPath);

// The file dialogs' filter for old address books.
QString OldAddressBookFilter();

// ImportOldQuorinFileClick after its file dialog: each old file into a window of its own; an
// existing data file of that name is replaced only when the user agrees.
void ImportOldQuorinFiles(const QStringList& oldPaths);

// import1103Click: asks for one old file and imports it beside the panel's categories.
void import1103Click(TDataPanel* panel);
