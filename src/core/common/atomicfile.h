#pragma once
// Writing a whole file so that its name only ever shows the old content or the complete new
// one: the bytes go to a temporary file beside it, which is then renamed over it.
#include <string>
#include <sys/types.h>

namespace vantaro {

// false, with "无法写入文件 <path>：<reason>" in *error, when any step fails; the temporary
// file is removed then. A symbolic link at path is replaced, never followed.
// sync false leaves out the flush to the disk, for many small files that may be lost in a
// crash but never seen half-written.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                         std::string* error = nullptr, bool sync = true);

} // namespace vantaro
