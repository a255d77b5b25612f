// cdvault-cli verify, run as the built program against trees changed in the ways discs change.
#include "catalogue/catalogue_fixture.h"
#include "cli/process_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace cattest;

namespace {

using Result = proctest::TRun;

// Uses lstat, so for a link it reads the link's own time. Because it returns a value, it reports a
// failure with EXPECT and then returns the zero time.
struct timespec MTime(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

// Omits the access time and sets only the modification time, keeping nanoseconds.
void SetMTime(const std::string& path, struct timespec t) {
    struct timespec times[2] = {{0, UTIME_OMIT}, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class CliVerifyTest : public TempFolder {
protected:
    static Result Run(std::vector<std::string> args) { return proctest::Cli(std::move(args)); }
};

// A name that is not UTF-8 (GBK), as old discs have them.
const std::string kGbk = "\xb9\xe2\xc5\xcc";

} // namespace

TEST_F(CliVerifyTest, EachKindOfChangeGivesItsLine) {
    const std::string disc = Path("disc");
    fs::create_directories(disc + "/sub");
    // One name ends in GBK bytes, checking that names which are not UTF-8 pass through import and
    // verify unchanged.
    const std::vector<std::string> names = {"same", "removed", "resized", "touched", "flipped" + kGbk};
    for (const auto& n : names) WriteFile(disc + "/sub/" + n, "the content of " + n + "\n");
    // Both catalogues are checked against the untouched tree. With or without checksums, verify
    // must print nothing and exit 0.
    for (const bool hash : {true, false}) {
        SCOPED_TRACE(hash ? "with checksums" : "without checksums");
        const std::string cat = Path(hash ? "hashed.db" : "plain.db");
        std::vector<std::string> import = {"import", disc, cat};
        if (hash) import.push_back("--hash");
        ASSERT_EQ(Run(import).code, 0);
        Result r = Run({"verify", disc, cat});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const std::string sub = disc + "/sub/";
    struct Case {
        const char* what;
        std::string file;
        std::string line; // with checksums
        // False when size and time are unchanged, so only a checksum can reveal the change.
        bool seenWithoutChecksums;
    };
    const std::vector<Case> cases = {
        {"added", "added", "added\t" + sub + "added", true},
        {"removed", "removed", "missing\t" + sub + "removed", true},
        {"resized", "resized", "changed\t" + sub + "resized", true},
        {"touched", "touched", "changed\t" + sub + "touched", true},
        {"one byte changed, time put back", "flipped" + kGbk, "corrupt\t" + sub + "flipped" + kGbk, false},
    };
    WriteFile(sub + "added", "new");
    fs::remove(sub + "removed");
    WriteFile(sub + "resized", "the content of resized, and more\n");
    // Only the time changes, to 1000000000 s plus 5 ns. Size and content stay the same, yet the
    // line is "changed".
    SetMTime(sub + "touched", {1000000000, 5});
    // The time is read before the write, because the write updates it. Putting it back leaves size
    // and time as catalogued.
    const struct timespec kept = MTime(sub + "flipped" + kGbk);
    {
        const int fd = ::open((sub + "flipped" + kGbk).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Overwrites the first byte in place. The file's size does not change.
        ASSERT_EQ(::pwrite(fd, "T", 1, 0), 1);
        ::close(fd);
    }
    SetMTime(sub + "flipped" + kGbk, kept);

    std::string withHash, withoutHash;
    for (const auto& c : cases) {
        withHash += c.line + "\n";
        if (c.seenWithoutChecksums) withoutHash += c.line + "\n";
    }
    // Path order: "added" < "flipped..." < "removed" < "resized" < "touched".
    auto sorted = [](const std::string& lines) {
        // Splits the text into lines, each keeping its newline.
        std::vector<std::string> v;
        size_t at = 0;
        while (at < lines.size()) {
            const size_t nl = lines.find('\n', at);
            v.push_back(lines.substr(at, nl - at + 1));
            at = nl + 1;
        }
        std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
            // Orders lines by their text from the first tab on, which is the path, not the kind
            // word. So "added\t…added" comes before "corrupt\t…flipped".
            return a.substr(a.find('\t')) < b.substr(b.find('\t'));
        });
        std::string out;
        for (const auto& s : v) out += s;
        return out;
    };
    Result r = Run({"verify", disc, Path("hashed.db")});
    // Any difference gives exit 1. With checksums, nothing is written to stderr.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, sorted(withHash));
    EXPECT_EQ(r.err, "");
    r = Run({"verify", disc, Path("plain.db")});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, sorted(withoutHash));
    // Said once, whatever the number of files.
    EXPECT_EQ(r.err, "cdvault-cli verify: 光盘目录中没有校验和 (import --hash)，只比较了大小和修改时间\n");
    // Duplicates by content say the same in the command line's words.
    r = Run({"dupes", "--content", Path("plain.db")});
    EXPECT_EQ(r.err, "cdvault-cli dupes: 光盘目录“" + Path("plain.db") + "”中没有校验和 (import --hash)，不能按内容比较\n");

    // -0: the records as they are, each ended by a NUL.
    r = Run({"verify", "-0", disc, Path("hashed.db")});
    // With -0 each record ends in a NUL, and the GBK name is written as raw bytes, not escaped.
    EXPECT_NE(r.out.find(std::string("corrupt\t") + sub + "flipped" + kGbk + '\0'), std::string::npos);
}

TEST_F(CliVerifyTest, PicksTheRootAndNeverWritesTheCatalogue) {
    fs::create_directories(Path("one"));
    fs::create_directories(Path("two"));
    WriteFile(Path("one/a"), "a");
    WriteFile(Path("two/b"), "b");
    ASSERT_EQ(Run({"import", "--hash", Path("one"), Path("c.db")}).code, 0);
    const std::string before = ReadAll(Path("c.db"));
    // The contents and the nanosecond time are kept so the test can later show that verify neither
    // changed nor touched the catalogue.
    const struct timespec time = MTime(Path("c.db"));

    // The catalogue's root came from "one": "two" is no folder of it unless a root is named.
    Result r = Run({"verify", Path("two"), Path("c.db")});
    // The tree given does not match the catalogue's root, so verify refuses it with exit 2 and its
    // message points to --root.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--root"), std::string::npos);
    // --root 0 names the first root, so "two" is compared against it. Reported paths keep the
    // catalogue's prefix "one": a is missing and b is added.
    r = Run({"verify", "--root", "0", Path("two"), Path("c.db")});
    EXPECT_EQ(r.code, 1) << r.err;
    // Paths as the catalogue stores them: below the folder it was imported from.
    EXPECT_EQ(r.out, "missing\t" + Path("one/a") + "\nadded\t" + Path("one/b") + "\n");
    // A root index that the catalogue lacks, or a catalogue that does not exist, exits 2.
    r = Run({"verify", "--root", "7", Path("one"), Path("c.db")});
    EXPECT_EQ(r.code, 2);
    r = Run({"verify", Path("one"), Path("absent.db")});
    EXPECT_EQ(r.code, 2);

    EXPECT_EQ(ReadAll(Path("c.db")), before);
    EXPECT_EQ(MTime(Path("c.db")).tv_nsec, time.tv_nsec);
    // No SQLite side files (-wal, -shm, -journal) may be left beside the catalogue after the runs.
    EXPECT_EQ(Listing(dir).count("c.db-wal") + Listing(dir).count("c.db-shm") + Listing(dir).count("c.db-journal"), 0u);
}

// Groups by content agree with xxhsum's checksums of the same files.
TEST_F(CliVerifyTest, DupesByContentAgreeWithXxhsum) {
    const std::string a = Path("a"), b = Path("b");
    fs::create_directories(a + "/deep");
    fs::create_directories(b);
    // Equal contents under other names; equal sizes with other contents; a name that is not UTF-8.
    const std::vector<std::pair<std::string, std::string>> files = {
        {a + "/one", "0123456789"},      {a + "/deep/uno" + kGbk, "0123456789"},
        {b + "/eins", "0123456789"},     {a + "/other", "9876543210"},
        {b + "/zwei", "9876543210"},     {b + "/alone", "abcdefghij"},
        {a + "/big", std::string(2 << 20, 'q')}, {b + "/big-too", std::string(2 << 20, 'q')},
        {b + "/big-but-one", std::string(2 << 20, 'q') + "!"},
    };
    // 2 << 20 is 2 MiB of 'q'. big and big-too are equal, and big-but-one is one byte longer, so
    // it matches no other file.
    for (const auto& [path, bytes] : files) WriteFile(path, bytes);
    ASSERT_EQ(Run({"import", "--hash", a, Path("a.db")}).code, 0);
    ASSERT_EQ(Run({"import", "--hash", b, Path("b.db")}).code, 0);

    // What xxhsum says: groups of two or more paths with one checksum.
    std::map<std::string, std::set<std::string>> byHash;
    for (const auto& f : files) {
        // -H2 makes xxhsum use its 128-bit hash. A nonzero code, including -1 when the program
        // could not start, skips the test.
        const Result x = proctest::Run({"xxhsum", "-H2", f.first});
        if (x.code != 0) GTEST_SKIP() << "xxhsum is not installed";
        byHash[x.out.substr(0, x.out.find(' '))].insert(f.first);
    }
    std::set<std::set<std::string>> expected;
    // Only checksums shared by two or more paths form a group. alone and big-but-one therefore
    // appear in no group.
    for (const auto& [hash, paths] : byHash)
        if (paths.size() > 1) expected.insert(paths);

    const Result r = Run({"dupes", "--content", "-0", Path("a.db"), Path("b.db")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::set<std::set<std::string>> found;
    std::set<std::string> group;
    size_t at = 0;
    // Each record ends in a NUL, and an empty record (two NULs in a row) closes a group of
    // duplicates.
    while (at < r.out.size()) {
        const size_t end = r.out.find('\0', at);
        const std::string record = r.out.substr(at, end - at);
        at = end + 1;
        if (record.empty()) {
            found.insert(group);
            group.clear();
            continue;
        }
        // size, name, catalogue, folder
        std::vector<std::string> f;
        size_t p = 0;
        for (size_t t; (t = record.find('\t', p)) != std::string::npos; p = t + 1) f.push_back(record.substr(p, t - p));
        f.push_back(record.substr(p));
        ASSERT_EQ(f.size(), 4u);
        // Joins the fourth field, the folder, and the second, the name, back into a full path,
        // matching the paths written above across both catalogues.
        group.insert(f[3] + "/" + f[1]);
    }
    // Keeps a final group that no empty record closed.
    if (!group.empty()) found.insert(group);
    EXPECT_EQ(found, expected);
}
