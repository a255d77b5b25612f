/*
 * Maps a category type to what belongs to it: record field keys, list columns, and row, tree and
 * menu images. The key and column lists are function-local statics chosen by ByRecordType, so
 * every call returns a reference to the same vector for the life of the program, and types without
 * records get one shared empty list. For each record type the key list and the column list have
 * equal lengths: 2, 12 and 5.
 */
#include "core/databook/quorindata.h"

namespace vantaro {

bool HasRecordKeys(int type) { return type == kTypeWeb || type == kTypeContact || type == kTypeCdKey; }

const std::vector<std::string>& RecordFieldKeys(int type) {
    static const std::vector<std::string> web{"HName", "HAdrr"};
    static const std::vector<std::string> contact{
        "hyourname", "hhomepage", "hemail",     "hshouji1",  "hxiaomingtong1",      "hphone1",
        "hqq1",      "hgonghang", "hjianghang", "hnonghang", "hshengfengzhengTrue", "hshengfengzhengFalse"};
    static const std::vector<std::string> cdkey{"hSoftKeyname", "hversion", "hversiontype", "hcdkey", "hmemo"};
    return ByRecordType(type, web, contact, cdkey);
}

const std::vector<ColumnSpec>& CategoryColumns(int type) {
    static const std::vector<ColumnSpec> web{{"缓冲区网址名称", 200}, {"缓冲区网址", 400}};
    static const std::vector<ColumnSpec> contact{
        {"名字", 200}, {"个人主页", 400}, {"邮箱", 100}, {"手机", 150},     {"小灵通", 90},    {"家里电话", 100},
        {"qq", 90},    {"工行", 150},     {"建行", 90},  {"农行", 100},     {"真身份证", 150}, {"假身份证", 150}};
    static const std::vector<ColumnSpec> cdkey{
        {"软件名称", 150}, {"软件版本", 150}, {"软件版本类型", 150}, {"序列号", 250}, {"备注", 200}};
    return ByRecordType(type, web, contact, cdkey);
}

int RecordImage(int type) {
    switch (type) {
    case kTypeWeb: return 17;
    case kTypeContact: return 12;
    case kTypeCdKey: return 18;
    // The release type has no row image, though it has tree and menu images below.
    default: return -1;
    }
}

void CategoryIcons(int type, int& image, int& selectedImage) {
    switch (type) {
    case kTypeWeb: image = 15; selectedImage = 16; break;
    case kTypeContact: image = 10; selectedImage = 11; break;
    // Release categories get their own tree images even though their records have no keys.
    case kTypeRelease: image = 14; selectedImage = 13; break;
    case kTypeCdKey: image = 8; selectedImage = 9; break;
    default: break;
    }
}

int CategoryMenuIcon(int type, int def) {
    switch (type) {
    case kTypeWeb: return 17;
    case kTypeContact: return 12;
    case kTypeRelease: return 19;
    case kTypeCdKey: return 18;
    default: return def;
    }
}

} // namespace vantaro
