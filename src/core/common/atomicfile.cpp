#include "common/atomicfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode, std::string* error,
                         bool sync) {
    auto fail = [&](int err, const std::string& tmp) {
        if (!tmp.empty()) ::unlink(tmp.c_str());
        if (error) *error = "无法写入文件 " + path + "：" + std::strerror(err);
        return false;
    };
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno, {});
    ::fchmod(fd, mode);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return fail(err, tmp);
        }
        done += static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err, tmp);
    }
    if (::close(fd) != 0) return fail(errno, tmp);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno, tmp);
    return true;
}

} // namespace vantaro
