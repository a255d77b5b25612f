// The data batch search over one data file: for any bytes and any text it gives exactly the rows
// of the plain search through the full parse and the reader's own look-ups, and it ends (the
// fuzzer's time limit catches a search that grows faster than the file).
//
// Input: the file's bytes. Its last line, when it starts with "#set ", gives the search text
// instead of being part of the file: "#set TEXT"; without it the text is "x".
#include "scratch.h"

#include "common/paths.h"
#include "databook/datafile.h"
#include "databook/datasearch.h"
#include "databook/quorinini.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace vantaro;

namespace {

using Row = std::tuple<std::string, int, int>;

std::vector<Row> PlainSearch(const std::string& bytes, const std::string& typed) {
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
    const int n = EntryCount(doc, "addrclass");
    for (int i = 0; i < n; ++i) {
        const int a = doc.ReadIndexedInteger("addrclass", "hassociate", i);
        const int y = doc.ReadIndexedInteger("addrclass", "htype", i);
        const std::string c = doc.ReadIndexedString("addrclass", "hCategoryName", i);
        if (hit(c)) out.emplace_back("找到了分类名： " + c, a, kCategoryNameHit);
        auto f = fields.find(y);
        if (f == fields.end()) continue;
        const std::string s = std::to_string(a);
        const int m = EntryCount(doc, s);
        for (int j = 0; j < m; ++j)
            for (const auto& [key, prefix] : f->second) {
                const std::string v = doc.ReadIndexedString(s, key, j);
                if (!hit(v)) continue;
                out.emplace_back(prefix + (key == "HAdrr" ? doc.ReadIndexedString(s, "HName", j) : v), a, j);
            }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    const std::string_view file = fuzz::TakeSetLine(input, parts);
    const std::string text = file.size() == input.size() ? std::string("x") : std::string(parts[0]);
    const std::string bytes(file);

    TDataFileSearcher searcher(NormaliseDataSearchText(text));
    std::vector<Row> got;
    for (const TDataHit& h : searcher.Search(bytes, "/fuzz.qdf")) got.emplace_back(h.text, h.categoryId, h.recordIndex);
    const std::vector<Row> expected = PlainSearch(bytes, text);
    if (got != expected) {
        std::string a, b;
        for (const auto& r : expected) a += std::get<0>(r) + "|";
        for (const auto& r : got) b += std::get<0>(r) + "|";
        fuzz::Disagree("the search's rows differ from the plain search", a, b);
    }
    return 0;
}
