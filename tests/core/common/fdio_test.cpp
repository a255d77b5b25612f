#include "core/common/fdio.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vantaro;

namespace {

// Both ends of a pipe, closed at the end of the scope.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fd), 0); }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    void CloseWriteEnd() {
        ::close(fd[1]);
        fd[1] = -1;
    }
};

} // namespace

TEST(FdIo, ReadToEndAppendsUpToTheEndOrJustPastTheLimit) {
    {
        std::FILE* file = std::tmpfile();
        ASSERT_TRUE(file);
        const std::string bytes(200000, 'x'); // more than one read
        EXPECT_TRUE(WriteAll(::fileno(file), bytes));
        ASSERT_EQ(::lseek(::fileno(file), 0, SEEK_SET), 0);
        std::string out = "kept:";
        EXPECT_TRUE(ReadToEnd(::fileno(file), out));
        EXPECT_EQ(out, "kept:" + bytes);
        std::fclose(file);
    }
    {
        Pipe p;
        ASSERT_EQ(::write(p.fd[1], "0123456789", 10), 10);
        std::string out;
        // Stops once past the limit, with the write end still open: no wait for an end.
        EXPECT_TRUE(ReadToEnd(p.fd[0], out, 4));
        EXPECT_EQ(out, "0123456789");
    }
}

TEST(FdIo, FailuresKeepTheirReason) {
    Pipe p;
    std::string out;
    errno = 0;
    EXPECT_FALSE(ReadToEnd(p.fd[1], out)); // the write end cannot be read
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(WriteAll(p.fd[0], "x"));
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(WriteAll(p.fd[1], "abc"));
    p.CloseWriteEnd();
    EXPECT_TRUE(ReadToEnd(p.fd[0], out));
    EXPECT_EQ(out, "abc");
    EXPECT_TRUE(WriteAll(-1, "")); // nothing to write is no failure
}
