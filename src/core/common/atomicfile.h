#pragma once
// Writing a whole file so that its name only ever shows the old content or the complete new
// one: the bytes go to a temporary file beside it, which is then renamed over it.
//
// The temporary file's name carries the writer's process id ("name.~PID.XXXXXX"), and the writer
// holds a lock on it while it writes, so that a later write can tell the files of writers that
// were killed from those still being written, here or on another machine sharing the folder.
#include <string>
#include <sys/types.h>

namespace vantaro {

// false, with "无法写入<what> <path>：<reason>" in *error, when any step fails; the temporary
// file is removed then. A symbolic link at path is replaced, never followed.
// sync false leaves out the flush to the disk, for many small files that may be lost in a
// crash but never seen half-written; such writes also leave the clean-up to the next synced one.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                         std::string* error = nullptr, bool sync = true, const char* what = "文件");

// Creates and opens (read-write, close-on-exec, locked) a temporary file beside `path` for its
// next content; `hidden` puts a dot before the name. Returns the descriptor and sets `temp`, or
// -1 with errno set. The lock goes with the descriptor's close.
int CreateTempBeside(const std::string& path, std::string& temp, bool hidden = false);

// Removes the temporary files of `path` (made by CreateTempBeside with the same `hidden`) whose
// writer has gone and that nobody holds a lock on.
void RemoveDeadTempFiles(const std::string& path, bool hidden = false);

// True when no process of that id exists here (one of another user still counts as existing).
bool ProcessGone(long pid);

// True when some process other than this one holds a lock on the file, which is how SQLite and
// our writers mark a file in use; false for a file that cannot be opened.
bool LockedByOthers(const std::string& path);

} // namespace vantaro
