/*
 * Checks the hint text built from a record's fields. Each field gets its type's label and fields
 * are joined by CRLF, with no break after the last one. A field past the end of the list keeps a
 * bare label, and a type without labels gives an empty hint. The caption is the first field, or
 * empty when there are no fields.
 */
#include "core/databook/recordhint.h"

#include "core/databook/quorindata.h"

#include <gtest/gtest.h>

using namespace vantaro;

TEST(RecordHintTest, RecordHintsLabelEveryFieldWithoutTrailingLineBreak) {
    struct Case {
        int type;
        std::vector<std::string> fields;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {kTypeWeb, {"Home", "http://a.example/"}, "网址名： Home\r\n网址地址： http://a.example/"},
        {kTypeCdKey, {"Tool", "2.0", "pro", "AAAA-BBBB", "note"},
         "软件名： Tool\r\n版本： 2.0\r\n版本类型： pro\r\nCDKEY： AAAA-BBBB\r\n说明： note"},
        {kTypeContact, {"Li", "h", "e", "m", "x", "p", "q", "g", "j", "n", "t", "f"},
         "名字： Li\r\n主页： h\r\n电子邮箱： e\r\n手机号码： m\r\n小灵通号码： x\r\n家庭电话： p\r\nQQ： q\r\n"
         "工行帐号： g\r\n建行帐号： j\r\n农行帐号： n\r\n真的身份证： t\r\n假的身份证： f"},
        // Missing fields leave their label with nothing after it.
        {kTypeCdKey, {"Only"}, "软件名： Only\r\n版本： \r\n版本类型： \r\nCDKEY： \r\n说明： "},
        {kTypeRelease, {"x"}, ""},
    };
    // Streaming c.type names the failing case in the output, which matters because two cases share
    // kTypeCdKey.
    for (const Case& c : cases) EXPECT_EQ(RecordItemHint(c.type, c.fields), c.hint) << c.type;
}

TEST(RecordHintTest, CaptionIsTheFirstField) {
    EXPECT_EQ(RecordItemCaption({"A&B", "x"}), "A&B");
    EXPECT_EQ(RecordItemCaption({}), "");
}
