#pragma once
// The data search done the plain way, through the full parse and the data file reader's own
// look-ups: what the fast search (databook/ini/iniscan.h) must give for any bytes and any text.
// Shared by tests/core/databook/datasearch_test.cpp and the fuzz target fuzz/datasearch.cpp.
#include "core/common/paths.h"
#include "core/databook/datafile.h"
#include "core/databook/datasearch.h"
#include "core/databook/ini/inidocument.h"

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace reference {

// A hit row as the comparison sees it: row text, category id, record index.
using Row = std::tuple<std::string, int, int>;

inline std::vector<Row> Search(const std::string& bytes, const std::string& typed) {
    using namespace vantaro;
    const std::string t = LowerTrim(typed);
    const IniDocument doc = IniDocument::Parse(bytes);
    auto hit = [&](const std::string& v) { return !t.empty() && LowerTrim(v).find(t) != std::string::npos; };
    static const std::map<int, std::vector<std::pair<std::string, std::string>>> fields{
        {1, {{"HName", "找到了网址名： "}, {"HAdrr", "找到了网址地址位置名： "}}},
        {3, {{"hyourname", "用户名： "}, {"hhomepage", "用户主页： "}, {"hemail", "电子邮件： "},
             {"hshouji1", "手机号码： "}, {"hxiaomingtong1", "小灵通号码： "}, {"hphone1", "家庭电话号码： "},
             {"hqq1", "qq号码： "}, {"hgonghang", "工行帐号： "}, {"hjianghang", "建行帐号： "},
             {"hnonghang", "农行帐号： "}, {"hshengfengzhengTrue", "真身份证： "},
             {"hshengfengzhengFalse", "假身份证： "}}},
        {5, {{"hSoftKeyname", "软件名： "}, {"hversion", "版本号： "}, {"hversiontype", "版本类型： "},
             {"hcdkey", "CDKEY： "}, {"hmemo", "序列号备注： "}}}};
    std::vector<Row> out;
    // The entries and records that are there, as the data file's loader reads them; a category
    // whose id is missing (while another has 0) or repeats an earlier one's owns no records.
    const std::vector<int> entries = EntryIndices(doc, "addrclass", {"htype", "hassociate", "hCategoryName", "hlevel"});
    std::set<int> owners, used;
    std::vector<int> missing;
    for (int i : entries) {
        std::string v;
        if (!doc.ReadValue("addrclass", IndexedKey("hassociate", i), v) || ParseIniInteger(v, -1) != ParseIniInteger(v, -2))
            missing.push_back(i);
        else if (used.insert(ParseIniInteger(v, 0)).second)
            owners.insert(i);
    }
    for (int i : missing)
        if (used.insert(0).second) owners.insert(i);
    for (int i : entries) {
        const int a = doc.ReadIndexedInteger("addrclass", "hassociate", i);
        const int y = doc.ReadIndexedInteger("addrclass", "htype", i);
        const std::string c = doc.ReadIndexedString("addrclass", "hCategoryName", i);
        if (hit(c)) out.emplace_back("找到了分类名： " + c, a, kCategoryNameHit);
        auto f = fields.find(y);
        if (f == fields.end() || !owners.count(i)) continue;
        const std::string s = std::to_string(a);
        for (int j : RecordIndices(doc, s, y))
            for (const auto& [key, prefix] : f->second) {
                const std::string v = doc.ReadIndexedString(s, key, j);
                if (!hit(v)) continue;
                out.emplace_back(prefix + (key == "HAdrr" ? doc.ReadIndexedString(s, "HName", j) : v), a, j);
            }
    }
    return out;
}

} // namespace reference
