/*
 * Builds the text of a navigation menu's record items from a record's field values. The label
 * lists have as many entries as the type's record field keys: 2, 12 and 5.
 */
#include "core/databook/recordhint.h"

#include "core/databook/quorindata.h"

namespace vantaro {

namespace {

// There is one line per label, not per field. A missing field leaves its label alone on its line,
// and fields beyond the labels are dropped; e.g. the 2 web labels with fields {"a"} give label 0 +
// "a", CR LF, label 1.
std::string Labelled(const std::vector<const char*>& labels, const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) out += "\r\n";
        out += labels[i];
        if (i < fields.size()) out += fields[i];
    }
    return out;
}

} // namespace

std::string RecordItemCaption(const std::vector<std::string>& fields) { return fields.empty() ? std::string() : fields[0]; }

std::string RecordItemHint(int type, const std::vector<std::string>& fields) {
    static const std::vector<const char*> web{"网址名： ", "网址地址： "};
    static const std::vector<const char*> contact{
        "名字： ",       "主页： ",       "电子邮箱： ",  "手机号码： ",  "小灵通号码： ",  "家庭电话： ",
        "QQ： ",         "工行帐号： ",   "建行帐号： ",  "农行帐号： ",  "真的身份证： ",  "假的身份证： "};
    static const std::vector<const char*> cdkey{"软件名： ", "版本： ", "版本类型： ", "CDKEY： ", "说明： "};
    switch (type) {
    case kTypeWeb: return Labelled(web, fields);
    case kTypeContact: return Labelled(contact, fields);
    case kTypeCdKey: return Labelled(cdkey, fields);
    default: return {};
    }
}

} // namespace vantaro
