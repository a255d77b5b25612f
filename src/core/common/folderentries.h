#pragma once
// The one way to list a folder. Names are bytes: a name that is not valid UTF-8 is given as it
// is on disk. Every caller says how links are treated, since the walks must never follow one
// into a folder while the pickers show a link to a folder as a folder.
#include <string>
#include <vector>

namespace vantaro {

enum class EntryKind { Folder, File, Link, Other }; // File: a regular file

enum class LinkRule {
    Follow,       // a link has the kind of what it points at; a broken link stays a Link
    NoFollow,     // a link is a Link; what it points at is not looked at
    ReportTarget, // a link is a Link, and `target` tells what it points at (Other when broken)
};

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
    EntryKind target = EntryKind::Other; // what a Link points at under ReportTarget; else kind
};

// Reads one folder entry by entry in the order the system gives them, holding no list of
// names, so a walk keeps one open listing per level whatever the size of a folder.
class TFolderReader {
public:
    // Takes over `fd`, an open folder; fd < 0 gives a reader that is not ok().
    TFolderReader(int fd, LinkRule rule);
    TFolderReader(const std::string& folder, LinkRule rule);
    ~TFolderReader();
    TFolderReader(const TFolderReader&) = delete;
    TFolderReader& operator=(const TFolderReader&) = delete;

    bool ok() const { return dir_ != nullptr; }
    int fd() const; // the folder's descriptor, for openat and fstatat relative to it
    // The next entry but "." and ".."; false at the end. An entry that vanishes while its kind
    // is looked up is passed over.
    bool Next(FolderEntry& entry);
    void Rewind();

private:
    void* dir_ = nullptr; // DIR*
    LinkRule rule_;
};

// The entries of `folder` but "." and "..", in byte order of their names, so a listing is the
// same on every file system. false when the folder cannot be read.
bool ReadFolderEntries(const std::string& folder, LinkRule rule, std::vector<FolderEntry>& out);

} // namespace vantaro
