/*
 * Tests of the data file search, which scans the raw bytes of a data file for a text. Each
 * matching category name or record field becomes a hit row carrying the category id, the record
 * index and a labelled text. Single files are searched with TDataFileSearcher and compared with
 * expected rows, or with reference::Search over hand-written files of odd shapes. SearchDataFiles
 * is driven over lists of ticked and unticked paths, with observers that note every call and the
 * thread it came on, to check line order, failure reporting, the stop flag, reading ahead and
 * exceptions from an observer. Two-byte decoding and the blocks holding hit texts are tested on
 * their own.
 */
#include "core/databook/datasearch.h"

#include "core/common/encoding.h"
#include "core/common/paths.h"
#include "core/databook/datafile.h"
#include "core/databook/quorinini.h"
#include "core/databook/ini/textscan.h"

#include "databook_fixture.h"
#include "reference_search.h"

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vantaro;

namespace {

using reference::Row;

// Turns hits into reference rows of text, category id and record index, so both searches compare
// as plain tuples.
std::vector<Row> Rows(const TDataHits& hits) {
    std::vector<Row> out;
    for (const auto& h : hits) out.emplace_back(std::string(h.text), h.categoryId, h.recordIndex);
    return out;
}

// The file is given in UTF-8 and converted to GB18030 unless gb is false, and the text is
// normalised before the searcher gets it.
std::vector<Row> Search(const std::string& utf8File, const std::string& text, bool gb = true) {
    TDataFileSearcher searcher(NormaliseDataSearchText(text));
    return Rows(searcher.Search(gb ? Utf8ToGb18030(utf8File) : utf8File, "/x/Book.QDF"));
}

// A book with categories of ids 7, 3, 12, 20 and 21, of types 1, 3, 5, 4 and 1. Section 21 is
// absent, record 1 of section 7 has an unreadable image, and record 2 has a quoted, padded name.
const std::string kBook =
    "[DataOption]\r\nLastSelInd=0\r\n"
    "[addrclass]\r\ncount=5\r\n"
    "0.htype=1\r\n0.hassociate=7\r\n0.hCategoryName=网址 abc\r\n0.hlevel=0\r\n"
    "1.htype=3\r\n1.hassociate=3\r\n1.hCategoryName=朋友\r\n1.hlevel=0\r\n"
    "2.htype=5\r\n2.hassociate=12\r\n2.hCategoryName=CDKEY\r\n2.hlevel=0\r\n"
    "3.htype=4\r\n3.hassociate=20\r\n3.hCategoryName=发布abc\r\n3.hlevel=1\r\n"
    "4.htype=1\r\n4.hassociate=21\r\n4.hCategoryName=空\r\n4.hlevel=1\r\n"
    "[7]\r\ncount=3\r\n"
    "0.HName=xABCy\r\n0.HAdrr=http://one\r\n0.HImageVerify=17\r\n"
    "1.HName=新闻\r\n1.HAdrr=http://abc.cn\r\n1.HImageVerify=abc\r\n"
    "2.HName=  \"abc\"  \r\n2.HAdrr=abc\r\n"
    "[3]\r\ncount=1\r\n"
    "0.hyourname=张三\r\n0.hemail=zs@abc.com\r\n0.hphone1=123\r\n0.hqq1=abc88\r\n0.hmemo=abc\r\n"
    "[12]\r\ncount=1\r\n"
    "0.hSoftKeyname=Office\r\n0.hversion=2003\r\n0.hcdkey=ABC-DEF\r\n0.hmemo=abc 备注\r\n"
    "[20]\r\ncount=1\r\n0.HName=abc\r\n";

} // namespace

TEST(DataSearch, RowsComeInCategoryRecordFieldOrder) {
    // Category name hits carry record index -999. Record 2's name matches once quotes and blanks
    // are trimmed, and its address matches too, giving two rows; address rows show the record's
    // name. The contact's hmemo and the HName in category 20 hold the text but give no row. The
    // search text is trimmed and matched without regard to ASCII case.
    const std::vector<Row> expected{
        {"找到了分类名： 网址 abc", 7, -999},
        {"找到了网址名： xABCy", 7, 0},
        {"找到了网址地址位置名： 新闻", 7, 1},
        {"找到了网址名： abc", 7, 2},
        {"找到了网址地址位置名： abc", 7, 2},
        {"电子邮件： zs@abc.com", 3, 0},
        {"qq号码： abc88", 3, 0},
        {"CDKEY： ABC-DEF", 12, 0},
        {"序列号备注： abc 备注", 12, 0},
        {"找到了分类名： 发布abc", 20, -999},
    };
    EXPECT_EQ(Search(kBook, "  AbC "), expected);
    // The searcher must also agree row for row with the reference search over the same bytes.
    EXPECT_EQ(Search(kBook, "  AbC "), reference::Search(Utf8ToGb18030(kBook), "  AbC "));
}

TEST(DataSearch, HitCarriesFileTypeAndImages) {
    TDataFileSearcher searcher("abc");
    const auto hits = searcher.Search(Utf8ToGb18030(kBook), "/data/Book.QDF");
    ASSERT_GE(hits.size(), 6u);
    // The hit file name is the last path part in lower case.
    EXPECT_EQ(DataHitFileName("/data/Book.QDF"), "book.qdf");
    EXPECT_EQ(DataHitFileName("Book.QDF"), "book.qdf");
    // hits[1] is record 0 of category 7, and the hint carries its category, record, type and the
    // file path.
    const TQuorinFindHint hint = DataHitHint(hits[1], "/data/Book.QDF");
    EXPECT_EQ(hint.SourceFile, "/data/Book.QDF");
    EXPECT_EQ(hint.CategoryId, 7);
    EXPECT_EQ(hint.RecordIndex, 0);
    EXPECT_EQ(hint.CategoryType, 1);
    EXPECT_EQ(hits[0].categoryType, 1);
    EXPECT_EQ(hits[0].image, 15); // tree image of a web category
    EXPECT_EQ(hits[1].image, 17); // menu image of a web record
    // hits[5] is the contact's e-mail hit, of type 3 with image 12.
    EXPECT_EQ(hits[5].categoryType, 3);
    EXPECT_EQ(hits[5].image, 12);
}

TEST(DataSearch, NothingMatchesAnEmptyOrBlankText) {
    // A text that is blank after trimming matches nothing rather than everything.
    EXPECT_TRUE(Search(kBook, "").empty());
    EXPECT_TRUE(Search(kBook, "   ").empty());
    EXPECT_TRUE(Search(kBook, "zzz").empty());
}

// Hand-written files: every reading rule of the data file reader holds for the search.
TEST(DataSearch, ReadsFilesAsTheDataFileReaderDoes) {
    std::vector<std::pair<const char*, std::string>> files{
        {"odd spacing and case",
         "[ AddrClass ]\n  COUNT = 2 \n 0.HTYPE =1\n0.hassociate= 5 \n0.hcategoryname =  Abc站  \n"
         "1.htype=3\n1.hassociate=6\n1.hCategoryName='x'\n[5]\ncount=2\n 0.hname =  '站abc'\n1.HNAME=abc\n"
         "[ 6 ]\nCount=1\n0.HEMAIL=\"a@abc\"\n0.hqq1='abc\n"},
        {"duplicate keys and sections",
         "[addrclass]\r\ncount=1\r\n0.htype=1\r\n0.htype=3\r\n0.hassociate=1\r\n0.hassociate=2\r\n"
         "0.hCategoryName=n\r\n[1]\r\ncount=2\r\n0.HName=first abc\r\n0.HName=second abc\r\n1.HName=abc\r\n"
         "[1]\r\ncount=5\r\n2.HName=abc\r\n[2]\r\ncount=1\r\n0.HName=abc\r\n[addrclass]\r\ncount=0\r\n"},
        {"missing sections and counts past the records",
         "[addrclass]\ncount=9\n0.htype=1\n0.hassociate=4\n0.hCategoryName=abc\n1.htype=5\n1.hassociate=8\n"
         "2.htype=3\n2.hassociate=9\n2.hCategoryName=abc\n[4]\ncount=100\n0.HName=abc\n1.HAdrr=abc\n"
         "[9]\n0.hyourname=abc\n"},
        {"CR, LF and CR LF mixed, no final line end",
         "[addrclass]\rcount=2\r\n0.htype=5\n0.hassociate=0\r1.htype=1\r\n1.hassociate=1\n"
         "[0]\rcount=1\r0.hcdkey=abc\r\n0.hmemo=xabc\n[1]\ncount=3\r\n0.HAdrr=abc\r1.HName=q\r\n1.HAdrr=ABC\n2.HName=abc"},
        {"indexes that the reader does not read",
         "[addrclass]\ncount=1\n0.htype=1\n0.hassociate=3\n[3]\ncount=2\n00.HName=abc\n+1.HName=abc\n"
         "-1.HName=abc\n1.HName=abc\n2.HName=abc\nHName=abc\n1.HNameX=abc\n"},
        {"keys and headers that are not what they look like",
         "[addrclass]\ncount=1\n0.htype=1\n0.hassociate=3\nx[3]\n[3]]\n[3] tail\n0.HName=abc\n"
         "[3]\ncount=1\n; 0.HName=abc\n0.HName\n 0.HName = xabcx \n"},
        {"negative and huge counts",
         "[addrclass]\ncount=99999999999\n0.htype=1\n0.hassociate=1\n1.htype=1\n1.hassociate=2\n"
         "[1]\ncount=-3\n0.HName=abc\n[2]\ncount=0x2\n0.HName=abc\n1.HName=abc\n2.HName=abc\n"},
        {"the address before its name, the count after a record",
         "[addrclass]\ncount=1\n0.htype=1\n0.hassociate=0\n[0]\n0.HAdrr=abc\ncount=1\n0.hname=first\n"
         "0.HName=second\n1.HName=abc\n"},
    };
    // Enough records holding the text that the section is indexed whole.
    std::string many = "[addrclass]\ncount=1\n0.htype=3\n0.hassociate=0\n[0]\ncount=30\n";
    // Indexes 30 to 39 lie past the count of 30.
    for (int i = 0; i < 40; ++i) many += std::to_string(i) + ".hyourname=abc " + std::to_string(i) + "\n";
    // Records 5 and 7 get extra keys after the run.
    many += "5.hyourname=dup abc\n7.HEMAIL=abc\n";
    files.emplace_back("many records holding the text", many);
    // The same rules where the section is read whole: duplicates, records out of order, a name
    // after its address or missing, keys that are no index, counts repeated and past the records.
    std::string web = "[addrclass]\ncount=1\n0.htype=1\n0.hassociate=0\n[0]\n";
    // Records are written from index 39 down, so they come in reverse order; every third one has
    // its name after its address.
    for (int i = 39; i >= 0; --i) {
        web += std::to_string(i) + ".hadrr=abc " + std::to_string(i) + "\n";
        if (i % 3 == 0) web += std::to_string(i) + ".HName=name " + std::to_string(i) + "\n";
        if (i == 20) web += "count=35\nCOUNT=2\n00.HName=abc\n+4.HName=abc\n";
    }
    web += "4.HNAME=abc first\n4.hname=abc second\n6.HName=x\n37.HAdrr=xabc\n7.HADRR=later abc\n99.HName=abc\n";
    files.emplace_back("many addresses holding the text", web);
    // Read whole as well, with record indexes far past the section's size, and with keys that
    // begin with a digit but are no record's.
    std::string far = "[addrclass]\ncount=2\n0.htype=3\n0.hassociate=0\n1.htype=1\n1.hassociate=1\n[0]\ncount=99999\n";
    std::string odd = "[1]\ncount=60\n";
    for (int i = 0; i < 30; ++i) {
        far += std::to_string(i * 3) + ".hemail=abc " + std::to_string(i) + "\n";
        odd += std::to_string(i) + ".HName=abc " + std::to_string(i) + "\n";
    }
    // Indexes 50000 and 2147483647 lie far past the section's size, and index 3 gets a second
    // e-mail after the run.
    far += "3.hemail=later abc\n50000.hyourname=abc\n2147483647.hqq1=abc\n6.hqq1=abc\n";
    // Each line bends one part of a key: blanks near the dot or the '=', a leading tab, a doubled
    // '=', an index with leading zeros or past the int range, or a field name with extra text. The
    // reference decides which of them are read.
    odd += "00.HName=abc\n1 .HAdrr=abc\n2. HAdrr=abc\n3.HAdrr =abc\n4.HAdrr\t= \"abc\" \n5.=abc\n"
           "12345678901.HName=abc\n2147483648.HName=abc\n0000000000.HName=abc\n7.HAdrr==abc=\n8.HAdrr abc\n"
           "9 = abc\n  \t10.hadrr=abc\n11.HName.x=abc\n12.H Name=abc\n40.HAdrr=abc\n40.HNAME=named\n";
    files.emplace_back("records far past the section's size, keys that are no record's", far + odd);
    // Only the first of them owns it: the loader gives the others ids of their own.
    files.emplace_back("categories sharing a record section",
                       "[addrclass]\ncount=4\n0.htype=1\n0.hassociate=2\n1.htype=1\n1.hassociate=2\n1.hCategoryName=abc\n"
                       "2.htype=3\n2.hassociate=2\n3.htype=1\n3.hassociate=02\n"
                       "[2]\ncount=2\n0.HName=abc\n1.HAdrr=xabc\n1.hemail=abc@\n");
    for (const auto& [what, text] : files) {
        SCOPED_TRACE(what);
        const std::string bytes = Utf8ToGb18030(text);
        // The reference is searched for "ABC" and the searcher for "abc", so case is ignored on
        // both sides.
        const auto expected = reference::Search(bytes, "ABC");
        TDataFileSearcher searcher("abc");
        EXPECT_EQ(Rows(searcher.Search(bytes, "/x/a.qdf")), expected);
    }
    // A spot check of the reference itself on the first file.
    EXPECT_EQ(Search(files[0].second, "abc"),
              (std::vector<Row>{{"找到了分类名： Abc站", 5, -999}, {"找到了网址名： 站abc", 5, 0},
                                {"找到了网址名： abc", 5, 1}, {"电子邮件： a@abc", 6, 0}, {"qq号码： 'abc", 6, 0}}));
}

// Values made of the text, or of the bytes the reader looks for, over and over: each shape is read
// as the reader reads it, and the search goes over each line once (a quadratic walk would take
// minutes here).
TEST(DataSearch, LongValuesOfAnyShape) {
    // Each value is about 256 KiB long.
    const std::size_t n = 256 * 1024;
    auto repeat = [](std::string_view unit, std::size_t size) {
        std::string out;
        while (out.size() < size) out += unit;
        return out;
    };
    const std::vector<std::pair<const char*, std::string>> values{
        {"x=x=", repeat("x=", n)},       {"XXXX", repeat("X", n)},         {"quotes", repeat("\"", n)},
        {"equals", repeat("=", n)},      {"CR only lines", repeat("x\r", n)}, {"brackets", repeat("[x", n)},
        {"blanks", repeat("x \t", n)},   {"names", repeat("0.HName=x", n)}, {"line ends", repeat("\r\n\n", n)},
    };
    for (const auto& [what, value] : values) {
        SCOPED_TRACE(what);
        // The value goes into a category name, a record name and an address opened by an unpaired
        // quote.
        const std::string file = "[addrclass]\r\ncount=1\r\n0.htype=1\r\n0.hassociate=0\r\n0.hCategoryName=" + value +
                                 "\r\n[0]\r\ncount=2\r\n0.HName=" + value + "\r\n1.HAdrr=\"" + value + "\r\n1.HName=x\r\n";
        for (const char* text : {"X", "x=", "\"", "=", "[", "x x"}) {
            SCOPED_TRACE(text);
            // The searcher gets the normalised text and the reference the raw one, and both must
            // give the same rows.
            TDataFileSearcher searcher(NormaliseDataSearchText(text));
            EXPECT_EQ(Rows(searcher.Search(file, "/a.qdf")), reference::Search(file, text));
        }
    }
}

TEST(DataSearch, MatchesWholeCharactersOnly) {
    // 中文 is D6D0 CEC4 in the file; D0CE in the middle is 形, which must not be found there.
    const std::string file = "[addrclass]\ncount=1\n0.htype=1\n0.hassociate=0\n0.hCategoryName=中文\n"
                             "[0]\ncount=2\n0.HName=丄\n1.HName=形A\n";
    // There is exactly one hit, from record 1; the category name, where those bytes straddle two
    // characters, gives none.
    EXPECT_TRUE(Search(file, "形").size() == 1);
    EXPECT_EQ(std::get<2>(Search(file, "形")[0]), 1);
    // 丄 is 81 41: its second byte is the letter A, which a search for "a" must not see.
    EXPECT_EQ(Search(file, "a"), (std::vector<Row>{{"找到了网址名： 形A", 0, 1}}));
    EXPECT_EQ(Search(file, "丄"), (std::vector<Row>{{"找到了网址名： 丄", 0, 0}}));
}

TEST(DataSearch, Utf8FileWithByteOrderMark) {
    const std::string file = "\xEF\xBB\xBF[addrclass]\ncount=1\n0.htype=1\n0.hassociate=0\n[0]\ncount=1\n0.HName=张三\n";
    // The byte order mark makes the file read as UTF-8, so it is passed unconverted.
    EXPECT_EQ(Search(file, "张", false), (std::vector<Row>{{"找到了网址名： 张三", 0, 0}}));
}

TEST(DataSearch, UndecodableBytesAreKeptInTheRowText) {
    const std::string bytes = "[addrclass]\ncount=1\n0.htype=1\n0.hassociate=0\n[0]\ncount=1\n0.HName=ab\xFF\n";
    TDataFileSearcher searcher("ab");
    const auto hits = searcher.Search(bytes, "/a.qdf");
    ASSERT_EQ(hits.size(), 1u);
    // Converting the text back to GB18030 restores the byte 0xFF, so the undecodable byte is
    // carried through rather than dropped.
    EXPECT_EQ(Utf8ToGb18030(hits[0].text), Utf8ToGb18030("找到了网址名： ") + "ab\xFF");
}

TEST(DataSearch, TextFoundEverywhereIsStillReadRowByRow) {
    // So many places that they are no longer listed one by one.
    std::string file = "[addrclass]\ncount=1\n0.htype=1\n0.hassociate=0\n[0]\ncount=3\n0.HName=x\n1.HName=.\n";
    // The value is over a megabyte of dots, each of them a match for ".".
    file += "2.HName=" + std::string((1 << 20) + 64, '.') + "\n";
    TDataFileSearcher searcher(".");
    const auto rows = Rows(searcher.Search(file, "/a.qdf"));
    // There is still one row per matching record: record 0 has none, and records 1 and 2 have one
    // each.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<2>(rows[0]), 1);
    EXPECT_EQ(std::get<2>(rows[1]), 2);
}

namespace {

// Notes file openings, each hit with its file name, and file ends. It sets the stop flag in
// FileDone when the line equals stopAfter.
class Collector : public TDataSearchObserver {
public:
    void FileOpened(std::size_t line, const std::string&, int count) override {
        events.push_back("open " + std::to_string(line) + " " + std::to_string(count));
    }
    void HitsFound(const std::string&, const std::string& fileName, const TDataHits& hits) override {
        for (const auto& h : hits) events.push_back("hit " + fileName + " " + std::string(h.text));
    }
    void FileDone(std::size_t line) override {
        events.push_back("done " + std::to_string(line));
        if (stopAfter == static_cast<int>(line) && stop) *stop = true;
    }
    std::vector<std::string> events;
    int stopAfter = -1;
    std::atomic<bool>* stop = nullptr;
};

} // namespace

class DataSearchFilesTest : public DataBookTest {};

TEST_F(DataSearchFilesTest, BadFilesAreNamedAndTheOthersSearched) {
    const std::string a = Book("a.qdf", "abc1"), b = Book("b.qdf", "abc2"), c = Book("c.qdf", "abc3");
    // The length of 27 keeps the NUL bytes inside the string, and data holding a NUL is reported
    // as a failure.
    WriteBytes(Path("bin.qdf"), std::string("[addrclass]\ncount=1\n\0\0\0abc", 27));
    ::mkdir(Path("dir.qdf").c_str(), 0700);
    std::vector<TDataSearchLine> lines{{a, true}, {Path("gone.qdf"), true}, {b, false},
                                       {Path("bin.qdf"), true}, {Path("dir.qdf"), true}, {c, true}};
    std::atomic<bool> stop{false};
    Collector seen;
    const auto outcome = SearchDataFiles(lines, " ABC", stop, seen);
    EXPECT_EQ(outcome.hitCount, 2u);
    EXPECT_FALSE(outcome.stopped);
    // The open count is the number of categories read: 1 for each book and 0 for each failure.
    EXPECT_EQ(seen.events, (std::vector<std::string>{"open 0 1", "hit a.qdf 找到了网址名： abc1", "done 0", "open 1 0",
                                                     "done 1", "open 3 0", "done 3", "open 4 0", "done 4", "open 5 1",
                                                     "hit c.qdf 找到了网址名： abc3", "done 5"}));
    ASSERT_EQ(outcome.failures.size(), 3u);
    EXPECT_EQ(outcome.failures[0].path, Path("gone.qdf"));
    EXPECT_EQ(outcome.failures[1].path, Path("bin.qdf"));
    EXPECT_EQ(outcome.failures[2].path, Path("dir.qdf"));
    // The message names the paths that failed.
    const std::string message = DataSearchFailureMessage(outcome.failures);
    EXPECT_NE(message.find(Path("gone.qdf")), std::string::npos);
    EXPECT_NE(message.find(Path("bin.qdf")), std::string::npos);
}

// A FIFO has no writer: opening it to read would wait for one for ever.
TEST_F(DataSearchFilesTest, FifoIsRefusedByNameWithoutWaiting) {
    const std::string a = Book("a.qdf", "abc1"), b = Book("b.qdf", "abc2");
    ASSERT_EQ(::mkfifo(Path("pipe.qdf").c_str(), 0600), 0);
    std::atomic<bool> stop{false};
    Collector seen;
    const auto outcome = SearchDataFiles({{a, true}, {Path("pipe.qdf"), true}, {b, true}}, "abc", stop, seen);
    EXPECT_EQ(outcome.hitCount, 2u);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].path, Path("pipe.qdf"));
    // The refusal message carries the wording the test looks for, and both books are still
    // searched.
    EXPECT_NE(outcome.failures[0].message.find("不是普通文件"), std::string::npos) << outcome.failures[0].message;
}

TEST_F(DataSearchFilesTest, StopEndsBeforeTheNextFile) {
    const std::string a = Book("a.qdf", "abc1"), b = Book("b.qdf", "abc2");
    std::atomic<bool> stop{false};
    Collector seen;
    seen.stop = &stop;
    seen.stopAfter = 0;
    const auto outcome = SearchDataFiles({{a, true}, {b, true}}, "abc", stop, seen);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.hitCount, 1u);
    EXPECT_EQ(seen.events.back(), "done 0");
}

// Values are decoded through a table filled a lead byte at a time: every two-byte character, in
// any order of first use, reads as the converter reads it.
TEST(DataSearch, TwoByteCharactersDecodeAsTheConverterDoes) {
    std::string all;
    // Covers every two-byte code with a lead from 0x81 to 0xFE and a trail from 0x40 to 0xFE
    // except 0x7F. Leads run from the highest down, so the table fills in an unusual order.
    for (unsigned lead = 0xFE; lead >= 0x81; --lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            all += static_cast<char>(lead);
            all += static_cast<char>(trail);
        }
    std::string out;
    DecodeCodePage(all, out);
    EXPECT_EQ(out, Gb18030ToUtf8(all));
}

// Texts of hits lie in shared blocks: each one keeps its bytes across blocks, in a block of its
// own when long, when repeated and after the hits are moved.
TEST(DataSearch, HitTextsStayWholeInTheirBlocks) {
    TDataHits hits;
    std::vector<std::string> expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string value = std::string(static_cast<std::size_t>(i % 50), 'v') + std::to_string(i);
        // Traced by the checks below: the first number is the image and the fourth the category
        // type, so hit 7 has image 7 and type 10.
        hits.Add("前缀： ", value, i, i + 1, i + 2, i + 3);
        expected.push_back("前缀： " + value);
        if (i == 2500) {
            // A 100000-byte text and an empty one are added in the middle of the run.
            hits.Add("", std::string(100000, 'L'), 0, 0, 0, 0);
            expected.push_back(std::string(100000, 'L'));
            hits.Add("", "", 0, 0, 0, 0);
            expected.emplace_back();
        }
    }
    // Repeat(10, 20) appends copies of hits 10 to 19, whose texts must stay whole.
    hits.Repeat(10, 20);
    for (int i = 10; i < 20; ++i) expected.push_back(expected[static_cast<std::size_t>(i)]);
    // Moving the hits must keep every text's bytes.
    const TDataHits moved = std::move(hits);
    ASSERT_EQ(moved.size(), expected.size());
    for (std::size_t i = 0; i < moved.size(); ++i) EXPECT_EQ(moved[i].text, expected[i]) << i;
    EXPECT_EQ(moved[7].image, 7);
    EXPECT_EQ(moved[7].categoryType, 10);
}

namespace {

// Every call an observer gets, and the threads it gets them on.
class Recorder : public TDataSearchObserver {
public:
    void FileOpened(std::size_t line, const std::string& path, int count) override {
        Add("open " + std::to_string(line) + " " + path + " " + std::to_string(count));
    }
    void CategoriesDone(int done) override { Add("categories " + std::to_string(done)); }
    void HitsFound(const std::string& path, const std::string& fileName, const TDataHits& hits) override {
        for (const auto& h : hits)
            Add("hit " + path + " " + fileName + " " + std::string(h.text) + " " + std::to_string(h.recordIndex));
    }
    void FileDone(std::size_t line) override { Add("done " + std::to_string(line)); }

    std::vector<std::string> events;
    // Holds the thread id of every call; the tests expect only the calling thread.
    std::set<std::thread::id> threads;
    std::function<void(const std::string&)> after; // called after each event is noted

private:
    void Add(std::string event) {
        threads.insert(std::this_thread::get_id());
        events.push_back(std::move(event));
        // after runs once the event is noted, so a throw or a stop set there leaves that event as
        // the last one recorded.
        if (after) after(events.back());
    }
};

} // namespace

class DataSearchOrderTest : public DataBookTest {
protected:
    void SetUp() override {
        DataBookTest::SetUp();
        // Files of several categories, with and without hits, among files that cannot be searched.
        const std::string other = "[addrclass]\r\ncount=2\r\n0.htype=1\r\n0.hassociate=0\r\n0.hCategoryName=x\r\n"
                                  "1.htype=3\r\n1.hassociate=1\r\n[1]\r\ncount=1\r\n0.hemail=abc@x\r\n";
        WriteBytes(Path("a.qdf"), Utf8ToGb18030(kBook));
        WriteBytes(Path("none.qdf"), Utf8ToGb18030("[addrclass]\r\ncount=1\r\n0.htype=1\r\n0.hassociate=0\r\n"));
        WriteBytes(Path("b.qdf"), Utf8ToGb18030(other));
        WriteBytes(Path("bin.qdf"), std::string("[addrclass]\0abc", 15));
        WriteBytes(Path("c.qdf"), Utf8ToGb18030(kBook));
        ::mkdir(Path("dir.qdf").c_str(), 0700);
        // Nine lines: a book, a missing file, a book without hits, an unticked book, a folder, the
        // same book ticked, a file holding a NUL, a second copy of kBook, and an unticked repeat
        // of the first line.
        lines_ = {{Path("a.qdf"), true},   {Path("gone.qdf"), true}, {Path("none.qdf"), true},
                  {Path("b.qdf"), false},  {Path("dir.qdf"), true},  {Path("b.qdf"), true},
                  {Path("bin.qdf"), true}, {Path("c.qdf"), true},    {Path("a.qdf"), false}};
    }

    // The calls of a search of one file after the other, each read and searched on its own.
    std::vector<std::string> OneAfterTheOther() {
        Recorder seen;
        // Forwards the searcher's calls to seen with the line number of the file put in place of
        // the one it is given.
        struct AtLine : TDataSearchObserver {
            AtLine(Recorder& to, std::size_t line) : to(to), line(line) {}
            void FileOpened(std::size_t, const std::string& path, int count) override { to.FileOpened(line, path, count); }
            void CategoriesDone(int done) override { to.CategoriesDone(done); }
            Recorder& to;
            std::size_t line;
        };
        TDataFileSearcher searcher("abc");
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const std::string& path = lines_[i].path;
            if (!lines_[i].ticked) continue;
            struct stat st {};
            const std::string bytes = ReadBytes(path);
            // A file that cannot be stat'ed, is not a regular file or holds a NUL byte gets an
            // open with count 0 and no search, matching how SearchDataFiles is expected to report
            // it.
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || bytes.find('\0') != std::string::npos) {
                seen.FileOpened(i, path, 0);
            } else {
                AtLine at(seen, i);
                const TDataHits hits = searcher.Search(bytes, path, &at);
                // A file's hits are reported together once its search is done.
                if (!hits.empty()) seen.HitsFound(path, DataHitFileName(path), hits);
            }
            seen.FileDone(i);
        }
        return seen.events;
    }

    std::vector<TDataSearchLine> lines_;
};

TEST_F(DataSearchOrderTest, ObserverHearsEveryFileInLineOrderOnTheCallingThread) {
    const std::vector<TDataSearchLine> once = lines_;
    // Four rounds of the nine lines, 36 lines in all.
    for (int i = 0; i < 3; ++i) lines_.insert(lines_.end(), once.begin(), once.end());
    const std::vector<std::string> expected = OneAfterTheOther();
    // a.qdf and c.qdf are both kBook with five categories each, so two per round over four rounds
    // gives 8.
    ASSERT_EQ(std::count(expected.begin(), expected.end(), "categories 5"), 8); // kBook, twice a round
    for (int run = 0; run < 20; ++run) { // the second thread may run ahead or behind
        std::atomic<bool> stop{false};
        Recorder seen;
        const auto outcome = SearchDataFiles(lines_, "ABC ", stop, seen);
        ASSERT_EQ(seen.events, expected);
        EXPECT_EQ(seen.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_FALSE(outcome.stopped);
        // Each round finds 10 rows in each of the two kBook files and 1 in b.qdf, 21 in all.
        EXPECT_EQ(outcome.hitCount, 4 * 21u);
        // Three failures per round, in line order: the missing file, the folder and the NUL file.
        ASSERT_EQ(outcome.failures.size(), 4 * 3u);
        for (std::size_t round = 0; round < 4; ++round) {
            EXPECT_EQ(outcome.failures[round * 3].path, Path("gone.qdf"));
            EXPECT_EQ(outcome.failures[round * 3 + 1].path, Path("dir.qdf"));
            EXPECT_EQ(outcome.failures[round * 3 + 2].path, Path("bin.qdf"));
        }
    }
}

// Set during any call for a file, the stop flag ends the search once that file is done.
TEST_F(DataSearchOrderTest, StopEndsTheSearchAfterTheFileUnderWay) {
    const std::vector<std::string> all = OneAfterTheOther();
    // For every position in the expected calls, stop is set right after that call. The recorded
    // calls must then run through the done of the file under way and end there.
    for (std::size_t at = 0; at < all.size(); ++at) {
        SCOPED_TRACE(all[at]);
        std::atomic<bool> stop{false};
        Recorder seen;
        seen.after = [&](const std::string&) {
            if (seen.events.size() == at + 1) stop = true;
        };
        const auto outcome = SearchDataFiles(lines_, "abc", stop, seen);
        std::size_t done = at;
        while (all[done].rfind("done ", 0) != 0) ++done;
        EXPECT_EQ(seen.events, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(done) + 1));
        // The flag is read before the last line too, unticked as it is.
        EXPECT_TRUE(outcome.stopped);
    }
    // A flag already set before the search starts gives no calls at all.
    std::atomic<bool> stop{true};
    Recorder seen;
    EXPECT_TRUE(SearchDataFiles(lines_, "abc", stop, seen).stopped);
    EXPECT_TRUE(seen.events.empty());
}

// While the hits of one file are reported, no more than the two files after it have been read.
TEST_F(DataSearchOrderTest, ReadsNoMoreThanTwoFilesAhead) {
    // d.qdf is a copy of a.qdf and is the third ticked file after it.
    WriteBytes(Path("d.qdf"), ReadBytes(Path("a.qdf")));
    const std::vector<TDataSearchLine> lines{
        {Path("a.qdf"), true}, {Path("b.qdf"), true}, {Path("none.qdf"), false}, {Path("c.qdf"), true}, {Path("d.qdf"), true}};
    std::atomic<bool> stop{false};
    Recorder seen;
    seen.after = [&](const std::string& event) {
        // d.qdf is removed at a's first reported hit, so its being the only failure shows it had
        // not yet been read then.
        if (event.rfind("hit " + Path("a.qdf"), 0) == 0) std::remove(Path("d.qdf").c_str());
    };
    const auto outcome = SearchDataFiles(lines, "abc", stop, seen);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].path, Path("d.qdf"));
}

TEST_F(DataSearchOrderTest, ObserverFailureEndsTheSearch) {
    for (const std::string at : {"categories 2", "hit", "done 0", "done 5"}) {
        SCOPED_TRACE(at);
        std::atomic<bool> stop{false};
        Recorder seen;
        seen.after = [&](const std::string& event) {
            // The throw comes from the observer at the first event that starts with the given
            // text.
            if (event.rfind(at, 0) == 0) throw std::runtime_error("observer");
        };
        EXPECT_THROW(SearchDataFiles(lines_, "abc", stop, seen), std::runtime_error);
        // The exception passes out of SearchDataFiles unchanged, and no call follows the one that
        // threw.
        EXPECT_EQ(seen.events.back().rfind(at, 0), 0u);
    }
    // Nothing of a search that failed is left behind.
    std::atomic<bool> stop{false};
    Recorder seen;
    SearchDataFiles(lines_, "abc", stop, seen);
    // A later search over the same lines gives the full expected sequence.
    EXPECT_EQ(seen.events, OneAfterTheOther());
}
