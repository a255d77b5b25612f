/*
 * Wraps read and write on a descriptor so one call moves a whole stream, retrying on EINTR and
 * looping over partial transfers.
 */
#include "core/common/fdio.h"

#include <cerrno>
#include <unistd.h>

namespace vantaro {

bool ReadToEnd(int fd, std::string& out, std::size_t limit) {
    char buf[65536];
    // With the default npos limit this only ends at end of file or on an error; a smaller limit
    // can be overshot by up to one 64 KiB read.
    while (out.size() <= limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero-byte write sets no errno, so ENOSPC is set to give the caller a reason.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace vantaro
