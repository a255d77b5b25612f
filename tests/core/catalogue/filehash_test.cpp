// Checksums of file contents: the same as xxhsum's XXH3-128, kept only for the bytes they were
// taken of, and read again by an update only where a file's size or time changed.
#include "core/catalogue/catalogueupdate.h"
#include "core/catalogue/filehash.h"
#include "core/catalogue/importwalk.h"
#include "core/catalogue/newcatalogue.h"
#include "core/catalogue/sidetables.h"
#include "catalogue_fixture.h"
#include "cli/process_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

using namespace vantaro;

namespace {

namespace fs = std::filesystem;

// xxhsum -H2 of one file, as the tool prints it; empty when the tool is missing.
std::string Xxhsum(const std::string& path) {
    // The external tool's exit code decides the result: any nonzero code, as when xxhsum is
    // missing, gives an empty string, which callers treat as a reason to skip.
    const proctest::TRun r = proctest::Run({"xxhsum", "-H2", path});
    // xxhsum prints the hash, then a space and the file name, so only the text before the first
    // space is kept.
    return r.code == 0 ? r.out.substr(0, r.out.find(' ')) : std::string();
}

// Maps each row's whole path to the text of its stored checksum; rows whose side row has no hash
// are left out, so the map's size counts the hashed files.
std::map<std::string, std::string> Hashes(const std::string& catalogue) {
    std::map<std::string, std::string> out;
    TCatalogueStore store = TCatalogueStore::Open(catalogue, TCatalogueStore::Access::ReadOnly);
    std::string problem;
    // The visitor always returns true, and the problem text the scan fills is not checked here.
    ScanWithSideRows(store, [&](const CatalogueRow& row, const TSideRow& side) {
        if (side.hasHash) out[row.WholePath] = HashText(side.hash);
        return true;
    }, problem);
    return out;
}

class FileHashTest : public cattest::TempFolder {
protected:
    // Imports the disc tree with its subfolders into c.db through a new catalogue file, hashing
    // file contents only when hash is set, and returns the path of the finished catalogue.
    std::string Import(bool hash) {
        const std::string target = Path("c.db");
        TNewCatalogueFile file(target, true);
        ImportOptions options;
        options.startFolder = Path("disc");
        options.includeSubfolders = true;
        // Naming the temporary file as the catalogue file lets the walk leave the file being
        // written out of its own rows.
        options.catalogueFile = file.TemporaryFile();
        options.hashFiles = hash;
        ImportTarget where;
        where.rootCaption = "/ 卷标： t";
        std::atomic<bool> stop{false};
        ImportFolderTree(file.Store(), options, where, stop, nullptr);
        file.Finish(TNewCatalogueFile::Ending::Complete);
        return target;
    }
    // Updates root 0 of the catalogue from the same disc folder; rehash makes the update read
    // every file again, whether or not it changed.
    TUpdateSummary Update(const std::string& cat, bool rehash) {
        ImportOptions options;
        options.startFolder = Path("disc");
        options.includeSubfolders = true;
        options.rehash = rehash;
        std::atomic<bool> stop{false};
        return UpdateCatalogueRoot(cat, 0, options, stop, nullptr);
    }
};

} // namespace

TEST_F(FileHashTest, ChecksumsAreXxhsumsOfRegularFilesOnly) {
    fs::create_directories(Path("disc/sub"));
    cattest::WriteFile(Path("disc/empty"), "");
    cattest::WriteFile(Path("disc/sub/one"), "x");
    // An odd length of 3 MiB plus 17 bytes of varying content: byte i is i * 7919 % 251, so byte 1
    // is 138 and byte 2 is 25.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
    cattest::WriteFile(Path("disc/big"), big);
    // Bytes of a name that is not UTF-8 survive into the path that is read.
    cattest::WriteFile(Path("disc/\xb9\xe2\xc5\xcc"), "gbk");
    // The link points at big and the fifo is not a regular file; neither may receive a checksum.
    ASSERT_EQ(::symlink("big", Path("disc/link").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("disc/fifo").c_str(), 0600), 0);
    const auto hashes = Hashes(Import(true));
    EXPECT_EQ(hashes.size(), 4u); // neither the link nor the pipe
    for (const char* rel : {"disc/empty", "disc/sub/one", "disc/big", "disc/\xb9\xe2\xc5\xcc"}) {
        ASSERT_TRUE(hashes.count(Path(rel))) << rel;
        const std::string tool = Xxhsum(Path(rel));
        // When xxhsum is missing, the test ends as skipped, after the count and the presence
        // checks have already run.
        if (tool.empty()) GTEST_SKIP() << "xxhsum is not installed";
        EXPECT_EQ(hashes.at(Path(rel)), tool) << rel;
    }
}

TEST_F(FileHashTest, AFileChangedSinceItsRowWasWrittenGetsNoChecksum) {
    cattest::WriteFile(Path("f"), "before");
    struct stat st {};
    ASSERT_EQ(::stat(Path("f").c_str(), &st), 0);
    // Modification time in nanoseconds since the epoch, the unit in which the cases below pass
    // their recorded mtime.
    const std::int64_t time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> bytes{0};
    struct Case {
        const char* what;
        std::int64_t size, mtime;
        THashResult::Outcome outcome;
    } cases[] = {
        {"as recorded", 6, time, THashResult::Hashed},
        {"other size", 7, time, THashResult::Changed},
        {"other time", 6, time + 1, THashResult::Changed},
        {"no time recorded", 6, kNoTime, THashResult::Hashed},
    };
    // The file holds "before", 6 bytes, so a recorded size of 7 or a time one nanosecond later
    // must give Changed instead of a hash; kNoTime leaves only the size to compare.
    for (const auto& c : cases)
        EXPECT_EQ(HashFile({1, Path("f"), c.size, c.mtime}, stop, bytes).outcome, c.outcome) << c.what;
    // A path that no longer exists also reports Changed.
    EXPECT_EQ(HashFile({1, Path("gone"), 1, kNoTime}, stop, bytes).outcome, THashResult::Changed);
}

TEST_F(FileHashTest, UpdateReadsOnlyWhatChangedAndKeepsTheRest) {
    fs::create_directories(Path("disc"));
    for (int i = 0; i < 20; ++i) cattest::WriteFile(Path("disc/f" + std::to_string(i)), "content " + std::to_string(i));
    const std::string cat = Import(true);
    // Same size, new content and time; another one gone, one added.
    cattest::WriteFile(Path("disc/f3"), "CONTENT 3");
    fs::remove(Path("disc/f4"));
    cattest::WriteFile(Path("disc/new"), "new");
    // Only f3 and the new file are read, giving 2 hashed; the 20 original files, less f3 and the
    // removed f4, leave 18 kept.
    TUpdateSummary s = Update(cat, false);
    EXPECT_EQ(s.filesHashed, 2);
    EXPECT_EQ(s.hashesKept, 18);
    auto hashes = Hashes(cat);
    // 19 remaining originals plus the new file make 20 checksums.
    EXPECT_EQ(hashes.size(), 20u);
    const std::string tool = Xxhsum(Path("disc/f3"));
    if (!tool.empty()) {
        EXPECT_EQ(hashes.at(Path("disc/f3")), tool);
    }
    // Nothing changed: nothing read. --rehash reads everything.
    s = Update(cat, false);
    EXPECT_EQ(s.filesHashed, 0);
    s = Update(cat, true);
    // Rehash reads all 20 files present; the contents are unchanged, so every checksum equals the
    // one kept before.
    EXPECT_EQ(s.filesHashed, 20);
    EXPECT_EQ(Hashes(cat), hashes);
}

TEST_F(FileHashTest, UpdateOfACatalogueWithoutChecksumsAddsNone) {
    fs::create_directories(Path("disc"));
    cattest::WriteFile(Path("disc/a"), "a");
    // The catalogue was made without checksums, so the update hashes nothing, not even the new
    // file b.
    const std::string cat = Import(false);
    cattest::WriteFile(Path("disc/b"), "b");
    Update(cat, false);
    EXPECT_TRUE(Hashes(cat).empty());
}
