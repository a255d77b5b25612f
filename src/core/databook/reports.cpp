#include "core/databook/reports.h"

#include "core/common/atomicfile.h"
#include "core/common/encoding.h"
#include "core/common/paths.h"
#include "core/databook/datafile.h"
#include "core/databook/exports.h"
#include "core/databook/quorindata.h"
#include "core/databook/weblauncher.h"
#include "core/platform/fileops.h"
#include "core/platform/launcher.h"

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace vantaro {

namespace {

const std::vector<std::string>& FieldLabels(int type) {
    static const std::vector<std::string> web{"网址名", "网址地址"};
    static const std::vector<std::string> contact{"名字",     "主页",     "电子邮箱",   "手机号码",
                                                  "小灵通号码", "家庭电话", "QQ",         "工行帐号",
                                                  "建行帐号", "农行帐号", "真的身份证", "假的身份证"};
    static const std::vector<std::string> cdkey{"软件名", "版本", "版本类型", "CDKEY", "说明"};
    return ByRecordType(type, web, contact, cdkey);
}

constexpr const char* kColon = "： ";
constexpr const char* kDefaultReportName = "QUORIN默认文本浏览文件名.txt";
constexpr std::string_view kTxt = ".txt";

// The reports written by this process, by path, as they were when written: such a file may be
// replaced by the next report of that name while it is still the same file.
struct Written {
    dev_t dev;
    ino_t ino;
};
std::mutex g_writtenLock;
std::map<std::string, Written> g_written;

bool EndsWithTxt(std::string_view path) {
    return path.size() >= kTxt.size() && path.substr(path.size() - kTxt.size()) == kTxt;
}

// A report may take the name when nothing is there, when a report ".txt" is there, or when the
// file there is one this process wrote as a report; never a catalogue, history or any other file
// that happens to carry the name.
bool MayWriteReport(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
    if (EndsWithTxt(path)) return true; // a link is replaced, never followed
    std::lock_guard<std::mutex> lock(g_writtenLock);
    const auto it = g_written.find(path);
    return S_ISREG(st.st_mode) && it != g_written.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino;
}

// The name made to fit NAME_MAX with `suffix` after it, cut before a UTF-8 character's start.
std::string WithSuffix(const std::string& path, const std::string& suffix) {
    const size_t slash = path.rfind('/');
    std::string name = path.substr(slash + 1);
    while (!name.empty() && name.size() + suffix.size() > NAME_MAX) {
        name.pop_back();
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
    }
    return path.substr(0, slash + 1) + name + suffix;
}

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

std::string CdKeyReportText(const std::vector<std::string>& fields) {
    const std::vector<std::string>& labels = FieldLabels(kTypeCdKey);
    std::string text;
    for (std::size_t f = 0; f < labels.size(); ++f)
        text += labels[f] + kColon + (f < fields.size() ? fields[f] : std::string()) + "\r\n";
    return text;
}

void TMixedProcedure::SetReportFile(const std::string& name) {
    // Cleaned twice: the old rules (no * / : < > ? \ |, lower-case) and the ones for any name
    // made from data (no control characters, never "." or ".."), so the report stays in the
    // program's folder. A name that leaves nothing usable takes the default one.
    std::string file = SafeNameFromData(NameBytes(SafeLowerName(name.empty() ? kDefaultReportName : name)));
    if (file.empty()) file = SafeLowerName(kDefaultReportName);
    file = AddDefaultExtension(file, kTxt);
    ReportFile = file.size() > NAME_MAX ? WithSuffix(ProgramFolder(true) + file, {}) : ProgramFolder(true) + file;
}

bool TMixedProcedure::SaveReport(const std::string& text, std::string* error) {
    LastReport = text;
    if (ReportFile.empty() || ReportFile.front() != '/') SetReportFile({});
    if (ReportFile.empty() || ReportFile.front() != '/') {
        if (error) *error = "无法创建报告文件：找不到程序的文件夹";
        return false;
    }
    // A name with an extension of its own ("cd1.db", "a.db") may be that of a file the program
    // keeps in its folder: the report then goes beside it as "<name>.txt".
    if (!MayWriteReport(ReportFile)) {
        const std::string base = EndsWithTxt(ReportFile) ? ReportFile.substr(0, ReportFile.size() - kTxt.size()) : ReportFile;
        std::string free;
        for (int n = 1; n < 100 && free.empty(); ++n) {
            const std::string candidate = WithSuffix(base, n == 1 ? std::string(kTxt) : " (" + std::to_string(n) + ")" + std::string(kTxt));
            if (candidate != ReportFile && MayWriteReport(candidate)) free = candidate;
        }
        if (free.empty()) {
            if (error) *error = "无法创建报告文件 " + ReportFile + "：已有同名的文件";
            return false;
        }
        ReportFile = free;
    }
    // User-only: reports can hold account and identity numbers.
    if (!WriteFileAtomically(ReportFile, Utf8ToGb18030(text + "\r\n"), 0600, error)) return false;
    struct stat st {};
    if (::lstat(ReportFile.c_str(), &st) == 0) {
        std::lock_guard<std::mutex> lock(g_writtenLock);
        g_written[ReportFile] = {st.st_dev, st.st_ino};
    }
    return true;
}

void TMixedProcedure::OpenReport() { OpenInNotepad(ReportFile); }

} // namespace vantaro
