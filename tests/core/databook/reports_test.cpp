/*
 * Tests the plain-text reports of a category and how TMixedProcedure names, writes and opens the
 * report file. CategoryReportText reads one category section of a parsed document and writes
 * numbered, labelled lines for the given record type. SetReportFile turns a caption into a
 * lower-case file name inside the program folder, falling back to a default name. SaveReport
 * writes GB18030 text with one more CRLF and keeps the text in LastReport, and OpenReport hands
 * the file to the current launcher. ReportTest uses ScratchEnv's folders, which are reached
 * through Path().
 */
#include "core/common/encoding.h"
#include "core/databook/reports.h"
#include "core/databook/weblauncher.h"
#include "core/platform/launcher.h"
#include "platform/scratch_env.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantaro;

namespace {

// Fixtures are written in UTF-8 and converted to GB18030 before parsing, so labels and values pass
// through the same encoding as bytes read from disk.
IniDocument Doc(const std::string& utf8) { return IniDocument::Parse(Utf8ToGb18030(utf8)); }

class ReportTest : public test::ScratchEnv {};

} // namespace

TEST(ReportText, WebCategoryLinesPerRecord) {
    const auto doc = Doc("[7]\r\ncount=2\r\n0.HName=甲\r\n0.HAdrr=http://a\r\n0.HImageVerify=17\r\n"
                         "1.HName=乙\r\n1.HAdrr=http://b\r\n");
    // Type 1 gives only a name line and an address line per record; record 0's extra HImageVerify
    // key produces no line of its own.
    EXPECT_EQ(CategoryReportText(doc, 7, 1), "0.网址名： 甲\r\n0.网址地址： http://a\r\n"
                                             "1.网址名： 乙\r\n1.网址地址： http://b\r\n");
}

TEST(ReportText, ContactAndSerialKeyLabelsInKeyOrder) {
    std::string section = "[3]\r\ncount=1\r\n";
    const char* keys[] = {"hyourname", "hhomepage", "hemail", "hshouji1", "hxiaomingtong1", "hphone1",
                          "hqq1", "hgonghang", "hjianghang", "hnonghang", "hshengfengzhengTrue",
                          "hshengfengzhengFalse"};
    // Record 0 gets v0 to v11 in key order, so each expected label can be matched to the key that
    // feeds it.
    for (int i = 0; i < 12; ++i) section += std::string("0.") + keys[i] + "=v" + std::to_string(i) + "\r\n";
    EXPECT_EQ(CategoryReportText(Doc(section), 3, 3),
              "0.名字： v0\r\n0.主页： v1\r\n0.电子邮箱： v2\r\n0.手机号码： v3\r\n0.小灵通号码： v4\r\n"
              "0.家庭电话： v5\r\n0.QQ： v6\r\n0.工行帐号： v7\r\n0.建行帐号： v8\r\n0.农行帐号： v9\r\n"
              "0.真的身份证： v10\r\n0.假的身份证： v11\r\n");

    const auto keysDoc = Doc("[9]\r\ncount=2\r\n0.hSoftKeyname=A\r\n1.hSoftKeyname=B\r\n1.hversion=2\r\n"
                             "1.hversiontype=pro\r\n1.hcdkey=K-1\r\n1.hmemo=m\r\n");
    // Only the start is compared: record 0 has no hversion key, so its version label still appears
    // with nothing after it.
    EXPECT_EQ(CategoryReportText(keysDoc, 9, 5).rfind("0.软件名： A\r\n0.版本： \r\n", 0), 0u);
    // CdKeyReportText labels one record's five fields in the same order and ends every line with
    // CRLF, including the last, unlike RecordItemHint.
    EXPECT_EQ(CdKeyReportText({"B", "2", "pro", "K-1", "m"}), "软件名： B\r\n版本： 2\r\n版本类型： pro\r\nCDKEY： K-1\r\n说明： m\r\n");
    // A type without records gives nothing; a damaged count reads only what is there.
    EXPECT_EQ(CategoryReportText(keysDoc, 9, 4), "");
    // Even with count 99999999 the output holds just record 0's two lines, and its missing address
    // still gets its label.
    EXPECT_EQ(CategoryReportText(Doc("[1]\r\ncount=99999999\r\n0.HName=x\r\n"), 1, 1),
              "0.网址名： x\r\n0.网址地址： \r\n");
}

TEST_F(ReportTest, ReportFileNameStaysInTheProgramFolder) {
    const std::string folder = Path("vantaro/");
    struct Case {
        std::string name, file;
    } cases[] = {
        {"My Links", "my links.txt"},
        {"Links.Old", "links.old"},
        {"", "quorin默认文本浏览文件名.txt"},
        {"..", "quorin默认文本浏览文件名.txt"},
        {".", "quorin默认文本浏览文件名.txt"},
        {"../../etc/passwd", "....etcpasswd"},
        {"a\\b:c*?", "abc.txt"},
        {"x\ny\t\x01", "xy.txt"},
        {"  \x02 ", "quorin默认文本浏览文件名.txt"},
        {"软件 KEY", "软件 key.txt"},
    };
    // One procedure is reused for every case, so each SetReportFile call must replace ReportFile
    // outright rather than build on the previous name.
    TMixedProcedure p;
    for (const auto& c : cases) {
        p.SetReportFile(c.name);
        EXPECT_EQ(p.ReportFile, folder + c.file) << c.name;
    }
}

TEST_F(ReportTest, SaveWritesGb18030WithAFinalLineEndAndOpenShowsIt) {
    auto recorder = std::make_shared<RecordingLauncher>();
    auto previous = SetCurrentLauncher(recorder);
    TMixedProcedure p;
    p.SetReportFile("Links");
    // A longer file already at the path checks that saving truncates; any leftover bytes would
    // show up after the new text.
    WriteFile(p.ReportFile, "an older and much longer report that must not survive");
    ASSERT_TRUE(p.SaveReport("0.网址名： 甲\r\n"));
    // The expected bytes are the GB18030 form of the text followed by one more CRLF, so a text
    // that already ends in CRLF leaves an empty last line.
    EXPECT_EQ(ReadFile(p.ReportFile), "0.\xCD\xF8\xD6\xB7\xC3\xFB\xA3\xBA \xBC\xD7\r\n\r\n");
    EXPECT_EQ(p.LastReport, "0.网址名： 甲\r\n");
    p.OpenReport();
    // The recorder keeps its logged calls after it is uninstalled, so the previous launcher can be
    // put back before they are checked.
    SetCurrentLauncher(previous);
    EXPECT_EQ(recorder->Calls(),
              (std::vector<RecordingLauncher::Call>{{RecordingLauncher::Kind::Document, p.ReportFile, {}}}));
}

TEST_F(ReportTest, WriteProtectedFolderIsAnErrorAndLeavesNoFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TMixedProcedure p;
    p.SetReportFile("r");
    ::chmod(Path("vantaro").c_str(), 0500);
    std::string error;
    // With the folder set to 0500 nothing can be created in it, so the save must fail and fill
    // error.
    EXPECT_FALSE(p.SaveReport("text", &error));
    ::chmod(Path("vantaro").c_str(), 0700);
    EXPECT_NE(error.find(p.ReportFile), std::string::npos);
    // Write permission is given back first so the scratch folder can be inspected and cleaned;
    // is_empty shows that the failed save left no partial file behind.
    EXPECT_TRUE(std::filesystem::is_empty(Path("vantaro")));
}

TEST_F(ReportTest, ReportReplacesOnlyReports) {
    // Files of the program's folder that a report name can meet: they survive byte for byte and
    // the report goes beside them as "<name>.txt"; a folder under a ".txt" name is passed over.
    struct Case {
        std::string name;     // as the category or row caption reads
        std::string existing; // what lies in the folder under the report's name
        bool folder;
        std::string file;     // where the report goes
    } cases[] = {
        {"a.db", "a.db", false, "a.db.txt"},
        {"CD1.db", "cd1.db", false, "cd1.db.txt"},
        {"Links.Old", "links.old", false, "links.old.txt"},
        {"notes", "notes.txt", true, "notes (2).txt"},
    };
    // 4096 bytes starting with a database header, including its NUL; the test compares it byte for
    // byte after the save.
    const std::string catalogue = std::string("SQLite format 3\0", 16) + std::string(4080, '\x5A');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string there = Path("vantaro/" + c.existing);
        // The "notes" case puts a folder where notes.txt would go, so the report has to take the
        // numbered name instead.
        if (c.folder) std::filesystem::create_directories(there);
        else WriteFile(there, catalogue);
        TMixedProcedure p;
        p.SetReportFile(c.name);
        std::string error;
        ASSERT_TRUE(p.SaveReport("报告", &error)) << error;
        EXPECT_EQ(p.ReportFile, Path("vantaro/" + c.file));
        EXPECT_EQ(ReadFile(p.ReportFile), Utf8ToGb18030("报告\r\n"));
        if (c.folder) EXPECT_TRUE(std::filesystem::is_directory(there));
        else EXPECT_EQ(ReadFile(there), catalogue);
    }
}

TEST_F(ReportTest, ReportOfTheSameNameReplacesTheOneWrittenBefore) {
    TMixedProcedure p;
    // A report written under a name of its own is replaced by the next one of that name...
    p.SetReportFile("Links.Old");
    ASSERT_TRUE(p.SaveReport("first"));
    p.SetReportFile("Links.Old");
    ASSERT_TRUE(p.SaveReport("second"));
    EXPECT_EQ(p.ReportFile, Path("vantaro/links.old"));
    EXPECT_EQ(ReadFile(p.ReportFile), "second\r\n");
    // A name that already has its own extension is written under exactly that name, so no ".txt"
    // file may appear alongside it.
    EXPECT_FALSE(std::filesystem::exists(Path("vantaro/links.old.txt")));
    // ...but not once another file has taken its place; a ".txt" report is always replaced.
    WriteFile(Path("vantaro/links.new"), "someone else's");
    // The path stays the same but the file is another one; the next save must not take it for the
    // report it wrote before.
    std::filesystem::rename(Path("vantaro/links.new"), Path("vantaro/links.old"));
    p.SetReportFile("Links.Old");
    ASSERT_TRUE(p.SaveReport("third"));
    EXPECT_EQ(ReadFile(Path("vantaro/links.old")), "someone else's");
    EXPECT_EQ(ReadFile(Path("vantaro/links.old.txt")), "third\r\n");
    // "Plain" maps to plain.txt under the ".txt" rule, and a file already there is simply
    // overwritten.
    WriteFile(Path("vantaro/plain.txt"), "old report");
    p.SetReportFile("Plain");
    ASSERT_TRUE(p.SaveReport("new"));
    EXPECT_EQ(ReadFile(Path("vantaro/plain.txt")), "new\r\n");
}

TEST_F(ReportTest, UndecodableBytesOfTheNameNameTheFileAsThoseBytes) {
    // A caption holding the escape of byte 0xE9 (Latin-1 "é" that GB18030 could not read).
    TMixedProcedure p;
    p.SetReportFile("Caf\xED\xB3\xA9");
    // Only the ASCII letters are lower-cased; the escaped byte becomes that raw byte in the file
    // name.
    EXPECT_EQ(p.ReportFile, Path("vantaro/caf\xE9.txt"));
    ASSERT_TRUE(p.SaveReport("x"));
    EXPECT_TRUE(std::filesystem::exists(Path("vantaro/caf\xE9.txt")));
}
