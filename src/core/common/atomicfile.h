#pragma once
// Writing a whole file so that its name only ever shows the old content or the complete new
// one: the bytes go to a temporary file beside it, which is then renamed over it.
//
// Every temporary of the program has one name form, ".cdvault-tmp-PID.XXXXXX" with an optional
// extension (".db" for a catalogue, whose journal and logs then follow it): short, so that it
// never pushes a name that is valid for the target past NAME_MAX, and made and renamed relative
// to the open folder, so that a target path near PATH_MAX works too. The name carries the
// writer's process id and the writer holds a lock on the file while it writes (its own, or
// SQLite's), so that a later write can tell the files of writers that were killed from those
// still being written, here or on another machine sharing the folder. Those of writers that were
// killed go before the next write into the folder, also in the forms earlier versions used
// (".cdvault-import-PID.db", "<name>.~PID.XXXXXX").
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace vantaro {

struct FileCommitOptions {
    mode_t mode = 0644;       // of the new file
    bool keepMode = false;    // an existing target keeps its mode (and owner, where allowed)
    bool followLink = false;  // a link at the path: the file it leads to is replaced, the link stays
    bool sync = true;         // flush file and folder; false for many small files that may be
                              // lost in a crash but never seen half-written
    bool cleanUp = true;      // first remove the temporaries of writers that were killed
    bool byName = false;      // the file is made and written by a library through TempPath()
                              // (SQLite, the workbook writer): here only a free name is chosen,
                              // and no descriptor is kept, since closing any descriptor of a file
                              // would drop the locks the library holds on it
    std::string_view extension = {}; // appended to the temporary's name, e.g. ".db"
};

// One replacement of a file: a temporary beside the target; Commit() flushes it and renames it
// into place; destruction without a successful Commit() removes it.
class TFileCommit {
public:
    explicit TFileCommit(const std::string& path, FileCommitOptions options = {});
    ~TFileCommit();
    TFileCommit(const TFileCommit&) = delete;
    TFileCommit& operator=(const TFileCommit&) = delete;

    // False, with Error(), when the temporary could not be made.
    bool Ok() const { return ok_; }
    int Fd() const { return fd_; }
    int Error() const { return error_; }
    // The file that is replaced: the path, or with followLink what its link leads to.
    const std::string& Target() const { return target_; }
    // The temporary, for writers that open it by name; its name alone in TempName().
    std::string TempPath() const;
    const std::string& TempName() const { return temp_; }

    // Appends to the temporary; false with Error() (ENOSPC for a write that made no progress).
    bool Write(std::string_view bytes);
    // Sets the mode, flushes and renames the temporary over the target (with `replace` false an
    // existing target, even one that appeared meanwhile, is never replaced: EEXIST).
    bool Commit(bool replace = true);

    // "无法写入<what> <path>：<reason>" for the last failure.
    std::string Message(std::string_view what, const std::string& path) const;

private:
    FileCommitOptions options_;
    int dirFd_ = -1;
    int fd_ = -1;
    int error_ = 0;
    bool ok_ = false;
    bool committed_ = false;
    bool existed_ = false;
    struct stat before_ {};
    std::string target_;
    std::string folder_;
    std::string base_; // the target's name in its folder
    std::string temp_; // the temporary's name in the same folder
};

// The whole file in one replacement; false, with "无法写入<what> <path>：<reason>" in *error, when
// any step fails (the old file then stays). A symbolic link at path is replaced, never followed.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                         std::string* error = nullptr, bool sync = true, const char* what = "文件");

// True for the name of one of our temporaries (or of its journal or logs), of any writer.
bool IsTemporaryName(const char* name);

// True when no process of that id exists here (one of another user still counts as existing).
bool ProcessGone(long pid);

// True when some process other than this one holds a lock on the file, which is how SQLite and
// our writers mark a file in use; false for a file that cannot be opened.
bool LockedByOthers(const std::string& path);

} // namespace vantaro
