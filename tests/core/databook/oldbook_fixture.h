#pragma once
// An old address book and a reader of the keys an import wrote, for the import's tests and the
// command line's.
#include "core/common/encoding.h"

#include "databook_fixture.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An old address book: entry 0 (never read), a web category with a subcategory of contacts,
// skipped entries of types 2, 4 and 6, a serial key category and one of an unknown type.
const std::string kOld =
    "[addrclass]\r\ncount=8\r\n"
    "0.htype=0\r\n0.hassociate=0\r\n0.hCategoryName=根\r\n0.hlevel=0\r\n"
    "1.htype=1\r\n1.hassociate=10\r\n1.hCategoryName=网站\r\n1.hlevel=0\r\n"
    "2.htype=3\r\n2.hassociate=11\r\n2.hCategoryName=同学\r\n2.hlevel=1\r\n"
    "3.htype=2\r\n3.hassociate=12\r\n3.hCategoryName=跳过2\r\n3.hlevel=0\r\n"
    "4.htype=4\r\n4.hassociate=13\r\n4.hCategoryName=跳过4\r\n4.hlevel=0\r\n"
    "5.htype=6\r\n5.hassociate=14\r\n5.hCategoryName=跳过6\r\n5.hlevel=0\r\n"
    "6.htype=5\r\n6.hassociate=15\r\n6.hCategoryName=软件\r\n6.hlevel=0\r\n"
    "7.htype=9\r\n7.hassociate=16\r\n7.hCategoryName=其他\r\n7.hlevel=3\r\n"
    "[10]\r\ncount=2\r\n0.HName=新浪\r\n0.HAdrr=http://sina.com\r\n0.HImageVerify=23\r\n"
    "1.HName=x\r\n1.HAdrr=y\r\n"
    "[11]\ncount=1\n0.hyourname=张三\n0.hshouji=139\n0.hxiaomingtong=8\n0.hphone=5\n0.hqq=77\n0.hmemo=备注\n"
    "0.hemail=zs@a.cn\n0.hhomepage=h\n"
    "[12]\r\ncount=1\r\n0.HName=never\r\n"
    "[15]\rcount=1\r0.hSoftKeyname=Office\r0.hversion=2003\r0.hversiontype=Pro\r0.hcdkey=K-1\r0.hmemo=m\r"
    "[16]\r\ncount=0\r\n";

// Every key of every section, in file order, as "section/key=value".
inline std::vector<std::string> Keys(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = vantaro::Gb18030ToUtf8(bytes.str());
    std::string section;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line[0] == '[') section = line;
        else if (!line.empty()) out.push_back(section + "/" + line);
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return out;
}

inline std::vector<std::string> Section(const std::vector<std::string>& keys, const std::string& header) {
    std::vector<std::string> out;
    for (const auto& k : keys)
        if (k.rfind(header + "/", 0) == 0) out.push_back(k.substr(header.size() + 1));
    return out;
}

} // namespace

class OldImportTest : public DataBookTest {
protected:
    std::string Old(const std::string& text, const std::string& name = "old.plb") {
        const std::string path = Path(name);
        WriteBytes(path, vantaro::Utf8ToGb18030(text));
        return path;
    }
};
