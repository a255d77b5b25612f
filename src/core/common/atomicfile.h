#pragma once
// Writing a whole file so that its name only ever shows the old content or the complete new
// one: the bytes go to a temporary file beside it, which is then renamed over it.
//
// The temporary file's name is short and the same for every target (".cdvault-tmp-PID.XXXXXX"),
// so that it never pushes a name that is valid for the target past NAME_MAX; it is made and
// renamed relative to the open folder, so that a target path near PATH_MAX works too. The name
// carries the writer's process id, and the writer holds a lock on the file while it writes, so
// that a later write can tell the files of writers that were killed from those still being
// written, here or on another machine sharing the folder.
#include <string>
#include <sys/types.h>

namespace vantaro {

// false, with "无法写入<what> <path>：<reason>" in *error, when any step fails; the temporary
// file is removed then. A symbolic link at path is replaced, never followed.
// sync false leaves out the flush to the disk, for many small files that may be lost in a
// crash but never seen half-written; such writes also leave the clean-up to the next synced one.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                         std::string* error = nullptr, bool sync = true, const char* what = "文件");

// The steps of such a write, for writers that check or set more between them.
class TTempBeside {
public:
    // Opens the folder of `path`, removes the temporaries there whose writer has gone (when
    // `cleanUp`) and creates a locked temporary file. Fd() < 0, with Error(), when that fails.
    explicit TTempBeside(const std::string& path, bool cleanUp = true);
    // Removes the temporary unless Commit succeeded.
    ~TTempBeside();
    TTempBeside(const TTempBeside&) = delete;
    TTempBeside& operator=(const TTempBeside&) = delete;

    int Fd() const { return fd_; }
    int Error() const { return error_; }
    // Closes the temporary and renames it over the target; false with Error() set.
    bool Commit();
    // Flushes the folder, so that the rename itself outlives a crash.
    void SyncFolder();

private:
    int dirFd_ = -1;
    int fd_ = -1;
    int error_ = 0;
    bool committed_ = false;
    std::string base_; // the target's name in its folder
    std::string temp_; // the temporary's name in the same folder
};

// Creates and opens (read-write, close-on-exec, locked) a temporary file beside `path` for its
// next content. Returns the descriptor and sets `temp` to its path, or -1 with errno set. The
// lock goes with the descriptor's close. `hidden` is kept for callers; every temporary is hidden.
int CreateTempBeside(const std::string& path, std::string& temp, bool hidden = false);

// Removes the temporary files in the folder of `path` whose writer has gone and that nobody
// holds a lock on; also those of the older, longer form "<name>.~PID.XXXXXX" (with a dot in
// front when `hidden`).
void RemoveDeadTempFiles(const std::string& path, bool hidden = false);

// True when no process of that id exists here (one of another user still counts as existing).
bool ProcessGone(long pid);

// True when some process other than this one holds a lock on the file, which is how SQLite and
// our writers mark a file in use; false for a file that cannot be opened.
bool LockedByOthers(const std::string& path);

} // namespace vantaro
