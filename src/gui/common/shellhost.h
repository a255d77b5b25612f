#pragma once
// What a panel or tool window asks of the program's shell (the main window): open and find
// document windows, add one with its tab, and reach the history, the busy flag and the launcher.
// The main window registers itself; panels never see its class.
#include <QString>

#include <memory>

class TDocumentWindow;
namespace vantaro {
class THistory;
class Launcher;
}

class TShellHost {
public:
    virtual ~TShellHost() = default;

    virtual void OpenCatalogueDocument(const QString& path) = 0;
    virtual bool CloseCatalogueWindow(const QString& path) = 0;
    virtual void OpenDataDocument(const QString& path) = 0;
    virtual void OpenDataDocumentAtHit(const QString& path, int category, int record) = 0;
    virtual void OpenDataDocumentAndNavigate(const QString& path) = 0;
    virtual bool CloseDataWindow(const QString& path) = 0;

    // A new document window with its caption and a selected tab that stores it; the caller sets
    // the paths and kind and loads the content.
    virtual TDocumentWindow* CreateDocumentWindow(const QString& caption) = 0;
    // The window of the selected tab, brought to the front; none when the tab holds none.
    virtual TDocumentWindow* CurrentDocumentWindow() = 0;
    virtual bool HasDocumentWindows() const = 0;
    virtual void BringToFront(TDocumentWindow* window) = 0;

    virtual vantaro::THistory* FileHistory() = 0;
    // Set while long work fills views; work sets it only through a TBusyHold, so it is counted.
    virtual bool Busy() const = 0;
    virtual std::shared_ptr<vantaro::Launcher> ProgramLauncher() = 0;
};

// The registered shell; none before the main window exists and after it is gone.
TShellHost* Shell();
void SetShell(TShellHost* shell);
