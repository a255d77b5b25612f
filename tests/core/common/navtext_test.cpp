/*
 * Checks the file hint: the labelled path, then CR LF, then the labelled size, as one text.
 */
#include "core/common/navtext.h"

#include <gtest/gtest.h>

using namespace vantaro;

TEST(NavTextTest, FileHintHasPathAndSizeOnTwoLines) {
    EXPECT_EQ(FileItemHint("/cd/Setup.EXE", "1.50KB  (1536字节)"),
              "文件路径： /cd/Setup.EXE\r\n文件大小： 1.50KB  (1536字节)");
}
