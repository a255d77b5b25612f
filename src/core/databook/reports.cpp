#include "databook/reports.h"

#include "common/atomicfile.h"
#include "common/encoding.h"
#include "common/paths.h"
#include "databook/datafile.h"
#include "databook/quorindata.h"
#include "databook/weblauncher.h"
#include "platform/fileops.h"
#include "platform/launcher.h"

#include <vector>

namespace vantaro {

namespace {

const std::vector<std::string>& FieldLabels(int type) {
    static const std::vector<std::string> web{"网址名", "网址地址"};
    static const std::vector<std::string> contact{"名字",     "主页",     "电子邮箱",   "手机号码",
                                                  "小灵通号码", "家庭电话", "QQ",         "工行帐号",
                                                  "建行帐号", "农行帐号", "真的身份证", "假的身份证"};
    static const std::vector<std::string> cdkey{"软件名", "版本", "版本类型", "CDKEY", "说明"};
    static const std::vector<std::string> none;
    switch (type) {
    case kTypeWeb: return web;
    case kTypeContact: return contact;
    case kTypeCdKey: return cdkey;
    default: return none;
    }
}

constexpr const char* kColon = "： ";
constexpr const char* kDefaultReportName = "QUORIN默认文本浏览文件名.txt";

} // namespace

std::string CategoryReportText(const IniDocument& doc, int categoryId, int type) {
    const std::vector<std::string>& keys = RecordFieldKeys(type);
    const std::vector<std::string>& labels = FieldLabels(type);
    if (keys.empty()) return {};
    const std::string section = std::to_string(categoryId);
    const std::vector<int> records = RecordIndices(doc, section, type);
    std::string text;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::string number = std::to_string(k); // as the list numbers its rows
        for (std::size_t f = 0; f < keys.size(); ++f)
            text += number + "." + labels[f] + kColon + doc.ReadIndexedString(section, keys[f], records[k]) + "\r\n";
    }
    return text;
}

std::string CdKeyReportText(const IniDocument& doc, int categoryId, int recordIndex) {
    const std::vector<std::string>& keys = RecordFieldKeys(kTypeCdKey);
    const std::vector<std::string>& labels = FieldLabels(kTypeCdKey);
    const std::string section = std::to_string(categoryId);
    std::string text;
    for (std::size_t f = 0; f < keys.size(); ++f)
        text += labels[f] + kColon + doc.ReadIndexedString(section, keys[f], recordIndex) + "\r\n";
    return text;
}

void TMixedProcedure::SetReportFile(const std::string& name) {
    // Cleaned twice: the old rules (no * / : < > ? \ |, lower-case) and the ones for any name
    // made from data (no control characters, never "." or ".."), so the report stays in the
    // program's folder. A name that leaves nothing usable takes the default one.
    std::string file = SafeNameFromData(SafeLowerName(name.empty() ? kDefaultReportName : name));
    if (file.empty()) file = SafeLowerName(kDefaultReportName);
    ReportFile = ProgramFolder(true) + AddDefaultExtension(file, ".txt");
}

bool TMixedProcedure::SaveReport(const std::string& text, std::string* error) {
    LastReport = text;
    if (ReportFile.empty() || ReportFile.front() != '/') SetReportFile({});
    if (ReportFile.empty() || ReportFile.front() != '/') {
        if (error) *error = "无法创建报告文件：找不到程序的文件夹";
        return false;
    }
    DeleteFileIfExists(ReportFile);
    // User-only: reports can hold account and identity numbers.
    return WriteFileAtomically(ReportFile, Utf8ToGb18030(text + "\r\n"), 0600, error);
}

void TMixedProcedure::OpenReport() { OpenInNotepad(ReportFile); }

} // namespace vantaro
