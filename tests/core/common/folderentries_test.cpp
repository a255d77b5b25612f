#include "core/common/folderentries.h"
#include "platform/scratch_env.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vantaro;
namespace fs = std::filesystem;

namespace {

using Kinds = std::pair<EntryKind, EntryKind>; // kind, target

class FolderEntriesTest : public test::ScratchEnv {
protected:
    // One of each: folder, file, FIFO, links to a folder, a file and a FIFO, a broken link, and
    // a name that is not valid UTF-8.
    void SetUp() override {
        ScratchEnv::SetUp();
        folder_ = Path("list");
        fs::create_directories(folder_ + "/dir");
        WriteFile(folder_ + "/file", "x");
        WriteFile(folder_ + "/\xb9\xe2", "gbk");
        ASSERT_EQ(::mkfifo((folder_ + "/fifo").c_str(), 0600), 0);
        fs::create_symlink("dir", folder_ + "/to-dir");
        fs::create_symlink("file", folder_ + "/to-file");
        fs::create_symlink("fifo", folder_ + "/to-fifo");
        fs::create_symlink("missing", folder_ + "/broken");
    }

    std::map<std::string, Kinds> Read(LinkRule rule) {
        std::vector<FolderEntry> entries;
        EXPECT_TRUE(ReadFolderEntries(folder_, rule, entries));
        std::map<std::string, Kinds> out;
        std::string last;
        for (const auto& e : entries) {
            EXPECT_LT(last, e.name) << "byte order";
            last = e.name;
            out[e.name] = {e.kind, e.target};
        }
        return out;
    }

    std::string folder_;
};

constexpr auto F = EntryKind::Folder;
constexpr auto R = EntryKind::File;
constexpr auto L = EntryKind::Link;
constexpr auto O = EntryKind::Other;

} // namespace

TEST_F(FolderEntriesTest, EachRuleTreatsLinksItsOwnWay) {
    const std::map<std::string, Kinds> plain = {
        {"dir", {F, F}}, {"file", {R, R}}, {"fifo", {O, O}}, {"\xb9\xe2", {R, R}}};
    const struct {
        LinkRule rule;
        std::map<std::string, Kinds> links;
    } cases[] = {
        // The pickers: a link leads where it points; a broken one is still listed.
        {LinkRule::Follow, {{"to-dir", {F, F}}, {"to-file", {R, R}}, {"to-fifo", {O, O}}, {"broken", {L, L}}}},
        // The walks and the directory operations: a link is never looked through.
        {LinkRule::NoFollow, {{"to-dir", {L, L}}, {"to-file", {L, L}}, {"to-fifo", {L, L}}, {"broken", {L, L}}}},
        // The batch collection: a link stays a link, with what it points at beside it.
        {LinkRule::ReportTarget, {{"to-dir", {L, F}}, {"to-file", {L, R}}, {"to-fifo", {L, O}}, {"broken", {L, O}}}},
    };
    for (const auto& c : cases) {
        std::map<std::string, Kinds> want = plain;
        want.insert(c.links.begin(), c.links.end());
        EXPECT_EQ(Read(c.rule), want) << static_cast<int>(c.rule);
    }
}

TEST_F(FolderEntriesTest, ReaderTakesAnOpenFolderAndStartsAgain) {
    TFolderReader reader(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), LinkRule::NoFollow);
    ASSERT_TRUE(reader.ok());
    auto names = [&] {
        std::vector<std::string> seen;
        FolderEntry e;
        while (reader.Next(e)) seen.push_back(e.name);
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    const auto first = names();
    EXPECT_EQ(first.size(), 8u); // "." and ".." are never given
    reader.Rewind();
    EXPECT_EQ(names(), first);
}

TEST_F(FolderEntriesTest, FolderThatCannotBeReadIsSaidSo) {
    std::vector<FolderEntry> entries{{"stale", EntryKind::File, EntryKind::File}};
    EXPECT_FALSE(ReadFolderEntries(Path("missing"), LinkRule::Follow, entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(ReadFolderEntries(folder_ + "/file", LinkRule::Follow, entries));
    EXPECT_FALSE(TFolderReader(-1, LinkRule::Follow).ok());
}
