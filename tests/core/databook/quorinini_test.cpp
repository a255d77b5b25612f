#include "core/common/encoding.h"
#include "core/databook/quorinini.h"
#include "core/databook/ini/textscan.h"

#include "databook_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>

using namespace vantaro;

namespace {

struct ReadCase {
    const char* what;
    std::string file;
    const char* section;
    const char* key;
    std::optional<std::string> expected; // nullopt: the default is read
};

} // namespace

TEST(IniReading, FollowsTheProfileRules) {
    const ReadCase cases[] = {
        {"names ignore case and blanks", "[ Sec ]\r\n  Key  =v\r\n", "sEC", "KEY", "v"},
        {"value trimmed of blanks and tabs", "[s]\r\nk= \t v w \t\r\n", "s", "k", "v w"},
        {"double quotes removed", "[s]\r\nk=\" a b \"\r\n", "s", "k", " a b "},
        {"single quotes removed", "[s]\r\nk='x'\r\n", "s", "k", "x"},
        {"unmatched quotes stay", "[s]\r\nk=\"x'\r\n", "s", "k", "\"x'"},
        {"lone quote stays", "[s]\r\nk=\"\r\n", "s", "k", "\""},
        {"only the first = splits", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
        {"first of two sections", "[s]\r\nk=1\r\n[S]\r\nk=2\r\nj=3\r\n", "s", "j", std::nullopt},
        {"first of two keys", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},
        {"line without = is no value", "[s]\r\nk\r\n", "s", "k", std::nullopt},
        {"CR ends a line", "[s]\rk=1\rj=2\r", "s", "j", "2"},
        {"LF ends a line", "[s]\nk=1\nj=2\n", "s", "j", "2"},
        {"no final line end", "[s]\r\nk=last", "s", "k", "last"},
        {"key before any section is in none", "k=0\r\n[s]\r\n", "s", "k", std::nullopt},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[s]\r\nk=1\r\n", "s", "k", "1"},
        {"header up to the last ]", "[a]b]\r\nk=1\r\n", "a]b", "k", "1"},
        {"GBK text read as UTF-8", "[s]\r\nk=\xCD\xF8\xD6\xB7\r\n", "s", "k", "网址"},
        {"empty value", "[s]\r\nk=\r\n", "s", "k", ""},
    };
    for (const auto& c : cases) {
        IniDocument d = IniDocument::Parse(c.file);
        std::string v;
        bool found = d.ReadValue(c.section, c.key, v);
        EXPECT_EQ(found, c.expected.has_value()) << c.what;
        if (found && c.expected) {
            EXPECT_EQ(v, *c.expected) << c.what;
        }
    }
}

TEST(IniReading, ValuesAreReadWhole) {
    std::string longValue(3000, 'x');
    longValue += "网";
    IniDocument d = IniDocument::Parse("[s]\r\n0.HName=" + Utf8ToGb18030(longValue) + "\r\n");
    EXPECT_EQ(d.ReadIndexedString("s", "HName", 0), longValue);
}

TEST(IniReading, IntegersAndIndexedKeys) {
    IniDocument d = IniDocument::Parse("[s]\r\ncount=0x10\r\n0.count=7\r\n3.HName=n\r\nbad=12ab\r\nneg=-4\r\n"
                                       "big=99999999999\r\n");
    EXPECT_EQ(d.ReadIndexedInteger("s", "count", -1), 16);
    EXPECT_EQ(d.ReadIndexedInteger("s", "count", 0), 7);
    EXPECT_EQ(d.ReadIndexedString("s", "HName", 3), "n");
    EXPECT_EQ(d.ReadInteger("s", "bad", 5), 5);
    EXPECT_EQ(d.ReadInteger("s", "neg"), -4);
    EXPECT_EQ(d.ReadInteger("s", "big", 0), 0);
    EXPECT_EQ(d.HighestIndex("s"), 3);
}

TEST(IniReading, AnIndexIsOnlyWhatIndexedKeyWrites) {
    struct Case {
        const char* key;
        int index; // -1: not an indexed key
        const char* name;
    } const cases[] = {
        {"0.HName", 0, "HName"},   {"12.hemail", 12, "hemail"}, {"2147483647.x", 2147483647, "x"},
        {"1.2.x", 1, "2.x"},       {"3.", 3, ""},
        {"01.x", -1, ""},          {"00.x", -1, ""},            {"-1.x", -1, ""},
        {"-0.x", -1, ""},          {"+2.x", -1, ""},            {"2147483648.x", -1, ""},
        {".x", -1, ""},            {"1x.y", -1, ""},            {"count", -1, ""},
    };
    for (const Case& c : cases) {
        int index = -1;
        std::string_view name;
        const bool indexed = ParseIndexedKey(c.key, index, name);
        EXPECT_EQ(indexed, c.index >= 0) << c.key;
        if (!indexed || c.index < 0) continue;
        EXPECT_EQ(index, c.index) << c.key;
        EXPECT_EQ(name, c.name) << c.key;
        EXPECT_EQ(IndexedKey(name, index), c.key) << "written back the same";
    }
    // A key that no look-up by index reads does not stretch the entries either.
    const IniDocument d = IniDocument::Parse("[s]\r\ncount=9\r\n0.HName=a\r\n05.HName=z\r\n");
    EXPECT_EQ(d.HighestIndex("s"), 0);
    EXPECT_EQ(d.IndicesWithKeys("s", {"HName"}, 9), std::vector<int>{0});
}

// Reading a whole section in one pass gives what a look-up of each key gives, also where the
// lines are out of order, repeated in another case, spelt oddly, or edited since the parse.
TEST(IniReading, EntriesInOnePassReadAsTheKeysOneByOne) {
    const std::string file =
        "[s]\r\ncount=9\r\n 2.b = two\r\n0.A=zero\r\n0.a=shadowed\r\n01.a=leading zero\r\n1 .a=blank\r\n"
        "1.b='q'\r\n9.a=at the limit\r\n2.a=\xCD\xF8\r\n2147483648.a=overflow\r\n0.\xCD\xF8=name\r\n"
        "3.a\r\n4.a=x\r5.b=y\n6.c=other\r\n2.A=late\r\n[t]\r\n0.a=not here";
    const std::vector<std::string_view> names{"a", "B"};
    auto check = [&](const IniDocument& d, const char* what) {
        std::vector<int> seen;
        d.ForEachEntry("S", names, 9, [&](int index, const IniDocument::Value* values) {
            seen.push_back(index);
            for (std::size_t k = 0; k < names.size(); ++k) {
                std::string expected;
                const bool there = d.ReadValue("s", IndexedKey(names[k], index), expected);
                EXPECT_EQ(values[k].present, there) << what << " " << index << names[k];
                EXPECT_EQ(d.Text(values[k]), expected) << what << " " << index << names[k];
            }
        });
        EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 4, 5})) << what;
        EXPECT_EQ(d.IndicesWithKeys("s", {"a", "b"}, 9), seen) << what;
        EXPECT_EQ(d.ReadIndexedString("s", "a", 2), "网") << what;
        EXPECT_EQ(d.ReadIndexedString("s", "a", 0), "zero") << what;
        EXPECT_EQ(d.ReadIndexedString("s", "b", 1), "q") << what;
    };
    IniDocument d = IniDocument::Parse(file);
    check(d, "as read");
    d.WriteString("s", "7.c", "edited"); // the section is now held line by line
    check(d, "after an edit");
}

TEST(IniReading, CodePageDecodingMatchesTheConverter) {
    std::string all;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            all += static_cast<char>(lead);
            all += static_cast<char>(trail);
        }
    const std::string samples[] = {all, "abc\xCD\xF8", "\x81\x30\x81\x30 four bytes", "\xFF lone", "\xCD",
                                   "\xCD\xF8\x80", "", "\x81\x7F"};
    std::string out;
    for (const std::string& s : samples) {
        DecodeCodePage(s, out);
        EXPECT_EQ(out, Gb18030ToUtf8(s)) << s.size();
    }
}

// A section given whole reads as its keys, keeps the header it had, and leaves the rest as it was.
TEST(IniWriting, SectionBodyGivenWhole) {
    IniDocument d = IniDocument::Parse("[ 5 ]\r\nold=1\r\n[keep]\r\nk=v");
    auto body = [](const char* text) { return std::make_shared<const std::string>(text); };
    d.ReplaceSectionBody("5", body("count=1\r\n0.HName=\xCD\xF8\r\n"), false);
    d.ReplaceSectionBody("6", body("count=0\r\n"), false);
    EXPECT_EQ(d.Serialize(), "[ 5 ]\r\ncount=1\r\n0.HName=\xCD\xF8\r\n[keep]\r\nk=v\r\n[6]\r\ncount=0\r\n");
    EXPECT_EQ(d.ReadString("5", "0.hname"), "网");
    EXPECT_EQ(d.ReadString("5", "old", "-"), "-");
    // Into a UTF-8 file the text is decoded; bytes that are no text turn the file to the code page.
    IniDocument u = IniDocument::Parse("\xEF\xBB\xBF[a]\r\nk=\xE7\xBD\x91\r\n");
    u.ReplaceSectionBody("b", body("x=\xCD\xF8\r\n"), false);
    EXPECT_EQ(u.Serialize(), "\xEF\xBB\xBF[a]\r\nk=\xE7\xBD\x91\r\n[b]\r\nx=\xE7\xBD\x91\r\n");
    u.ReplaceSectionBody("c", body("y=\xFF\r\n"), false);
    const IniDocument back = IniDocument::Parse(u.Serialize());
    EXPECT_EQ(back.ReadString("a", "k"), "网");
    EXPECT_EQ(back.ReadString("b", "x"), "网");
    EXPECT_EQ(back.ReadString("c", "y"), Gb18030ToUtf8("\xFF"));
}

// A byte order mark before code-page text: replacing the only line that was not UTF-8 must not
// turn the rest into "UTF-8" for the next read.
TEST(IniWriting, MarkBeforeCodePageTextDoesNotFlipTheEncoding) {
    const std::string file = "\xEF\xBB\xBF[s]\r\nk=\xB9\xE2\xC5\xCC\r\nj=1\r\n";
    IniDocument d = IniDocument::Parse(file);
    ASSERT_EQ(d.ReadString("s", "k", ""), "光盘");
    EXPECT_EQ(d.Serialize(), file);
    d.WriteString("s", "k", "撰写");
    const IniDocument again = IniDocument::Parse(d.Serialize());
    EXPECT_EQ(again.ReadString("s", "k", ""), "撰写");
    EXPECT_EQ(again.ReadString("s", "j", ""), "1");
}

TEST(IniWriting, SetsInPlaceAppendsToSectionAndFile) {
    IniDocument d = IniDocument::Parse("[a]\r\nX = 1\r\n\r\n[b]\r\ny=2");
    d.WriteString("a", "z", "3");
    d.WriteString("A", "x", "9");
    d.WriteString("c", "w", "1");
    d.WriteString("b", "v", "line\r\n[a]\nx=evil");
    EXPECT_EQ(d.Serialize(), "[a]\r\nX=9\r\nz=3\r\n\r\n[b]\r\ny=2\r\nv=line  [a] x=evil\r\n[c]\r\nw=1\r\n");
    EXPECT_EQ(d.ReadString("a", "x"), "9");
    EXPECT_TRUE(d.EraseSection("A"));
    EXPECT_FALSE(d.HasSection("a"));
    EXPECT_FALSE(d.EraseSection("a"));
    EXPECT_EQ(d.Serialize(), "[b]\r\ny=2\r\nv=line  [a] x=evil\r\n[c]\r\nw=1\r\n");
}

// The highest index is kept per section between reads; every change that can add or remove a
// key of the section is seen at the next read, whether or not its keys were indexed before.
TEST(IniWriting, HighestIndexFollowsTheKeysOfItsSection) {
    struct Change {
        const char* what;
        std::function<void(IniDocument&)> edit;
        int highest; // of section s afterwards
    };
    const Change changes[] = {
        {"value set in place", [](IniDocument& d) { d.WriteIndexedString("s", "HName", 1, "new"); }, 1},
        {"key appended", [](IniDocument& d) { d.WriteIndexedString("s", "HName", 7, "c"); }, 7},
        {"key of another section", [](IniDocument& d) { d.WriteIndexedString("t", "x", 9, "c"); }, 1},
        {"same keys again",
         [](IniDocument& d) { d.ReplaceSection("s", {{"count", "2"}, {"0.HName", "x"}, {"1.HName", "y"}}); }, 1},
        {"keys replaced", [](IniDocument& d) { d.ReplaceSection("s", {{"count", "1"}, {"3.HName", "z"}}); }, 3},
        {"keys removed", [](IniDocument& d) { d.ReplaceSection("s", {{"count", "0"}}); }, -1},
        {"body given whole",
         [](IniDocument& d) {
             d.ReplaceSectionBody("s", std::make_shared<const std::string>("5.HName=q\r\n"), true);
         },
         5},
        {"section before it erased", [](IniDocument& d) { d.EraseSection("a"); }, 1},
        {"section erased", [](IniDocument& d) { d.EraseSection("s"); }, -1},
    };
    for (const Change& c : changes) {
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (indexed ? ", keys indexed" : ""));
            IniDocument d = IniDocument::Parse("[a]\r\n2.x=1\r\n[s]\r\ncount=2\r\n0.HName=a\r\n1.HName=b\r\n"
                                               "[t]\r\n4.x=y\r\n");
            // A section once changed, then looked up often enough that its keys get their table,
            // which a key appended at its end joins.
            if (indexed) {
                d.WriteString("s", "count", "2");
                for (int i = 0; i < 8; ++i) d.ReadString("s", "count");
            }
            ASSERT_EQ(d.HighestIndex("s"), 1);
            const IniDocument before = d;
            c.edit(d);
            EXPECT_EQ(d.HighestIndex("s"), c.highest);
            EXPECT_EQ(d.HighestIndex("s"), IniDocument::Parse(d.Serialize()).HighestIndex("s"));
            EXPECT_EQ(before.HighestIndex("s"), 1); // a copy taken before keeps what it read
        }
    }
}

TEST(IniWriting, ReplacingASectionLeavesExactlyItsKeys) {
    const std::string gbk = "[a]\r\ncount=2\r\n; note\r\n0.k=\xCD\xF8\r\nextra=1\r\n\r\n[b]\r\ny=2\r\n";
    IniDocument d = IniDocument::Parse(gbk);
    d.ReplaceSection("A", {{"count", "1"}, {"0.k", "网"}});
    EXPECT_EQ(d.Serialize(), "[a]\r\ncount=1\r\n0.k=\xCD\xF8\r\n[b]\r\ny=2\r\n");
    EXPECT_EQ(d.ReadString("a", "extra", "-"), "-");
    EXPECT_EQ(d.ReadString("a", "0.k"), "网");
    d.ReplaceSection("a", {{"count", "3"}, {"0.k", "x"}, {"1.k", "y"}, {"2.k", "z"}});
    d.ReplaceSection("new", {{"count", "0"}});
    EXPECT_EQ(d.Serialize(), "[a]\r\ncount=3\r\n0.k=x\r\n1.k=y\r\n2.k=z\r\n[b]\r\ny=2\r\n[new]\r\ncount=0\r\n");
    EXPECT_EQ(d.ReadString("a", "2.K"), "z");
}

class IniFileTest : public DataBookTest {};

TEST_F(IniFileTest, GbkFileRoundTripsByteForByte) {
    // Mixed line ends, a blank line, a comment, an unknown section, invalid bytes (\x80, a lone
    // lead byte before the line end) and no final line end.
    const std::string original =
        "[DataOption]\r\nLastSelInd=1\r\n\r\n"
        "; \xD7\xA2\xCA\xCD\r\n"
        "[addrclass]\ncount=1\n0.htype=1\n0.hassociate=0\n0.hCategoryName=\xCD\xF8\xD6\xB7\x80\n0.hlevel=0\n"
        "[Unknown]\rfoo=\xC4\xE3\xBA\xC3\xFE\r\n"
        "[0]\r\ncount=0";
    const std::string path = Path("gbk.qdf");
    WriteBytes(path, original);
    TQuorinIniFile f(path, 2);
    EXPECT_EQ(f.ReadIndexedString("addrclass", "hCategoryName", 0).substr(0, 6), "网址");
    f.WriteString("DataOption", "LastSelInd", "1"); // same value: the bytes stay the same
    EXPECT_EQ(ReadBytes(path), original);
    f.WriteString("0", "count", "2");
    EXPECT_EQ(ReadBytes(path), original.substr(0, original.size() - 1) + "2");
    f.WriteIndexedString("0", "HName", 0, "个人");
    EXPECT_EQ(ReadBytes(path), original.substr(0, original.size() - 1) + "2\r\n0.HName=\xB8\xF6\xC8\xCB\r\n");
}

TEST_F(IniFileTest, BadInputOpensAndSurvivesAWrite) {
    std::string garbage;
    for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
    const std::string megabyteLine = "[big]\r\nk=" + std::string(1 << 20, 'a') + "\r\n";
    const std::string inputs[] = {
        garbage,
        std::string("\0\0[s]\0\r\nk=1\r\n", 13),
        megabyteLine,
        "[s]\r\n=novalue\r\n==\r\n[\r\n]\r\n[]\r\nk=1",
        std::string("\xFF\xFE[\0s\0]\0", 8),
    };
    int n = 0;
    for (const auto& input : inputs) {
        const std::string path = Path("bad" + std::to_string(n++));
        WriteBytes(path, input);
        TQuorinIniFile f(path, 2);
        (void)f.ReadString("s", "k");
        f.WriteString("new section", "key", "value");
        const std::string after = ReadBytes(path);
        // Everything the file held is still there, in front of what the write added.
        EXPECT_EQ(after.substr(0, input.size()), input) << n;
        TQuorinIniFile again(path, 2);
        EXPECT_EQ(again.ReadString("new section", "key"), "value") << n;
    }
}

TEST_F(IniFileTest, FifoIsRefusedWithoutWaiting) {
    // Opening a FIFO for reading would wait for a writer that never comes.
    const std::string path = Path("pipe.qdf");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    TQuorinIniFile f(path, 2);
    EXPECT_EQ(f.ReadString("s", "k", "def"), "def");
    EXPECT_TRUE(f.Unreadable());
    EXPECT_THROW(f.WriteString("s", "k", "v"), IniWriteError);
}

TEST_F(IniFileTest, RefusedWriteLeavesTheFileAndRereads) {
    const std::string path = Path("ro.qdf");
    const std::string original = "[s]\r\nk=1\r\n";
    WriteBytes(path, original);
    TQuorinIniFile f(path, 2);
    ASSERT_EQ(f.ReadString("s", "k"), "1");
    ::chmod(path.c_str(), 0444);
    try {
        f.WriteString("s", "k", "2");
        FAIL() << "a write-protected file was written";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(f.ReadString("s", "k"), "1"); // not the refused value
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                  std::filesystem::perms::others_read);

    // A file that vanished is not recreated with half of its contents.
    ::chmod(path.c_str(), 0644);
    ::unlink(path.c_str());
    EXPECT_THROW(f.WriteString("s", "k", "3"), IniWriteError);
    EXPECT_FALSE(std::filesystem::exists(path));
    // No temporary file is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));

    // A path that cannot be read as a file is never replaced by what little was read.
    std::filesystem::create_directory(path);
    TQuorinIniFile folder(path, 2);
    EXPECT_EQ(folder.ReadString("s", "k", "def"), "def");
    EXPECT_THROW(folder.WriteString("s", "k", "4"), IniWriteError);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(IniFileTest, ParseIsCachedUntilTheFileChanges) {
    const std::string path = Path("cache.qdf");
    WriteBytes(path, "[s]\r\nk=1\r\n");
    TQuorinIniFile f(path, 2);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.ReadString("s", "k"), "1");
    EXPECT_EQ(f.ParseCount(), 1u);
    f.WriteString("s", "j", "2"); // our own write keeps the cache
    EXPECT_EQ(f.ReadString("s", "j"), "2");
    EXPECT_EQ(f.ParseCount(), 1u);

    // Same size, different time: an outside change is still seen.
    const std::string changed = "[s]\r\nk=9\r\nj=2\r\n";
    WriteBytes(path, changed);
    struct timespec times[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    EXPECT_EQ(f.ReadString("s", "k"), "9");
    EXPECT_EQ(f.ParseCount(), 2u);
    EXPECT_EQ(f.ReadString("s", "k"), "9");
    EXPECT_EQ(f.ParseCount(), 2u);
}

TEST_F(IniFileTest, CreateEmptiesOrFails) {
    const std::string path = Path("new.qdf");
    WriteBytes(path, "[s]\r\nk=1\r\n");
    TQuorinIniFile f(path, 1);
    EXPECT_EQ(ReadBytes(path), "");
    EXPECT_THROW(TQuorinIniFile(Path("no/such/folder.qdf"), 1), IniCreateError);
    TQuorinIniFile missing(Path("missing.qdf"), 2); // mode 2 touches nothing
    EXPECT_EQ(missing.ReadString("s", "k", "def"), "def");
    EXPECT_FALSE(std::filesystem::exists(Path("missing.qdf")));
}
