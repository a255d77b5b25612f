#pragma once
// Opening web addresses and mails, the user's browser choice, and the text reports.
// "IE" is the desktop's default browser (xdg-open through the launcher); a chosen browser is
// an executable file started with the address as its one argument. Used from the user
// interface thread; the launches themselves run on short-lived threads.
#include <functional>
#include <string>

namespace vantaro {

class TMixedProcedure {
public:
    // Browser choice ---------------------------------------------------------------------
    // Sets BrowserFile: "quorin默认浏览器的路径存储文件.txt" in special folder 37.
    void DefaultBrowserFile();
    // The chosen browser's program path; without a stored choice the desktop's default
    // browser (IePath()), or empty when there is none. A stored path is returned whether or
    // not its file still exists.
    std::string GetDefaultBrowser();
    // Stores path as the only content of the browser choice file; false, with the reason in
    // *error, when the file cannot be written (the choice on disk is then unchanged).
    bool SetDefaultBrowser(const std::string& path, std::string* error = nullptr);
    // Forgets the chosen browser (deletes the choice file).
    void RestoreIeBrowser();
    // Opens address (as WebAddressToOpen gives it) with the chosen browser (NewWindow decides
    // the window for the default one). An empty address gets the "是空的" box; one that begins
    // with '-', or no browser at all, gets a message; a chosen browser that is gone or not
    // executable is named in a message and the default browser opens the address instead.
    void BrowseWeb(const std::string& address);
    // Keeps address as the start page in the registry store (nothing reads it here).
    void SetIeStartPage(const std::string& address);

    // Text reports -------------------------------------------------------------------------
    // ReportFile := the program's folder + the cleaned, lower-cased name (".txt" added when it
    // has no extension); the default "quorin默认文本浏览文件名.txt" for an empty name or one
    // that leaves no usable file name.
    void SetReportFile(const std::string& name);
    // Writes text + CR LF to ReportFile in GB18030, replacing what was there. false, with the
    // reason in *error, when it cannot be written; no partial file is left under its name.
    bool SaveReport(const std::string& text, std::string* error = nullptr);
    // Shows ReportFile in the desktop's text editor.
    void OpenReport();

    std::string BrowserFile;   // the browser choice file
    std::string ChosenBrowser; // as last read or stored
    std::string StartPage;     // the address last made the start page
    std::string AddressToOpen; // the address last handed to BrowseWeb
    bool NewWindow = false;    // false: one browser window; true: a new window each time

    std::string ReportFile;
    std::string LastReport;
};

// The program's one TMixedProcedure.
TMixedProcedure& WebLauncher();

// The desktop's default browser: the full path of xdg-open on PATH, empty when there is none.
std::string IePath();
// The file manager's stand-in: the same opener, which explores folders.
std::string ExplorerPath();

// An address as it is opened: blanks and control characters around it trimmed, and
// "http://" put before one written without a scheme ("www.example.com", "host:8080/x"), which
// the opener would take for a file name. A path ("/...") or a text that begins with '-' is
// left as it is.
std::string WebAddressToOpen(const std::string& address);

// Mode 0: open text (WebAddressToOpen) in the default browser; mode 1: the same; the
// "是空的" box for an empty text; any other mode: nothing is started and IePath() is the
// result (else empty). A launch that fails is told through LaunchMessage.
std::string RunIe(int mode, const std::string& text);
// Mode 0: explore the folder text; mode 1: a new mail to text ("是空的" when empty); any other
// mode: ExplorerPath() is the result (else empty).
std::string RunExplorer(int mode, const std::string& text);
// newWindow true: RunIe(0, address); false: RunIe(1, address).
void BrowseWebByMode(bool newWindow, const std::string& address);

// Opens a saved workbook with the desktop's spreadsheet program.
void OpenInExcel(const std::string& path);

// Where the launches' message boxes go (text, caption, box type 0..7). The window program
// hands them to its user interface thread; without a handler they go to stderr. May be
// called from any thread. The handler also gets the launcher's late failures
// (ReportLaunchFailure) as "郁闷" error boxes.
using LaunchMessageHandler = std::function<void(const std::string& text, const std::string& caption, int type)>;
void SetLaunchMessageHandler(LaunchMessageHandler handler);
void LaunchMessage(const std::string& text, const std::string& caption, int type);

} // namespace vantaro
