/*
 * Tests how addresses, mail addresses, folders, documents and programs are opened through
 * TMixedProcedure, RunIe, RunExplorer, BrowseWebByMode and the launch threads. The fixture points
 * PATH at a private bin folder so that a fake xdg-open acts as the default browser. It installs a
 * RecordingLauncher that logs each launch instead of running it, and collects messages from the
 * launch message handler. Launches finish on other threads, so Calls() and Messages() first wait
 * for every launch thread. TearDown also waits before it removes the handler and puts back the
 * previous launcher.
 */
#include "core/databook/launchthreads.h"
#include "core/databook/weblauncher.h"
#include "core/platform/launcher.h"
#include "core/platform/registry.h"
#include "platform/scratch_env.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantaro;
using Call = RecordingLauncher::Call;
using Kind = RecordingLauncher::Kind;

namespace {

// One call to the launch message handler: the text, the caption and the box type number it was
// given.
struct Message {
    std::string text, caption;
    int type;
};

class WebLauncherTest : public test::ScratchEnv {
protected:
    void SetUp() override {
        ScratchEnv::SetUp();
        // A PATH of our own: the default browser is the fake xdg-open placed in it.
        bin_ = Path("bin");
        std::filesystem::create_directories(bin_);
        Set("PATH", bin_);
        recorder_ = std::make_shared<RecordingLauncher>();
        previous_ = SetCurrentLauncher(recorder_);
        // The handler can run on launch threads, so messages_ is only touched under mutex_.
        SetLaunchMessageHandler([this](const std::string& t, const std::string& c, int type) {
            std::lock_guard lock(mutex_);
            messages_.push_back({t, c, type});
        });
        // Reassigned after PATH, the recorder and the handler are in place, so the procedure
        // starts from this test's environment.
        launcher_ = TMixedProcedure();
    }
    void TearDown() override {
        // Waiting first keeps a running launch from calling the handler, which captures this
        // fixture, after the fixture is gone.
        TLaunchThread::WaitForAll();
        SetLaunchMessageHandler({});
        SetCurrentLauncher(previous_);
        ScratchEnv::TearDown();
    }

    // Writes a script and marks it executable so it is found as a runnable program; the default
    // body does nothing.
    std::string MakeProgram(const std::string& path, const std::string& body = "#!/bin/sh\n") {
        WriteFile(path, body);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::vector<Call> Calls() {
        // If WaitForAll reports false, EXPECT_TRUE records a failure, but the recorded calls are
        // still returned for comparison.
        EXPECT_TRUE(TLaunchThread::WaitForAll());
        return recorder_->Calls();
    }
    std::vector<Message> Messages() {
        EXPECT_TRUE(TLaunchThread::WaitForAll());
        std::lock_guard lock(mutex_);
        return messages_;
    }

    std::string bin_;
    TMixedProcedure launcher_;
    std::shared_ptr<RecordingLauncher> recorder_;
    std::shared_ptr<Launcher> previous_;
    std::mutex mutex_;
    std::vector<Message> messages_;
};

} // namespace

TEST_F(WebLauncherTest, WithoutAChoiceTheDefaultBrowserIsTheDesktopOpener) {
    // With no xdg-open in PATH and no stored choice there is no default browser; the lookup is
    // repeated on each call, so the program created next is found.
    EXPECT_EQ(launcher_.GetDefaultBrowser(), "");
    const std::string opener = MakeProgram(bin_ + "/xdg-open");
    EXPECT_EQ(launcher_.GetDefaultBrowser(), opener);
    EXPECT_EQ(RunIe(2, "http://a"), opener); // any other mode only names it
    EXPECT_EQ(RunExplorer(7, "/tmp"), opener);
    // Neither call reached the launcher.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(WebLauncherTest, ChoiceFileHoldsOnlyTheLastChoiceAndRestoreRemovesIt) {
    MakeProgram(bin_ + "/xdg-open");
    ASSERT_TRUE(launcher_.SetDefaultBrowser("/opt/first"));
    ASSERT_TRUE(launcher_.SetDefaultBrowser("/opt/浏览器/second"));
    const std::string file = Path("config/vantaro/quorin默认浏览器的路径存储文件.txt");
    // BrowserFile lies under the scratch config folder whatever browser is chosen.
    EXPECT_EQ(launcher_.BrowserFile, file);
    // GB18030 on disk: 浏览器 is C0 E4 C0 C0 C6 F7.
    // GB18030 on disk, one section, one key: the first choice is gone.
    EXPECT_EQ(ReadFile(file), "[DefaultBrowser]\r\nDefaultBrowser=/opt/\xE4\xAF\xC0\xC0\xC6\xF7/second\r\n");
    EXPECT_EQ(launcher_.GetDefaultBrowser(), "/opt/浏览器/second");
    // RestoreIeBrowser deletes the choice file, and the default then falls back to the opener
    // found in PATH.
    launcher_.RestoreIeBrowser();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(launcher_.GetDefaultBrowser(), bin_ + "/xdg-open");
}

TEST_F(WebLauncherTest, ChosenBrowserGetsTheAddressAsItsOneArgument) {
    const std::string browser = MakeProgram(Path("tools/Browser"));
    ASSERT_TRUE(launcher_.SetDefaultBrowser(browser));
    const std::pair<std::string, std::string> addresses[] = {
        {"http://a.example/x y", "http://a.example/x y"},
        {"http://a/\"q\"'s", "http://a/\"q\"'s"},
        {"http://a/;rm -rf ~", "http://a/;rm -rf ~"},
        {"a&b|c", "http://a&b|c"},
        {"$(touch pwned)`id`", "http://$(touch pwned)`id`"},
        {"http://a/\nsecond", "http://a/\nsecond"},
        {" http://例子.测试/路径\t", "http://例子.测试/路径"},
    };
    // Both NewWindow settings must hand a chosen browser the same one argument.
    for (bool newWindow : {false, true}) {
        launcher_.NewWindow = newWindow;
        for (const auto& a : addresses) launcher_.BrowseWeb(a.first);
    }
    std::vector<Call> expected;
    for (int round = 0; round < 2; ++round)
        for (const auto& a : addresses) expected.push_back({Kind::Program, browser, {a.second}});
    auto calls = Calls();
    // The threads may finish in any order.
    auto key = [](const Call& c) { return c.args.empty() ? std::string() : c.args[0]; };
    std::sort(calls.begin(), calls.end(), [&](auto& x, auto& y) { return key(x) < key(y); });
    std::sort(expected.begin(), expected.end(), [&](auto& x, auto& y) { return key(x) < key(y); });
    EXPECT_EQ(calls, expected);
    // AddressToOpen keeps the last address given to BrowseWeb as it was given, before trimming and
    // before a scheme is added.
    EXPECT_EQ(launcher_.AddressToOpen, addresses[std::size(addresses) - 1].first);
    EXPECT_TRUE(Messages().empty());
}

TEST(WebAddress, WithoutASchemeItOpensAsHttp) {
    const std::pair<const char*, const char*> cases[] = {
        {"www.example.com", "http://www.example.com"},
        {"  www.example.com/a b\r\n", "http://www.example.com/a b"},
        {"localhost:8080/x", "http://localhost:8080/x"},
        {"example.com:80", "http://example.com:80"},
        {"例子.测试", "http://例子.测试"},
        {"https://a.example", "https://a.example"},
        {"HTTP://A", "HTTP://A"},
        {"ftp://files.example/x", "ftp://files.example/x"},
        {"mailto:me@example.org", "mailto:me@example.org"},
        {"about:blank", "about:blank"},
        {"view-source:http://a", "view-source:http://a"},
        {"/home/me/page.html", "/home/me/page.html"},
        {"-x", "-x"}, // refused where it is opened
        {" \t", ""},
    };
    for (const auto& [stored, opened] : cases) EXPECT_EQ(WebAddressToOpen(stored), opened) << stored;
}

TEST_F(WebLauncherTest, AddressWithoutSchemeReachesEveryBrowserAsHttp) {
    MakeProgram(bin_ + "/xdg-open");
    launcher_.BrowseWeb("www.example.com");
    RunIe(1, "www.example.com");
    const std::string browser = MakeProgram(Path("tools/Browser"));
    ASSERT_TRUE(launcher_.SetDefaultBrowser(browser));
    launcher_.BrowseWeb("www.example.com");
    auto calls = Calls();
    // Sorted by kind because the threads finish in any order; the two Url calls are identical, so
    // their relative order does not matter.
    std::sort(calls.begin(), calls.end(), [](auto& x, auto& y) { return x.kind < y.kind; });
    EXPECT_EQ(calls, (std::vector<Call>{{Kind::Url, "http://www.example.com", {}},
                                        {Kind::Url, "http://www.example.com", {}},
                                        {Kind::Program, browser, {"http://www.example.com"}}}));
}

// A leading '-' would reach a browser as an option; every way of opening refuses it alike.
TEST_F(WebLauncherTest, AddressThatLooksLikeAnOptionIsRefused) {
    const std::string opener = MakeProgram(bin_ + "/xdg-open");
    const std::string browser = MakeProgram(Path("tools/Browser"));
    for (const std::string& chosen : {std::string(), browser}) {
        SCOPED_TRACE(chosen);
        // The empty entry restores the default, so the refusal is checked for both the opener and
        // a chosen browser.
        if (chosen.empty()) launcher_.RestoreIeBrowser();
        else ASSERT_TRUE(launcher_.SetDefaultBrowser(chosen));
        launcher_.BrowseWeb("--new-instance");
        // The leading blank is trimmed before the check, so this address is refused too, and the
        // message shows it trimmed.
        launcher_.BrowseWeb(" -x http://a");
    }
    EXPECT_TRUE(Calls().empty());
    const auto m = Messages();
    // Four refusals: two addresses for each of the two ways of opening.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].text, "无效的网址：--new-instance");
    EXPECT_EQ(m[1].text, "无效的网址：-x http://a");
    for (const auto& one : m) {
        EXPECT_EQ(one.caption, "郁闷");
        EXPECT_EQ(one.type, 2);
    }
}

TEST_F(WebLauncherTest, WhichBrowserOpensTheAddress) {
    MakeProgram(bin_ + "/xdg-open");
    // Both spellings exist as separate files, which relies on the scratch file system being
    // case-sensitive.
    const std::string lower = MakeProgram(Path("ie/iexplore.exe"));
    const std::string upper = MakeProgram(Path("ie/IEXPLORE.EXE"));
    struct Case {
        std::string chosen; // empty: no choice stored
        Call expected;
    } cases[] = {
        {"", {Kind::Url, "http://a", {}}},
        {upper, {Kind::Url, "http://a", {}}},               // the name test sends it to the default browser
        {lower, {Kind::Program, lower, {"http://a"}}},      // the test is case-sensitive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // Clearing the recorder keeps each case's check to its own two calls.
        recorder_->Clear();
        if (c.chosen.empty()) launcher_.RestoreIeBrowser();
        else ASSERT_TRUE(launcher_.SetDefaultBrowser(c.chosen));
        // NewWindow does not change which browser gets the address or how.
        for (bool newWindow : {false, true}) {
            launcher_.NewWindow = newWindow;
            launcher_.BrowseWeb("http://a");
        }
        EXPECT_EQ(Calls(), (std::vector<Call>{c.expected, c.expected}));
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(WebLauncherTest, BrokenChoiceIsNamedAndTheDefaultBrowserTakesOver) {
    MakeProgram(bin_ + "/xdg-open");
    const std::string notExecutable = Path("tools/plain");
    WriteFile(notExecutable, "x");
    // A missing path, a file without execute permission and a folder are each unusable as a
    // browser.
    for (const std::string& chosen : {Path("tools/gone"), notExecutable, Path("tools")}) {
        SCOPED_TRACE(chosen);
        recorder_->Clear();
        {
            std::lock_guard lock(mutex_);
            messages_.clear();
        }
        // SetDefaultBrowser accepts these paths; the problem only shows when BrowseWeb tries the
        // choice.
        ASSERT_TRUE(launcher_.SetDefaultBrowser(chosen));
        launcher_.BrowseWeb("http://a");
        EXPECT_EQ(Calls(), (std::vector<Call>{{Kind::Url, "http://a", {}}}));
        const auto m = Messages();
        ASSERT_EQ(m.size(), 1u);
        // The single message names the bad choice, while the address itself still reaches the
        // default opener.
        EXPECT_NE(m[0].text.find(chosen), std::string::npos);
    }
}

TEST_F(WebLauncherTest, EmptyAddressGetsTheEmptyBoxAndOpensNothing) {
    MakeProgram(bin_ + "/xdg-open");
    launcher_.BrowseWeb("");
    RunIe(1, "");
    RunExplorer(1, "");
    EXPECT_TRUE(Calls().empty());
    // Each of the three empty requests shows its own box, and none reaches the launcher.
    const auto m = Messages();
    ASSERT_EQ(m.size(), 3u);
    for (const auto& one : m) {
        EXPECT_EQ(one.text, "是空的");
        EXPECT_EQ(one.caption, "^^");
        EXPECT_EQ(one.type, 0);
    }
}

TEST_F(WebLauncherTest, NoBrowserAtAllIsSaid) {
    // No xdg-open is placed in PATH and no browser is chosen, so there is nothing to open the
    // address with.
    launcher_.BrowseWeb("http://a");
    EXPECT_TRUE(Calls().empty());
    const auto m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].text.find("没有可用的浏览器"), std::string::npos);
    EXPECT_NE(m[0].text.find("http://a"), std::string::npos);
}

// Every launch that the launcher cannot make is told, with the launcher's reason.
TEST_F(WebLauncherTest, FailedLaunchesAreTold) {
    MakeProgram(bin_ + "/xdg-open");
    const std::string file = Path("home/book.xlsx");
    WriteFile(file, "x");
    // From here on every launch the recorder sees fails with this reason, which must come back as
    // the message text.
    recorder_->SetResult(false, "坏了");
    const std::function<void()> launches[] = {
        [&] { launcher_.BrowseWeb("http://a"); },
        [] { RunIe(1, "http://a"); },
        [] { RunIe(0, "http://a"); },
        [&] { RunExplorer(0, Path("home")); },
        [] { RunExplorer(1, "me@example.org"); },
        [&] { TStartUpExeThread::Create(file, false, true); },
        [&] { TStartUpExeThread::Create(Path("home"), true, true); },
        [] { TStartUpExeThread::Create("/usr/bin/prog", false, false); },
        [&] {
            // The last launch goes through a chosen browser, so a failed Program launch is covered
            // as well as the opener and start-up paths.
            ASSERT_TRUE(launcher_.SetDefaultBrowser(MakeProgram(Path("tools/Browser"))));
            launcher_.BrowseWeb("http://a");
        },
    };
    for (const auto& launch : launches) launch();
    const auto m = Messages();
    // One message per launch: no failure is dropped or reported twice.
    ASSERT_EQ(m.size(), std::size(launches));
    for (const auto& one : m) {
        EXPECT_EQ(one.text, "坏了");
        EXPECT_EQ(one.caption, "郁闷");
        EXPECT_EQ(one.type, 2);
    }
}

// xdg-open that ends with an error after a good start: the error reaches the message handler.
TEST_F(WebLauncherTest, OpenerErrorExitIsTold) {
    // A real SystemLauncher runs the fake opener, so the error comes from its exit status after a
    // good start, not from the recorder.
    SetCurrentLauncher(std::make_shared<SystemLauncher>());
    MakeProgram(bin_ + "/xdg-open", "#!/bin/sh\nexit 4\n");
    RunIe(1, "www.example.com");
    std::vector<Message> m;
    // Polls for up to about five seconds (500 waits of 10 ms), since the exit is noticed only
    // after the launch call has returned.
    for (int i = 0; i < 500 && m.empty(); ++i) {
        ::usleep(10000);
        m = Messages();
    }
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].text.find("http://www.example.com"), std::string::npos);
    EXPECT_NE(m[0].text.find("退出码 4"), std::string::npos);
    EXPECT_EQ(m[0].caption, "郁闷");
}

TEST_F(WebLauncherTest, MailAndFolderRequests) {
    // Mode 1 treats the text as a mail address and adds mailto:, while mode 0 explores a folder.
    RunExplorer(1, "me@example.org");
    RunExplorer(0, Path("home"));
    // No xdg-open exists in this test, yet the request still goes to the launcher as a Url.
    BrowseWebByMode(true, "http://n");
    EXPECT_EQ(Calls(), (std::vector<Call>{{Kind::Url, "mailto:me@example.org", {}},
                                         {Kind::Explore, Path("home"), {}},
                                         {Kind::Url, "http://n", {}}}));
}

TEST_F(WebLauncherTest, StartUpThreadChecksItsTarget) {
    const std::string file = Path("home/book.xlsx");
    WriteFile(file, "x");
    TStartUpExeThread::Create(file, true, true);
    // Waiting after each start fixes the order of the recorded calls, because each launch runs on
    // its own thread.
    TLaunchThread::WaitForAll();
    TStartUpExeThread::Create(Path("home"), true, true);
    TLaunchThread::WaitForAll();
    // A target that is neither a file nor a folder gives the one message below and no launch.
    TStartUpExeThread::Create(Path("nothing"), true, true);
    TLaunchThread::WaitForAll();
    // With both flags false the path is launched as a Program even though it may not exist, and "a
    // b" stays a single argument.
    TStartUpExeThread::Create("/usr/bin/prog", false, false, kShowNormal, {"a b"});
    EXPECT_EQ(Calls(), (std::vector<Call>{{Kind::Document, file, {}},
                                         {Kind::Explore, Path("home"), {}},
                                         {Kind::Program, "/usr/bin/prog", {"a b"}}}));
    const auto m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "找不着文件也找不着目录");
    EXPECT_EQ(m[0].caption, "郁闷");
    EXPECT_EQ(m[0].type, 2);
}

TEST_F(WebLauncherTest, StartPageGoesToTheRegistryStore) {
    launcher_.SetIeStartPage("http://start");
    EXPECT_EQ(launcher_.StartPage, "http://start");
    // The page is kept in StartPage and also written through the registry layer under the current
    // user, where RegReadText reads it back.
    EXPECT_EQ(RegReadText(RegRoot::CurrentUser, "Software\\Microsoft\\Internet Explorer\\Main", "Start Page"),
              "http://start");
}

// The real launcher and a fake browser that writes down the arguments it was given.
TEST_F(WebLauncherTest, RealStartHandsTheBrowserExactlyOneArgument) {
    SetCurrentLauncher(std::make_shared<SystemLauncher>());
    const std::string out = Path("argv.txt");
    // The fake browser writes each argument in brackets to a temporary file, then moves it into
    // place so the test never reads a half-written file.
    const std::string browser = MakeProgram(
        Path("tools/fake-browser"), "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + out + ".tmp'\n/bin/mv '" +
                                        out + ".tmp' '" + out + "'\n");
    ASSERT_TRUE(launcher_.SetDefaultBrowser(browser));
    // The address mixes blanks, an option-like word, a command separator, substitution and quotes.
    // One bracketed argument and no "pwned" file show that nothing was split or run by a shell.
    const std::string address = "http://a/ -x;touch " + Path("pwned") + " & $(id) 'q'";
    launcher_.BrowseWeb(address);
    // Polls for up to about five seconds, since the browser runs on its own after BrowseWeb
    // returns.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) ::usleep(10000);
    EXPECT_EQ(ReadFile(out), "[" + address + "]");
    EXPECT_FALSE(std::filesystem::exists(Path("pwned")));
}
