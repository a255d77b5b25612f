/*
 * Tests THistory, which keeps several lists of paths and search texts in files named by
 * THistory::kFileNames. SetUp points HOME, the XDG folders and VANTARO_HOME into a fresh temporary
 * folder, and the tests expect the files under folder_. Read and WriteRaw reach those files
 * directly, so tests can check the exact bytes with CRLF endings and plant damaged content. Each
 * THistory is constructed after its files are prepared, and a second instance shows what a later
 * run would load.
 */
#include "core/common/history.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantaro;
namespace fs = std::filesystem;

namespace {

using L = THistory::List;

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/vantaro_history_XXXXXX";
        root_ = ::mkdtemp(tmpl);
        // prog is not created here; constructing THistory has to make it.
        folder_ = root_ + "/prog";
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        ::setenv("VANTARO_HOME", folder_.c_str(), 1);
    }
    void TearDown() override {
        ::chmod(folder_.c_str(), 0755);
        fs::remove_all(root_);
    }

    std::string Read(L list) const {
        // The enum value indexes kFileNames, so the order of List and of the name array must
        // agree.
        std::ifstream in(folder_ + "/" + THistory::kFileNames[static_cast<int>(list)], std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteRaw(L list, const std::string& bytes) const {
        fs::create_directories(folder_);
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before THistory reads them.
        std::ofstream(folder_ + "/" + THistory::kFileNames[static_cast<int>(list)], std::ios::binary) << bytes;
    }
    std::string Touch(const std::string& name) const {
        std::string p = root_ + "/" + name;
        std::ofstream(p) << "x";
        return p;
    }

    std::string root_, folder_;
};

TEST_F(HistoryTest, FirstRunCreatesFourEmptyFilesInTheProgramFolder) {
    THistory h;
    EXPECT_EQ(h.LastError(), "");
    for (const char* name : THistory::kFileNames) {
        ASSERT_TRUE(fs::exists(folder_ + "/" + name)) << name;
        EXPECT_EQ(fs::file_size(folder_ + "/" + name), 0u) << name;
    }
}

TEST_F(HistoryTest, FilePathsKeepCaseAndOrderAndAreNotRepeated) {
    THistory h;
    h.AddDataFile("/Data/B.qdf");
    h.AddDataFile("/Data/A.qdf");
    // The doubled slash names the same file, so this entry is not added again.
    h.AddDataFile("/Data//B.qdf");  // the same file
    h.AddDataFile("/data/b.qdf");   // another file on a case-sensitive system
    EXPECT_EQ(h.DataFiles(), (std::vector<std::string>{"/Data/B.qdf", "/Data/A.qdf", "/data/b.qdf"}));
    // Each entry, the last included, ends with CRLF.
    EXPECT_EQ(Read(L::DataFiles), "/Data/B.qdf\r\n/Data/A.qdf\r\n/data/b.qdf\r\n");
}

TEST_F(HistoryTest, SearchTextsAreLowerCasedAndStoredAsGbk) {
    THistory h;
    h.AddCatalogueSearchText("Setup.EXE");
    // After lower-casing this equals the first text, so it is not stored twice.
    h.AddCatalogueSearchText("SETUP.exe");
    h.AddDataSearchText("网址ABC");
    EXPECT_EQ(Read(L::CatalogueSearchTexts), "setup.exe\r\n");
    // The data search text is stored as GBK bytes and read back as UTF-8.
    EXPECT_EQ(Read(L::DataSearchTexts), "\xCD\xF8\xD6\xB7" "abc\r\n");

    THistory next; // the next run offers them in that form
    EXPECT_EQ(next.CatalogueSearchTexts(), (std::vector<std::string>{"setup.exe"}));
    EXPECT_EQ(next.DataSearchTexts(), (std::vector<std::string>{"网址abc"}));
}

TEST_F(HistoryTest, DamagedFilesLoadWithoutLoss) {
    const std::string longLine(200000, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> entries;
    } cases[] = {
        {"no final line end", "/a\r\n/b", {"/a", "/b"}},
        {"lone CR and LF", "/a\r/b\n/c\r\n\r\n", {"/a", "/b", "/c"}},
        {"very long line", "/a\r\n/" + longLine + "\r\n", {"/a", "/" + longLine}},
        {"binary garbage", std::string("\x00\xFF\x81\r\n/z", 7), {}},
    };
    for (const Case& c : cases) {
        WriteRaw(L::CatalogueFiles, c.bytes);
        THistory h;
        // A NUL does not end loading: the undecodable line still becomes an entry, followed by /z.
        if (std::string(c.what) == "binary garbage") {
            ASSERT_EQ(h.CatalogueFiles().size(), 2u) << c.what;
            EXPECT_EQ(h.CatalogueFiles()[1], "/z");
        } else {
            EXPECT_EQ(h.CatalogueFiles(), c.entries) << c.what;
        }
        // The garbage entry names no file; pruning must not trip over it.
        h.PruneMissingFiles(L::CatalogueFiles);
        EXPECT_TRUE(h.CatalogueFiles().empty()) << c.what;
    }
}

// Bytes that do not decode are written back unchanged alongside the new entry.
TEST_F(HistoryTest, UndecodableBytesSurviveARewrite) {
    const std::string raw = "/disc\xFF\xFE.db\r\n";
    WriteRaw(L::CatalogueFiles, raw);
    THistory h;
    h.AddCatalogueFile("/new.db");
    EXPECT_EQ(Read(L::CatalogueFiles), raw + "/new.db\r\n");
}

TEST_F(HistoryTest, MissingFilesLeaveTheFileAtTheNextAddition) {
    const std::string kept = Touch("Kept.db"), gone = root_ + "/Gone.db";
    WriteRaw(L::CatalogueFiles, gone + "\r\n" + kept + "\r\n");
    THistory h;
    EXPECT_EQ(h.PruneMissingFiles(L::CatalogueFiles), (std::vector<std::string>{kept}));
    // Pruning only changes the list in memory; the next addition writes the pruned list.
    EXPECT_EQ(Read(L::CatalogueFiles), gone + "\r\n" + kept + "\r\n"); // not written by pruning
    const std::string other = Touch("Other.db");
    h.AddCatalogueFile(other);
    EXPECT_EQ(Read(L::CatalogueFiles), kept + "\r\n" + other + "\r\n");
}

TEST_F(HistoryTest, WriteBackOfTheWindowRowsKeepsTheirOrder) {
    std::vector<std::string> files;
    for (const char* n : {"1.qdf", "2.qdf", "3.qdf", "4.qdf", "5.qdf"}) files.push_back(Touch(n));
    THistory h;
    for (const auto& f : files) h.AddDataFile(f);
    // Two rows deleted in the window: the list is rebuilt from the rows, then written at close.
    std::vector<std::string> rows{files[0], files[2], files[4]};
    // Rebuild replaces the list in memory, and WriteBack saves exactly these rows in this order.
    h.Rebuild(L::DataFiles, rows);
    ASSERT_TRUE(h.WriteBack(L::DataFiles, rows));
    EXPECT_EQ(Read(L::DataFiles), files[0] + "\r\n" + files[2] + "\r\n" + files[4] + "\r\n");

    // Every row deleted: the close writes the list out empty instead of keeping the old entries.
    h.Rebuild(L::DataFiles, {});
    ASSERT_TRUE(h.WriteBack(L::DataFiles, {}));
    EXPECT_EQ(Read(L::DataFiles), "");
    // A fresh instance proves the empty list was really written, not just kept in memory.
    EXPECT_TRUE(THistory().DataFiles().empty());
}

TEST_F(HistoryTest, ReadOnlyProgramFolderReportsAnErrorAndKeepsTheFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    WriteRaw(L::CatalogueFiles, "/old.db\r\n");
    ::chmod(folder_.c_str(), 0555);
    THistory h;
    EXPECT_FALSE(h.AddCatalogueFile("/new.db"));
    EXPECT_NE(h.LastError().find("BatchFileHistory.ini"), std::string::npos);
    // The addition stays in memory even though saving failed.
    EXPECT_EQ(h.CatalogueFiles(), (std::vector<std::string>{"/old.db", "/new.db"}));
    EXPECT_EQ(Read(L::CatalogueFiles), "/old.db\r\n");
}

TEST_F(HistoryTest, AFileThatCannotBeReplacedReportsAnErrorAndLeavesTheOthersWorking) {
    THistory h;
    // A folder in the file's place cannot be replaced by a file, whoever runs the test.
    fs::remove(folder_ + "/QuorinDataHistory.ini");
    fs::create_directories(folder_ + "/QuorinDataHistory.ini/x");
    EXPECT_FALSE(h.AddDataFile("/a.qdf"));
    EXPECT_NE(h.LastError().find("QuorinDataHistory.ini"), std::string::npos);
    EXPECT_EQ(h.DataFiles(), (std::vector<std::string>{"/a.qdf"}));
    EXPECT_TRUE(h.AddCatalogueFile("/b.db"));
    EXPECT_EQ(Read(L::CatalogueFiles), "/b.db\r\n");
    // The folder's contents are left as they were: nothing was written inside it.
    EXPECT_EQ(fs::directory_iterator(folder_ + "/QuorinDataHistory.ini/x"), fs::directory_iterator());
}

TEST_F(HistoryTest, UnusableProgramFolderReportsAnError) {
    // A file where the folder should be: nothing can be created there, whoever runs the test.
    std::ofstream(folder_) << "not a folder";
    THistory h;
    // The error is set by the constructor, before any addition.
    EXPECT_FALSE(h.LastError().empty());
    EXPECT_FALSE(h.AddDataFile("/a.qdf"));
    EXPECT_EQ(h.DataFiles().size(), 1u);
}

} // namespace
