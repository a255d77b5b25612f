/*
 * Turns stored addresses and mail targets into launches. WebAddressToOpen normalizes the text,
 * then RunIe, RunExplorer and TMixedProcedure::BrowseWeb hand it to the current launcher or to
 * launch threads. The program used is either xdg-open found on PATH or a browser path read from a
 * one-key choice file. Problems go through LaunchMessage, which copies the handler set by
 * SetLaunchMessageHandler under a mutex and calls it outside the lock, falling back to stderr.
 * Every browser-choice method first calls DefaultBrowserFile, because the choice file's path must
 * be set before it is read, written or deleted.
 */
#include "core/databook/weblauncher.h"

#include "core/common/encoding.h"
#include "core/common/paths.h"
#include "core/databook/launchthreads.h"
#include "core/databook/quorinini.h"
#include "core/platform/fileops.h"
#include "core/platform/launcher.h"
#include "core/platform/registry.h"
#include "core/platform/specialfolders.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

namespace {

constexpr const char* kBrowserSection = "DefaultBrowser";
constexpr const char* kBrowserKey = "DefaultBrowser";

// Guards gMessageHandler only. Handlers are called after the lock is released, so a handler may
// itself call SetLaunchMessageHandler without blocking on this non-recursive mutex.
std::mutex gMessageMutex;
LaunchMessageHandler gMessageHandler;

// Needs both a regular file and execute permission for this process; a folder with its x bit set
// fails the S_ISREG check.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The full path of an executable found on PATH.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to a fixed list of three system folders.
    std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets an empty final entry be visited; the npos case then puts start past the size and
    // ends the loop. Example: "/bin:" visits "/bin", then "", which is skipped.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string dir = list.substr(start, end - start);
        // Relative and empty entries are skipped, so the current folder is never searched.
        if (!dir.empty() && dir.front() == '/') {
            const std::string candidate = AddTrailingBackslash(dir) + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

} // namespace

TMixedProcedure& WebLauncher() {
    // Function-local static: built on the first call and shared by every caller afterwards.
    static TMixedProcedure instance;
    return instance;
}

void SetLaunchMessageHandler(LaunchMessageHandler handler) {
    // Failures the launcher finds after a start (xdg-open's error exit) go the same way.
    SetLaunchFailureHandler(handler ? [](const std::string& text) { LaunchMessage(text, "郁闷", 2); }
                                    : LaunchFailureHandler());
    std::lock_guard lock(gMessageMutex);
    gMessageHandler = std::move(handler);
}

namespace {
bool HasScheme(const std::string& address) {
    std::size_t i = 0;
    // A scheme is a letter, then letters, digits, '+', '-' or '.', then ':'; the loop starts at
    // the letter already checked.
    if (address.empty() || !std::isalpha(static_cast<unsigned char>(address[0]))) return false;
    while (i < address.size() &&
           (std::isalnum(static_cast<unsigned char>(address[i])) || std::strchr("+-.", address[i]) != nullptr))
        ++i;
    if (i == address.size() || address[i] != ':') return false;
    // "host:8080/x" names a port, not a scheme.
    std::size_t digits = i + 1;
    while (digits < address.size() && std::isdigit(static_cast<unsigned char>(address[digits]))) ++digits;
    // Digits after the colon that run to the end or to '/', '?' or '#' make a port. Example:
    // "host:8080/x" gives false, while "mailto:x" and "a:" give true because no digits follow the
    // colon.
    const bool port = digits > i + 1 && (digits == address.size() || std::strchr("/?#", address[digits]) != nullptr);
    return !port;
}
} // namespace

std::string WebAddressToOpen(const std::string& address) {
    std::string a = TrimControl(address);
    if (a.empty() || a.front() == '/' || a.front() == '-' || HasScheme(a)) return a;
    return "http://" + a;
}

void LaunchMessage(const std::string& text, const std::string& caption, int type) {
    LaunchMessageHandler handler;
    {
        std::lock_guard lock(gMessageMutex);
        // Copies the handler under the lock and calls it outside, so a slow handler does not hold
        // up other threads that set or call it.
        handler = gMessageHandler;
    }
    if (handler) handler(text, caption, type);
    else std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

std::string IePath() { return FindOnPath("xdg-open"); }
std::string ExplorerPath() { return FindOnPath("xdg-open"); }

std::string RunIe(int mode, const std::string& text) {
    // Any mode other than 0 or 1 is a query: nothing is launched and only the opener's path comes
    // back. Modes 0 and 1 behave the same here.
    if (mode != 0 && mode != 1) return IePath();
    const std::string address = WebAddressToOpen(text);
    if (address.empty()) {
        LaunchMessage("是空的", "^^", 0);
        return {};
    }
    std::string error;
    if (!CurrentLauncher()->OpenUrl(address, &error)) LaunchMessage(error, "郁闷", 2);
    return {};
}

std::string RunExplorer(int mode, const std::string& text) {
    if (mode != 0 && mode != 1) return ExplorerPath();
    std::string error;
    bool started = true;
    // Mode 0 passes text unchanged, even when empty, to Explore. Mode 1 prefixes "mailto:"; its
    // empty case leaves started true, so no second error box follows.
    if (mode == 0) started = CurrentLauncher()->Explore(text, &error);
    else if (text.empty()) LaunchMessage("是空的", "^^", 0);
    else started = CurrentLauncher()->OpenUrl("mailto:" + text, &error);
    if (!started) LaunchMessage(error, "郁闷", 2);
    return {};
}

void BrowseWebByMode(bool newWindow, const std::string& address) { RunIe(newWindow ? 0 : 1, address); }

void OpenInExcel(const std::string& path) { TStartUpExeThread::Create(path, false, true, kShowNormal); }

void TMixedProcedure::DefaultBrowserFile() {
    // The path is rebuilt from the special folder on every use rather than kept from an earlier
    // call.
    BrowserFile = SpecialFolderPath(37, true) +
                  SafeLowerName(AddDefaultExtension("QUORIN默认浏览器的路径存储文件", ".txt"));
}

std::string TMixedProcedure::GetDefaultBrowser() {
    ChosenBrowser.clear();
    DefaultBrowserFile();
    const bool exists = FileExists(BrowserFile);
    if (exists) {
        // The key is read with index -1 and an empty default; a missing key gives empty, which
        // falls through to IePath() below.
        TQuorinIniFile file(BrowserFile, 2);
        ChosenBrowser = file.ReadIndexedString(kBrowserSection, kBrowserKey, -1, "");
    }
    if (!exists || ChosenBrowser.empty()) ChosenBrowser = IePath();
    return ChosenBrowser;
}

bool TMixedProcedure::SetDefaultBrowser(const std::string& path, std::string* error) {
    // ChosenBrowser takes path before the write, so it holds path even when false is returned.
    ChosenBrowser = path;
    DefaultBrowserFile();
    const std::string folder = SpecialFolderPath(37, false);
    // The folder is made first; if that fails, false comes back with MakeFolders' reason and the
    // choice file is untouched.
    if (!FolderExists(folder) && !MakeFolders(folder, error)) return false;
    // Errors from the ini file arrive as exceptions and become a false result carrying their text.
    try {
        // Emptied first, so it never holds anything but this choice.
        TQuorinIniFile file(BrowserFile, 1);
        file.WriteIndexedString(kBrowserSection, kBrowserKey, -1, path);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    return true;
}

void TMixedProcedure::RestoreIeBrowser() {
    DefaultBrowserFile();
    DeleteFileIfExists(BrowserFile);
    // Rereading after the delete leaves ChosenBrowser holding the default opener's path, or empty.
    GetDefaultBrowser();
}

void TMixedProcedure::BrowseWeb(const std::string& stored) {
    AddressToOpen = stored;
    // GetDefaultBrowser rereads the choice file on every call, so a choice stored elsewhere is
    // seen here.
    const std::string browser = GetDefaultBrowser();
    const std::string address = WebAddressToOpen(stored);
    if (address.empty()) {
        LaunchMessage("是空的", "^^", 0);
        return;
    }
    // A browser would take it for one of its options; the opener refuses it too.
    if (address.front() == '-') {
        LaunchMessage("无效的网址：" + address, "郁闷", 2);
        return;
    }
    if (browser.empty()) {
        LaunchMessage("没有可用的浏览器：系统里没有 xdg-open，您也没有设置自己的浏览器。\n无法打开 " + address, "郁闷", 2);
        return;
    }
    // The default opener, or a stored choice whose last backslash-separated name is
    // "IEXPLORE.EXE", goes to the thread that opens through the launcher, honouring NewWindow.
    if (NameAfterLastBackslash(browser) == "IEXPLORE.EXE" || browser == IePath()) {
        TBrowseWebThread::Create(address, NewWindow);
        return;
    }
    // A stored path that is gone or not executable still gets its message, and the address then
    // opens through the default opener only if one exists.
    if (!IsExecutableFile(browser)) {
        LaunchMessage("您选择的浏览器不存在或者不能运行：" + browser + "\n改用系统默认的浏览器打开。", "郁闷", 2);
        if (!IePath().empty()) TBrowseWebThread::Create(address, NewWindow);
        return;
    }
    // Only here is the chosen program itself started, with the address as its argument.
    TBrowseWebNotInIeThread::Create(browser, address);
}

void TMixedProcedure::SetIeStartPage(const std::string& address) {
    StartPage = address;
    // StartPage keeps in memory the same value that is written under the current-user root.
    RegWriteText(RegRoot::CurrentUser, "Software\\Microsoft\\Internet Explorer\\Main", "Start Page", address);
}

} // namespace vantaro
