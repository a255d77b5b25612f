/*
 * Tests the databook exports end to end: favourites folders of .url shortcuts, a Netscape-style
 * bookmarks HTML file, a contacts workbook and the command line that drives all of them. Each
 * fixture builds a fresh data file with MakeFile, runs an export, then reads the result back the
 * way another program would: a directory walk, unzip plus regexes, or Python's strict XML and HTML
 * parsers. The Python scripts print awkward text as "x:"-prefixed hex so that HexLines can turn it
 * back into exact bytes. The workbook tests only build when VANTARO_HAVE_XLSXWRITER is defined.
 */
#include "core/common/encoding.h"
#include "core/databook/datafile.h"
#include "core/databook/exports.h"
#include "platform/scratch_env.h"
#include "cli/process_runner.h"

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantaro;
namespace fs = std::filesystem;

namespace {

RecordRow Web(std::string name, std::string address) { return {{std::move(name), std::move(address)}, 17, false}; }
// Builds a twelve-field contact record in which only the name and the three phone fields are set
// and every other slot stays empty.
RecordRow Contact(std::string name, std::string home, std::string mobile, std::string small) {
    // Key order: hyourname, hhomepage, hemail, hshouji1, hxiaomingtong1, hphone1, ...
    std::vector<std::string> f(12);
    f[0] = std::move(name);
    f[3] = std::move(mobile);
    f[4] = std::move(small);
    f[5] = std::move(home);
    return {f, 12, false};
}

// One category of a fixture file: its tree node plus the records MakeFile writes under its id and
// type.
struct Category {
    CategoryNode node;
    std::vector<RecordRow> records;
};

// The exit code and captured output of a spawned program; code stays -1 unless the run fills it
// in.
struct Ran {
    int code = -1;
    std::string out, err;
};

// Runs a program (unzip, our command line) and reads what it printed.
Ran Spawned(std::vector<std::string> args, const std::string&) {
    // The second argument is never used; the runner captures stdout and stderr itself.
    const proctest::TRun r = proctest::Run(std::move(args));
    return {r.code, r.out, r.err};
}

// The system's Python, not a shim that looks for its home in HOME (which the tests move).
std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Turns pairs of hex digits into bytes, for example "e4b8ad" becomes the three UTF-8 bytes of 中;
// an odd trailing digit is dropped.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Lines of tab-separated fields; a field marked by the script as hex ("x:...") is decoded.
std::vector<std::string> HexLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::string decoded;
        std::istringstream fields(line);
        // Tabs become '|', so the script line "A1<TAB>x:e4b8ad" comes back as "A1|中". A decoded
        // value that holds a tab keeps it, which is why "tab\tok" survives intact.
        for (std::string f; std::getline(fields, f, '\t');) {
            if (!decoded.empty()) decoded += '|';
            decoded += f.rfind("x:", 0) == 0 ? FromHex(f.substr(2)) : f;
        }
        lines.push_back(decoded);
    }
    return lines;
}

// The cells of the first sheet as a strict XML parser reads them: "A1|text" per string cell.
const char* kReadSheet = R"(
import sys
from xml.dom import minidom
sheet = minidom.parse(sys.argv[1])
shared = minidom.parse(sys.argv[2])
def text(node):
    return ''.join(c.data for t in node.getElementsByTagName('t') for c in t.childNodes)
strings = [text(si) for si in shared.getElementsByTagName('si')]
for c in sheet.getElementsByTagName('c'):
    if c.getAttribute('t') == 's':
        v = c.getElementsByTagName('v')[0].firstChild.data
        print(c.getAttribute('r') + '\tx:' + strings[int(v)].encode('utf-8').hex())
)";

// A bookmarks file as an HTML parser reads it (strict UTF-8): "depth|H3|name" for a folder,
// "depth|A|title|href" for a link, depth counting the DL lists it is in.
const char* kReadBookmarks = R"(
import sys, html.parser
class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth, self.tag, self.text, self.href = 0, None, '', None
    def handle_starttag(self, tag, attrs):
        if tag == 'dl':
            self.depth += 1
        elif tag in ('h3', 'a'):
            self.tag, self.text, self.href = tag, '', dict(attrs).get('href')
    def handle_endtag(self, tag):
        if tag == 'dl':
            self.depth -= 1
        elif tag == self.tag:
            line = [str(self.depth), tag.upper(), 'x:' + self.text.encode('utf-8').hex()]
            if tag == 'a':
                line.append('x:' + self.href.encode('utf-8').hex())
            print('\t'.join(line))
            self.tag = None
    def handle_data(self, data):
        if self.tag:
            self.text += data
reader = Reader()
reader.feed(open(sys.argv[1], encoding='utf-8', errors='strict').read())
reader.close()
if reader.depth != 0:
    sys.exit('DL lists not closed: %d' % reader.depth)
)";

// The escape code point that holds a byte the data file could not decode.
std::string Esc(unsigned char byte) {
    // Puts the byte into the low surrogate range and writes it as three UTF-8 bytes, for example
    // 0xE9 gives 0xDCE9, which is the bytes ED B3 A9.
    const unsigned cp = 0xDC00 + byte;
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

// Each test runs in a scratch environment whose Path() names files inside it.
class ExportTest : public test::ScratchEnv {
protected:
    // Writes the category table first and the records second, both inside a single Update.
    // Categories without records write no record section.
    std::string MakeFile(const std::vector<Category>& categories) {
        const std::string path = Path("book.qdf");
        CreateNewDataFile(path);
        TQuorinIniFile file(path, 2);
        file.Update([&](IniDocument& d) {
            CategoryList tree;
            for (const auto& c : categories) tree.push_back(c.node);
            WriteCategoryTable(d, tree);
            for (const auto& c : categories)
                if (!c.records.empty()) WriteRecords(d, c.node.id, c.node.type, c.records);
        });
        return path;
    }

    // web 0 (2 records) > b 3 (1) > c 4 (1); web 0 > "x/../y" 5 (1); contacts 1 ...
    std::string WebFile() {
        // Each node reads as type, id, name, depth: types 1 and 3 are web and contact, and depth
        // puts b under web, c under b, and x/../y under web.
        return MakeFile({
            {{1, 0, "网址", 0}, {Web("首页", "http://a/"), Web("../../escape", "http://e/")}},
            {{1, 3, "b", 1}, {Web("B1", "http://b/")}},
            {{1, 4, "c", 2}, {Web("C1", "http://c/?q=1&r=2")}},
            {{1, 5, "x/../y", 1}, {Web("Y1", "http://y/")}},
            {{3, 1, "个人信息簿", 0}, {Contact("n", "1", "2", "3")}},
        });
    }

    // Maps each regular file's path relative to root to its contents, so a whole export output can
    // be compared with a single map.
    std::map<std::string, std::string> Tree(const std::string& root) {
        std::map<std::string, std::string> files;
        for (auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadFile(e.path().string());
        return files;
    }

    // The body of an Internet shortcut, with CRLF line ends, as the exports write it.
    static std::string Url(const std::string& address) { return "[InternetShortcut]\r\nURL=" + address + "\r\n"; }

    // Cell reference -> text, from the first worksheet and the shared strings.
    std::map<std::string, std::string> Cells(const std::string& book, std::string* sheetXml = nullptr,
                                             std::string* workbookXml = nullptr) {
        const std::string scratch = Path("unzip.out");
        const std::string sheet = Spawned({"unzip", "-p", book, "xl/worksheets/sheet1.xml"}, scratch).out;
        const std::string shared = Spawned({"unzip", "-p", book, "xl/sharedStrings.xml"}, scratch).out;
        if (sheetXml) *sheetXml = sheet;
        if (workbookXml) *workbookXml = Spawned({"unzip", "-p", book, "xl/workbook.xml"}, scratch).out;
        std::vector<std::string> strings;
        // Only a shared string that has one t element and no nested markup matches. Text keeps its
        // XML escapes, which is why "c<&>" is expected as "c&lt;&amp;&gt;".
        const std::regex si("<si><t[^>]*>([^<]*)</t></si>");
        for (auto it = std::sregex_iterator(shared.begin(), shared.end(), si); it != std::sregex_iterator(); ++it)
            strings.push_back((*it)[1]);
        std::map<std::string, std::string> cells;
        // Only string cells (t="s") are read. Their v holds an index into the shared strings, and
        // at() throws if that index is out of range.
        const std::regex c("<c r=\"([A-Z]+[0-9]+)\"[^>]*t=\"s\"[^>]*><v>([0-9]+)</v></c>");
        for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), c); it != std::sregex_iterator(); ++it)
            cells[(*it)[1]] = strings.at(std::stoul((*it)[2]));
        return cells;
    }

    // The sheet read back by a strict XML parser; fails the test when it is not well-formed.
    std::vector<std::string> ParsedCells(const std::string& book) {
        // The two parts are written to disk because the Python script opens them by file name.
        const std::string sheet = Path("sheet1.xml"), shared = Path("sharedStrings.xml");
        WriteFile(sheet, Spawned({"unzip", "-p", book, "xl/worksheets/sheet1.xml"}, Path("unzip.out")).out);
        WriteFile(shared, Spawned({"unzip", "-p", book, "xl/sharedStrings.xml"}, Path("unzip.out")).out);
        const Ran r = Spawned({Python(), "-c", kReadSheet, sheet, shared}, Path("py.out"));
        EXPECT_EQ(r.code, 0) << r.err;
        return HexLines(r.out);
    }
    // Runs the bookmarks script on the file. A nonzero exit, from bad UTF-8, broken HTML or
    // unclosed DL lists, fails the test.
    std::vector<std::string> ParsedBookmarks(const std::string& file) {
        const Ran r = Spawned({Python(), "-c", kReadBookmarks, file}, Path("py.out"));
        EXPECT_EQ(r.code, 0) << r.err;
        return HexLines(r.out);
    }

    // Prepends the CLI binary and its "data export" subcommand, so callers pass only the data
    // file, the category id, the mode and the target.
    Ran Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {VANTARO_CLI_PATH, "data", "export"});
        return Spawned(args, Path("cli.out"));
    }
};

} // namespace

TEST_F(ExportTest, FavouritesLayOutFoldersAndShortcuts) {
    TQuorinIniFile file(WebFile(), 2);
    const std::string fav = Path("home/Favorites");
    // Category 0 is the root web category, so the whole web subtree is exported. The contact
    // category is of another type and adds nothing.
    const ExportResult r = ExportFavourites(file, 0, fav);
    ASSERT_TRUE(r.ok) << r.error;
    // Five shortcuts: two from the root, one from b, one from c and one from x/../y.
    EXPECT_EQ(r.filesWritten, 5);
    const std::map<std::string, std::string> expected{
        {"首页.url", Url("http://a/")},
        {"....escape.url", Url("http://e/")}, // separators dropped: it stays in the folder
        {"b/B1.url", Url("http://b/")},
        {"b/c/C1.url", Url("http://c/?q=1&r=2")},
        {"x..y/Y1.url", Url("http://y/")},
    };
    // Folder and file names lose their separators rather than being resolved, so "x/../y" becomes
    // the folder "x..y" and nothing leaves the target directory.
    EXPECT_EQ(Tree(fav), expected);
    EXPECT_EQ(ReadFile(fav + "/首页.url"), "[InternetShortcut]\r\nURL=http://a/\r\n"); // GB18030 name, ASCII body
}

TEST_F(ExportTest, FavouritesOfALeafAndWhereTheWalkEnds) {
    // A contact category hanging under a web one ends the walk; so does the next sibling of S.
    const std::string path = MakeFile({
        {{1, 0, "web", 0}, {}},
        {{1, 3, "leaf", 1}, {Web("L", "http://l/")}},
        {{1, 4, "next", 1}, {Web("N", "http://n/")}},
        {{3, 5, "contacts", 2}, {}},
        {{1, 6, "after", 2}, {Web("A", "http://after/")}},
    });
    TQuorinIniFile file(path, 2);
    // Starting at leaf id 3 exports only its own record; its sibling "next" at the same depth
    // stops the walk.
    ASSERT_TRUE(ExportFavourites(file, 3, Path("leaf")).ok);
    EXPECT_EQ(Tree(Path("leaf")), (std::map<std::string, std::string>{{"L.url", Url("http://l/")}}));

    ASSERT_TRUE(ExportFavourites(file, 0, Path("all")).ok);
    EXPECT_EQ(Tree(Path("all")), (std::map<std::string, std::string>{{"leaf/L.url", Url("http://l/")},
                                                                       {"next/N.url", Url("http://n/")}}));
    EXPECT_FALSE(fs::exists(Path("all/next/contacts")));
}

TEST_F(ExportTest, UnusableFolderNameStopsTheExportAndKeepsWhatWasWritten) {
    // (A text of blanks reads as empty: that is no error, see the test of empty texts.)
    for (const std::string bad : {".", "..", "\x01\x02"}) {
        SCOPED_TRACE(bad);
        const std::string path = MakeFile({
            {{1, 0, "web", 0}, {Web("own", "http://o/")}},
            {{1, 3, "good", 1}, {Web("G", "http://g/")}},
            {{1, 4, bad, 1}, {Web("bad", "http://bad/")}},
        });
        TQuorinIniFile file(path, 2);
        const std::string before = ReadFile(path);
        const std::string fav = Path("fav");
        // Cleared because each loop pass exports into the same directory.
        fs::remove_all(fav);
        const ExportResult r = ExportFavourites(file, 0, fav);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("无效的文件夹名"), std::string::npos);
        // "good" comes before the bad node, so its shortcut is already on disk when the export
        // stops, and it stays there.
        EXPECT_EQ(Tree(fav), (std::map<std::string, std::string>{{"good/G.url", Url("http://g/")}}));
        EXPECT_FALSE(fs::exists(Path("bad.url")));
        // The export only reads the data file, and a failure does not change that.
        EXPECT_EQ(ReadFile(path), before);
    }
}

TEST_F(ExportTest, ReadOnlyShortcutIsAnErrorAndStaysAsItWas) {
    TQuorinIniFile file(WebFile(), 2);
    const std::string fav = Path("fav");
    // A shortcut already exists at the path the export will write, and it is made read-only.
    WriteFile(fav + "/b/B1.url", "mine");
    ::chmod((fav + "/b/B1.url").c_str(), 0444);
    const ExportResult r = ExportFavourites(file, 0, fav);
    EXPECT_FALSE(r.ok);
    // The error names the file that could not be written, and its old contents are kept.
    EXPECT_NE(r.error.find("B1.url"), std::string::npos);
    EXPECT_EQ(ReadFile(fav + "/b/B1.url"), "mine");
}

TEST_F(ExportTest, CategoryRemovedFromTheFileWhileExportingIsAnError) {
    const std::string path = WebFile();
    TQuorinIniFile file(path, 2);
    // Another writer takes the category out of the file after the first step.
    class Remover : public ExportProgress {
    public:
        explicit Remover(std::string path) : path_(std::move(path)) {}
        // Called as a progress step. It reloads the tree through a second handle on the same path
        // and drops the first four nodes, which are the four web categories, so category 0 no
        // longer exists.
        bool Step() override {
            TQuorinIniFile other(path_, 2);
            std::atomic<bool> stop{false};
            CategoryList tree = LoadCategoryTree(other, stop).nodes;
            tree.erase(tree.begin(), tree.begin() + 4);
            WriteCategoryTable(other, tree);
            return true;
        }
        std::string path_;
    } remover(path);
    const ExportResult r = ExportFavourites(file, 0, Path("fav"), &remover);
    EXPECT_FALSE(r.ok);
    // The error names the data file whose contents changed under the export.
    EXPECT_NE(r.error.find(path), std::string::npos);
    EXPECT_FALSE(ExportFavourites(file, 0, Path("fav2")).ok);
    // The category is still missing for later exports, and a failed workbook export leaves no file
    // behind.
    EXPECT_FALSE(ExportContactsWorkbook(file, 0, Path("x.xlsx")).ok);
    EXPECT_FALSE(fs::exists(Path("x.xlsx")));
}

TEST(WorkbookName, ExtensionBecomesXlsx) {
    struct Case {
        const char *chosen, *path;
    } cases[] = {{"/d/book", "/d/book.xlsx"},     {"/d/book.xls", "/d/book.xlsx"}, {"/d/Book.XLS", "/d/Book.XLSx"},
                 {"/d/book.xlsx", "/d/book.xlsx"}, {"/d/a.b/book", "/d/a.b/book.xlsx"}, {"/d/book.csv", "/d/book.csv"}};
    for (const auto& c : cases) EXPECT_EQ(WorkbookPath(c.chosen), c.path) << c.chosen;
}

#ifdef VANTARO_HAVE_XLSXWRITER
TEST_F(ExportTest, WorkbookBlocksCellByCell) {
    // Contact category 1 has children "空的" (empty) and "同事". The CDKEY node back at depth 0 ends
    // the walk.
    const std::string path = MakeFile({
        {{1, 0, "网址", 0}, {}},
        {{3, 1, "朋友", 0}, {Contact("张三", "010-1", "139", "0551"), Contact("李四", "", "00123", "")}},
        {{3, 6, "空的", 1}, {}},
        {{3, 7, "同事", 1}, {Contact("a", "1", "2", "3"), Contact("b", "4", "5", "6"), Contact("c<&>", "7", "8", "9")}},
        {{5, 2, "CDKEY", 0}, {}},
    });
    TQuorinIniFile file(path, 2);
    const std::string book = Path("out/联系人.xlsx");
    fs::create_directories(Path("out"));
    // The export must replace this older workbook rather than append to it.
    WriteFile(book, "an older workbook");
    // What a killed export left: its process is gone, so this one clears it away.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    WriteFile(book + ".~" + std::to_string(dead) + ".a1b2c3", "half a workbook");
    // Each non-empty category gives a block: a title row, a header row, one row per record, then a
    // blank row. The empty category gives nothing, so 同事 starts at row 6.
    const ExportResult r = ExportContactsWorkbook(file, 1, book);
    ASSERT_TRUE(r.ok) << r.error;
    std::string sheet, workbook;
    const auto cells = Cells(book, &sheet, &workbook);
    const std::map<std::string, std::string> expected{
        {"A1", "朋友"},  {"A2", "姓名"}, {"B2", "家电话"}, {"C2", "手机"}, {"D2", "小灵通"},
        {"A3", "张三"},  {"B3", "010-1"}, {"C3", "139"},   {"D3", "0551"},
        {"A4", "李四"},  {"C4", "00123"}, // numbers stay text: no leading zero is lost
        {"A6", "同事"},  {"A7", "姓名"}, {"B7", "家电话"}, {"C7", "手机"}, {"D7", "小灵通"},
        {"A8", "a"},     {"B8", "1"},     {"C8", "2"},     {"D8", "3"},
        {"A9", "b"},     {"B9", "4"},     {"C9", "5"},     {"D9", "6"},
        {"A10", "c&lt;&amp;&gt;"}, {"B10", "7"}, {"C10", "8"}, {"D10", "9"},
    };
    EXPECT_EQ(cells, expected);
    // Checks the sheet name in the workbook part and a fixed width for each of the four columns.
    EXPECT_NE(workbook.find("<sheet name=\"测试\""), std::string::npos);
    for (const char* col : {"<col min=\"1\" max=\"1\" width=\"14.7", "<col min=\"2\" max=\"2\" width=\"19.7",
                            "<col min=\"3\" max=\"3\" width=\"28.7", "<col min=\"4\" max=\"4\" width=\"19.7"})
        EXPECT_NE(sheet.find(col), std::string::npos) << col;
    EXPECT_TRUE(fs::is_empty(Path("out")) == false);
    // Only the finished workbook remains: the dead process's temporary file and the export's own
    // temporary file are both gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator{}), 1); // no temporary left, old or new
}

TEST_F(ExportTest, UnwritableWorkbookIsAnErrorAndLeavesNothing) {
    TQuorinIniFile file(MakeFile({{{3, 1, "c", 0}, {Contact("n", "1", "2", "3")}}}), 2);
    // The parent directory does not exist, and the export must fail rather than create it.
    const ExportResult r = ExportContactsWorkbook(file, 1, Path("missing/book.xlsx"));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(Path("missing/book.xlsx")), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("missing")));
}
#endif

TEST_F(ExportTest, CommandLineWritesTheSameExports) {
    const std::string path = WebFile();
    const std::string before = ReadFile(path);
    // The CLI takes the data file, a category id, a mode flag and a target path, and exits 0 on
    // success.
    ASSERT_EQ(Cli({path, "0", "--favourites", Path("dir")}).code, 0);
    EXPECT_EQ(ReadFile(Path("dir/b/c/C1.url")), Url("http://c/?q=1&r=2"));
    EXPECT_EQ(Tree(Path("dir")).size(), 5u);

    ASSERT_EQ(Cli({path, "3", "--report", Path("report.txt")}).code, 0);
    // "0.网址名： B1", "0.网址地址： http://b/", then the final line end, in GB18030.
    EXPECT_EQ(ReadFile(Path("report.txt")), Utf8ToGb18030("0.网址名： B1\r\n0.网址地址： http://b/\r\n\r\n"));
#ifdef VANTARO_HAVE_XLSXWRITER
    ASSERT_EQ(Cli({path, "1", "--xlsx", Path("c.xlsx")}).code, 0);
    EXPECT_EQ(Cells(Path("c.xlsx")).at("A3"), "n");
#endif
    EXPECT_EQ(ReadFile(path), before); // the data file is only read

    struct Case {
        std::vector<std::string> args;
        std::string message;
    } errors[] = {
        {{path, "99", "--report", Path("r2.txt")}, "中没有分类 99"},
        {{path, "x", "--report", Path("r2.txt")}, "不是分类编号"},
        {{path, "1", "--favourites", Path("d2")}, "中没有网址"},
        {{path, "0", "--xlsx", Path("d2.xlsx")}, "中没有联系人"},
        {{Path("none.qdf"), "0", "--report", Path("r2.txt")}, "无法读取"},
        {{path, "0", "--report", Path("no/such/r2.txt")}, Path("no/such/r2.txt")},
        {{path, "1", "--bookmarks", Path("d2.html")}, "中没有网址"},
        {{path, "0", "--bookmarks", Path("no/such/b.html")}, Path("no/such/b.html")},
        {{path, "0", "--pdf", Path("r2.txt")}, "usage"},
    };
    for (const auto& e : errors) {
        const Ran r = Cli(e.args);
        EXPECT_EQ(r.code, 2) << e.message;
        EXPECT_NE(r.err.find(e.message), std::string::npos) << r.err;
    }
    // Failed runs create neither a report file nor a favourites folder.
    EXPECT_FALSE(fs::exists(Path("r2.txt")));
    EXPECT_FALSE(fs::exists(Path("d2")));
}

TEST_F(ExportTest, FavouritesOfEmptyTextsAndUndecodableNames) {
    // An empty text adds no folder; bytes the file could not decode name files as those bytes.
    const std::string latin = "caf" + Esc(0xE9), odd = Esc(0xFF) + "x";
    const std::string path = MakeFile({
        {{1, 0, "web", 0}, {Web("own", "http://o/")}},
        {{1, 3, "", 1}, {Web("E1", "http://e1/")}},
        {{1, 4, "c", 2}, {Web("C1", "http://c1/")}},
        {{1, 5, "b", 1}, {}},
        {{1, 6, "", 2}, {Web("E2", "http://e2/")}},
        {{1, 7, latin, 1}, {Web(odd, "http://x/" + Esc(0xFF))}},
        {{1, 8, "中文", 1}, {Web("名字", "http://z/")}},
    });
    // MakeFile wrote the escape code point back as the single byte 0xE9.
    ASSERT_NE(ReadFile(path).find("caf\xE9\r\n"), std::string::npos); // the data file holds the raw bytes
    TQuorinIniFile file(path, 2);
    const ExportResult r = ExportFavourites(file, 0, Path("fav"));
    ASSERT_TRUE(r.ok) << r.error;
    const std::map<std::string, std::string> expected{
        {"own.url", Url("http://o/")},
        {"E1.url", Url("http://e1/")},
        {"c/C1.url", Url("http://c1/")},
        {"b/E2.url", Url("http://e2/")},
        {"caf\xE9/\xFFx.url", "[InternetShortcut]\r\nURL=http://x/\xFF\r\n"},
        {"中文/名字.url", Url("http://z/")},
    };
    EXPECT_EQ(Tree(Path("fav")), expected);
}

#ifdef VANTARO_HAVE_XLSXWRITER
TEST_F(ExportTest, WorkbookHoldsOnlyWhatXmlCanAndCutsLongValuesWithAWarning) {
    std::string han, clef;
    // 32768 characters of one UTF-16 unit each: one over the cell limit.
    for (int i = 0; i < 32768; ++i) han += "中";
    for (int i = 0; i < 16384; ++i) clef += "\xF0\x9D\x84\x9E"; // U+1D11E: two UTF-16 units
    // These values cover the cases an XML cell cannot hold: a control byte in the title, the
    // noncharacters U+FFFE and U+FFFF, an escape sequence, and an undecodable byte. A tab can be
    // held and must be kept.
    const std::string path = MakeFile({{{3, 1, "朋\x01友", 0},
                                        {Contact("a\xEF\xBF\xBE" "b\xEF\xBF\xBF", "\x01\x1B[31m", "x" + Esc(0xFF), "tab\tok"),
                                         Contact(std::string(40000, 'L'), std::string(32767, 'M'), han, clef)}}});
    TQuorinIniFile file(path, 2);
    // Reading the records shows the noncharacters are still in the data file, so any replacement
    // happens only in the export.
    ASSERT_EQ(ReadRecords(*file.Snapshot(), 1, kTypeContact).at(0).fields.at(0), "a\xEF\xBF\xBE" "b\xEF\xBF\xBF");
    const std::string book = Path("book.xlsx");
    const ExportResult r = ExportContactsWorkbook(file, 1, book);
    ASSERT_TRUE(r.ok) << r.error;

    const std::string fffd = "\xEF\xBF\xBD";
    std::string hanCut, clefCut;
    for (int i = 0; i < 32767; ++i) hanCut += "中";
    // 16384 clefs make 32768 UTF-16 units. Cutting to 32767 would split a surrogate pair, so 16383
    // whole characters (32766 units) remain.
    for (int i = 0; i < 16383; ++i) clefCut += "\xF0\x9D\x84\x9E";
    const std::vector<std::string> expected{
        "A1|朋" + fffd + "友", "A2|姓名", "B2|家电话", "C2|手机", "D2|小灵通",
        "A3|a" + fffd + "b" + fffd, "B3|" + fffd + fffd + "[31m", "C3|x" + fffd, "D3|tab\tok",
        "A4|" + std::string(32767, 'L'), "B4|" + std::string(32767, 'M'), "C4|" + hanCut, "D4|" + clefCut,
    };
    EXPECT_EQ(ParsedCells(book), expected);

    // Each cut cell is named; a value that fits is not; the replaced characters are counted.
    std::string all;
    for (const auto& w : r.warnings) all += w + "\n";
    // Four warnings: three for the cut cells A4, C4 and D4, and one that counts the replaced
    // characters. That count is 6: one in A1, two in A3, two in B3 and one in C3.
    EXPECT_EQ(r.warnings.size(), 4u) << all;
    for (const char* part : {"A4", "40000", "C4", "32768", "D4", "6 个字符"}) EXPECT_NE(all.find(part), std::string::npos) << part;
    // B4 is exactly at the limit, so it is neither cut nor named.
    EXPECT_EQ(all.find("B4"), std::string::npos);

    // The command line says the same on its error output and still succeeds.
    const Ran cli = Cli({path, "1", "--xlsx", Path("cli.xlsx")});
    EXPECT_EQ(cli.code, 0) << cli.err;
    EXPECT_NE(cli.err.find("A4"), std::string::npos) << cli.err;
    EXPECT_EQ(ParsedCells(Path("cli.xlsx")), expected);
}
#endif

TEST_F(ExportTest, BookmarksFileReadsBackAsTheCategoryTree) {
    const std::string path = MakeFile({
        {{1, 0, "网址", 0}, {Web("首页", "http://a/"), Web("<b>&\"q\"", "http://q/?a=1&b=\"2\"<>")}},
        {{1, 3, "b", 1}, {Web("B1", "http://b/")}},
        {{1, 4, "c & d", 2}, {Web("C1", "http://c/")}},
        {{1, 5, "", 1}, {Web("E", "http://e/")}},
        {{1, 6, "caf" + Esc(0xE9), 1}, {Web(Esc(0xFF) + "x", "http://x/" + Esc(0xFF) + "\x01y")}},
        {{1, 9, "中文", 1}, {}},
        {{3, 1, "个人信息簿", 0}, {Contact("n", "1", "2", "3")}},
    });
    TQuorinIniFile file(path, 2);
    const std::string out = Path("bookmarks.html");
    const ExportResult r = ExportBookmarks(file, 0, out);
    ASSERT_TRUE(r.ok) << r.error;
    // Six links in all. The empty folder 中文 writes no link but is still listed as an H3, and the
    // contact category is left out.
    EXPECT_EQ(r.filesWritten, 6);

    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<std::string> expected{
        "1|A|首页|http://a/",
        "1|A|<b>&\"q\"|http://q/?a=1&b=\"2\"<>",
        "1|H3|b",
        "2|A|B1|http://b/",
        "2|H3|c & d",
        "3|A|C1|http://c/",
        "1|A|E|http://e/", // no folder for an empty text
        "1|H3|caf" + fffd,
        "2|A|" + fffd + "x|http://x/%FF%01y",
        "1|H3|中文",
    };
    EXPECT_EQ(ParsedBookmarks(out), expected);

    const std::string html = ReadFile(out);
    // The file must start with this doctype line, and the charset must be declared as UTF-8.
    EXPECT_EQ(html.rfind("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n", 0), 0u);
    for (const char* part : {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">",
                             "<TITLE>Bookmarks</TITLE>", "<H1>Bookmarks</H1>", "&lt;b&gt;&amp;&quot;q&quot;"})
        EXPECT_NE(html.find(part), std::string::npos) << part;
    // Chromium reads the file line by line: each bookmark and folder name on a line of its own.
    std::istringstream lines(html);
    for (std::string line; std::getline(lines, line);) {
        // Every DT line must close its A or H3 on that same line.
        if (line.find("<DT>") != std::string::npos) {
            EXPECT_TRUE(line.find("</A>") != std::string::npos || line.find("</H3>") != std::string::npos) << line;
        }
    }

    // A leaf gives its own links alone; the command line writes the same file.
    ASSERT_TRUE(ExportBookmarks(file, 4, Path("leaf.html")).ok);
    EXPECT_EQ(ParsedBookmarks(Path("leaf.html")), (std::vector<std::string>{"1|A|C1|http://c/"}));
    ASSERT_EQ(Cli({path, "0", "--bookmarks", Path("cli.html")}).code, 0);
    // The CLI output must match the library output byte for byte.
    EXPECT_EQ(ReadFile(Path("cli.html")), html);
    // A missing extension gets ".html", and ".htm" is kept as it is.
    EXPECT_EQ(BookmarksPath("/d/marks"), "/d/marks.html");
    EXPECT_EQ(BookmarksPath("/d/marks.htm"), "/d/marks.htm");
}
