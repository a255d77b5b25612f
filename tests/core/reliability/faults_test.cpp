// Writes that fail: a full disk (a file size limit makes every write past it fail, as a full disk
// does), a folder made read-only during an import, a data file replaced by another program
// between reading and writing. The user hears of it, and no file holding data changes.
#include "core/catalogue/cataloguestore.h"
#include "core/common/history.h"
#include "core/databook/datafile.h"
#include "core/databook/quorinini.h"
#include "core/platform/registry.h"

#include "catalogue/catalogue_fixture.h"
#include "process_helpers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

using namespace vantaro;
using namespace reltest;

namespace {

class FaultTest : public cattest::TempFolder {
protected:
    // Every name in the folder but `keep`: what a failed write may have left behind.
    std::vector<std::string> Leftovers(const std::string& folder, const std::vector<std::string>& keep) {
        std::vector<std::string> left;
        for (const auto& name : cattest::Listing(folder))
            if (std::find(keep.begin(), keep.end(), name) == keep.end()) left.push_back(name);
        return left;
    }

    // cdvault-cli with `args`, writing no file over `limit` bytes. Its messages come through a
    // pipe, which the limit does not cut short.
    Exit CliWithLimit(rlim_t limit, std::vector<std::string> args) {
        args.insert(args.begin(), VANTARO_CLI_PATH);
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        Exit e;
        // The limit is set in a child of the test; the program, started from there, inherits it.
        e.code = WithFileSizeLimit(limit, [&] {
            ::close(pipeFds[0]);
            const pid_t pid = proctest::Start(args, {}, -1, pipeFds[1]);
            const int code = pid < 0 ? 127 : proctest::Wait(pid);
            if (code < 0) ::raise(SIGKILL); // ended by a signal: the test sees it as it was
            return code;
        });
        ::close(pipeFds[1]);
        char buf[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) e.err.append(buf, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        return e;
    }

    void MakeTree(const std::string& root, int folders, int files) {
        for (int f = 0; f < folders; ++f) {
            const std::string folder = root + "/folder" + std::to_string(f);
            cattest::fs::create_directories(folder);
            for (int i = 0; i < files; ++i)
                cattest::WriteFile(folder + "/a file with a long name to fill pages " + std::to_string(i), "x");
        }
    }
};

} // namespace

TEST_F(FaultTest, FullDiskDuringCliWritesLeavesTheFilesAsTheyWere) {
    cattest::fs::create_directories(Path("out"));
    const std::string book = Path("out/book.qdf");
    CreateNewDataFile(book)->WriteString("Options", "Note", "kept");
    MakeTree(Path("small"), 1, 3);
    MakeTree(Path("big"), 20, 100);
    const std::string catalogue = Path("out/discs.db");
    ASSERT_EQ(RunCli({"import", Path("small"), catalogue}, Path("err.txt")).code, 0);
    const std::string bookBefore = ReadBytes(book);
    const std::string catalogueBefore = ReadBytes(catalogue);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string file;
    } cases[] = {
        {"data new --force", {"data", "new", "--force", book}, book},
        {"import --overwrite", {"import", "--overwrite", Path("big"), catalogue}, catalogue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Exit e = CliWithLimit(64, c.args);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(e.err.find(c.file), std::string::npos) << e.err;
        EXPECT_EQ(ReadBytes(book), bookBefore);
        EXPECT_EQ(ReadBytes(catalogue), catalogueBefore);
        EXPECT_EQ(Leftovers(Path("out"), {"book.qdf", "discs.db"}), std::vector<std::string>());
    }
}

TEST_F(FaultTest, FullDiskDuringCoreWritesIsReportedAndChangesNothing) {
    const std::string book = Path("book.qdf");
    CreateNewDataFile(book)->WriteString("Options", "Note", std::string(3000, 'k'));
    THistory(Path("history")).AddDataFile("/home/user/book.qdf");
    ASSERT_TRUE(RegWriteText(RegRoot::CurrentUser, "Software\\Vantaro", "Page", std::string(3000, 'p')));
    const std::string history = Path("history/QuorinDataHistory.ini");
    const std::vector<std::string> files = {book, history, RegistryStorePath()};
    std::vector<std::string> before;
    for (const auto& f : files) before.push_back(ReadBytes(f));

    // Each reports 0 when the failure was told to the caller.
    const std::pair<const char*, std::function<int()>> writes[] = {
        {"data file",
         [&] {
             try {
                 TQuorinIniFile(book, 2).WriteString("Options", "More", "x");
             } catch (const IniWriteError& e) {
                 return std::string(e.what()).find(book) != std::string::npos ? 0 : 3;
             }
             return 1;
         }},
        {"new data file over an old one",
         [&] {
             try {
                 CreateNewDataFile(book);
             } catch (const IniCreateError&) {
                 return 0;
             }
             return 1;
         }},
        {"history",
         [&] {
             THistory h(Path("history"));
             return !h.AddDataFile("/home/user/other.qdf") && !h.LastError().empty() ? 0 : 1;
         }},
        {"registry store", [&] { return RegWriteText(RegRoot::CurrentUser, "Software\\Vantaro", "Other", "x") ? 1 : 0; }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        EXPECT_EQ(WithFileSizeLimit(16, write), 0);
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadBytes(files[i]), before[i]) << files[i];
    }
    EXPECT_EQ(Leftovers(dir, {"book.qdf", "history", "config"}), std::vector<std::string>());
    EXPECT_EQ(Leftovers(Path("config/vantaro"), {"registry.ini"}), std::vector<std::string>());
    EXPECT_EQ(Leftovers(Path("history"), {THistory::kFileNames[0], THistory::kFileNames[1], THistory::kFileNames[2],
                                          THistory::kFileNames[3]}),
              std::vector<std::string>());
}

TEST_F(FaultTest, FolderMadeReadOnlyDuringAnImportKeepsTheOldCatalogue) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    cattest::fs::create_directories(Path("out"));
    MakeTree(Path("small"), 1, 3);
    MakeTree(Path("big"), 60, 100);
    const std::string catalogue = Path("out/discs.db");
    ASSERT_EQ(RunCli({"import", Path("small"), catalogue}, Path("err.txt")).code, 0);
    const std::string before = ReadBytes(catalogue);

    const pid_t pid = StartCli({"import", "--overwrite", Path("big"), catalogue}, Path("err.txt"));
    ASSERT_GT(pid, 0);
    // Once the import has begun to write, the folder is taken away from it.
    const std::string temp = ".cdvault-tmp-" + std::to_string(pid) + ".";
    auto begun = [&] {
        for (const auto& entry : cattest::fs::directory_iterator(Path("out")))
            if (entry.path().filename().string().rfind(temp, 0) == 0) return true;
        return false;
    };
    for (int i = 0; i < 5000 && !begun(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::chmod(Path("out").c_str(), 0555), 0);
    const int code = WaitFor(pid);
    ::chmod(Path("out").c_str(), 0755);
    EXPECT_EQ(code, 2);
    const std::string err = ReadBytes(Path("err.txt"));
    EXPECT_NE(err.find(catalogue), std::string::npos) << err;
    EXPECT_EQ(ReadBytes(catalogue), before);
    // The next import removes what the refused one could not.
    EXPECT_EQ(RunCli({"import", "--overwrite", Path("small"), catalogue}, Path("err.txt")).code, 0);
}

TEST_F(FaultTest, DataFileReplacedBetweenReadingAndWriting) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> replace;
        bool written; // the change lands in what now holds the name
    };
    const Case cases[] = {
        {"by another data file",
         [](const std::string& p) {
             cattest::WriteFile(p + ".other", "[Options]\r\nFrom=other\r\n");
             ::rename((p + ".other").c_str(), p.c_str());
         },
         true},
        {"by a folder",
         [](const std::string& p) {
             ::unlink(p.c_str());
             ::mkdir(p.c_str(), 0755);
         },
         false},
        {"by nothing",
         [](const std::string& p) { ::unlink(p.c_str()); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path(std::string("book-") + std::to_string(&c - cases) + ".qdf");
        CreateNewDataFile(path)->WriteString("Options", "From", "ours");
        TQuorinIniFile file(path, 2);
        ASSERT_EQ(file.ReadString("Options", "From"), "ours");
        c.replace(path);
        if (c.written) {
            file.WriteString("Options", "Added", "yes");
            // The other program's file is kept and changed, not overwritten by what was read before.
            EXPECT_EQ(file.ReadString("Options", "From"), "other");
            EXPECT_EQ(TQuorinIniFile(path, 2).ReadString("Options", "Added"), "yes");
        } else {
            EXPECT_THROW(file.WriteString("Options", "Added", "yes"), IniWriteError);
            struct stat st {};
            EXPECT_EQ(::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode), false) << "no file is made in its place";
        }
    }
}
