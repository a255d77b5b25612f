/*
 * Small file helpers on POSIX calls. MakeWritable asks drives.h for the drive type before it
 * changes any permission, and CreateEmptyFile runs it after creating so the file is left writable.
 */
#include "core/platform/fileops.h"

#include "core/platform/drives.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

bool MakeWritable(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return true;
    const std::string type = DriveTypeName(path);
    if (type == "不存在" || type == "光驱") return true;
    if (st.st_mode & S_IWUSR) return false;
    // Only the permission bits are kept, with owner write added; e.g. mode 0444 becomes 0644.
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool CreateEmptyFile(const std::string& path, std::string* error) {
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = "无法创建文件 " + path + "：" + std::strerror(path.empty() ? ENOENT : errno);
        return false;
    }
    ::close(fd);
    // open's mode applies only to a new file, so an existing file keeps its own mode until this
    // restores owner write; the result is not needed here.
    MakeWritable(path);
    return true;
}

void DeleteFileIfExists(const std::string& path) {
    struct stat st {};
    // lstat means a symbolic link is itself unlinked, never its target.
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
}

void RemoveDirIfExists(const std::string& path) {
    if (!path.empty()) ::rmdir(path.c_str());
}

} // namespace vantaro
