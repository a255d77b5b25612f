#include "databook/exports.h"

#include "common/atomicfile.h"
#include "common/encoding.h"
#include "common/paths.h"
#include "databook/quorindata.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

#ifdef VANTARO_HAVE_XLSXWRITER
#include <dlfcn.h>
#include <xlsxwriter.h>
#endif

namespace vantaro {

namespace {

// Follows the file while an export runs: the category must still be there at each step.
class FileWatch {
public:
    FileWatch(TQuorinIniFile& file, int categoryId) : file_(file), id_(categoryId) {
        doc_ = seen_ = file_.Snapshot();
        const std::atomic<bool> never{false};
        tree_ = LoadCategoryTree(file_, never).nodes;
        at_ = FindCategory(tree_, id_);
    }
    // Where the category stands in the tree read at the start; -1 when it was not there.
    int At() const { return at_; }
    std::string Gone() const {
        return "类别 " + std::to_string(id_) + " 已不在文件中：" + file_.FileName();
    }
    const CategoryList& Tree() const { return tree_; }
    const IniDocument& Doc() const { return *doc_; }
    // false when the file changed on disk and no longer holds the category.
    bool StillThere() {
        auto now = file_.Snapshot();
        if (now == seen_) return true;
        const std::atomic<bool> never{false};
        if (FindCategory(LoadCategoryTree(file_, never).nodes, id_) < 0) return false;
        seen_ = now;
        return true;
    }

private:
    TQuorinIniFile& file_;
    int id_;
    int at_ = -1;
    std::shared_ptr<const IniDocument> doc_;  // what the export reads
    std::shared_ptr<const IniDocument> seen_; // the file as last checked
    CategoryList tree_;
};

ExportResult Failure(std::string error, int written) { return {false, std::move(error), written}; }

int DirectChildren(const CategoryList& tree, size_t s) {
    int children = 0;
    for (size_t k = s + 1; k < tree.size() && tree[k].depth > tree[s].depth; ++k)
        if (tree[k].depth == tree[s].depth + 1) ++children;
    return children;
}

// Whether the walk that starts at `from` goes on to the node after `at`.
bool WalkGoesOn(const CategoryList& tree, size_t s, size_t at) {
    const size_t next = at + 1;
    return next < tree.size() && tree[next].depth > tree[s].depth &&
           CategoryImage(tree[next].type) == CategoryImage(tree[at].type);
}

// Bytes the data file could not decode are held as escape code points (U+DC80..U+DCFF, three
// bytes ED B2/B3 xx), which are no valid text in the workbook's XML: they become '?'.
std::string CellText(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == 0xED && i + 2 < value.size() && (static_cast<unsigned char>(value[i + 1]) & 0xE0) == 0xA0) {
            out += '?';
            i += 2;
            continue;
        }
        out += value[i];
    }
    return out;
}

const char* const kHeadings[] = {"姓名", "家电话", "手机", "小灵通"};
const char* const kFields[] = {"hyourname", "hphone1", "hshouji1", "hxiaomingtong1"};
const double kWidths[] = {14, 19, 28, 19};

} // namespace

int FindCategory(const CategoryList& tree, int id) {
    for (size_t i = 0; i < tree.size(); ++i)
        if (tree[i].id == id) return static_cast<int>(i);
    return -1;
}

int CategoryImage(int type) {
    int image = -1, selected = -1;
    CategoryIcons(type, image, selected);
    return image;
}

ExportResult ExportFavourites(TQuorinIniFile& file, int categoryId, const std::string& folder,
                              ExportProgress* progress) {
    ExportProgress none;
    ExportProgress& bar = progress ? *progress : none;
    FileWatch watch(file, categoryId);
    if (watch.At() < 0) return Failure(watch.Gone(), 0);
    const CategoryList& tree = watch.Tree();
    const IniDocument& doc = watch.Doc();
    const size_t s = static_cast<size_t>(watch.At());
    std::string error;
    if (!FolderExists(folder) && !MakeFolders(folder, &error)) return Failure(error, 0);

    int written = 0;
    auto writeRecords = [&](const std::string& section, const std::string& into, bool stepEach) {
        for (int i : RecordIndices(doc, section, kTypeWeb)) {
            const std::string name = doc.ReadIndexedString(section, "HName", i) + ".url";
            if (!WriteInternetShortcut(into, name, doc.ReadIndexedString(section, "HAdrr", i), &error)) return false;
            ++written;
            if (stepEach) bar.Step();
        }
        return true;
    };

    bar.SetMaximum(DirectChildren(tree, s));

    // The folders of the categories below, named by the chain of their texts.
    std::vector<std::string> chain;
    if (s + 1 < tree.size() && tree[s + 1].depth > tree[s].depth) {
        for (size_t k = s + 1;; ++k) {
            if (!watch.StillThere()) return Failure(watch.Gone(), written);
            const size_t level = static_cast<size_t>(tree[k].depth - tree[s].depth - 1);
            const std::string part = SafeNameFromData(tree[k].name);
            if (part.empty()) return Failure("无效的文件夹名：" + tree[k].name, written);
            chain.resize(level);
            chain.push_back(part);
            std::string into = folder;
            for (const auto& p : chain) into = AddTrailingBackslash(into) + p;
            if (!FolderExists(into) && !MakeFolders(into, &error)) return Failure(error, written);
            if (!writeRecords(std::to_string(tree[k].id), into, false)) return Failure(error, written);
            const bool goOn = bar.Step();
            if (!goOn || !WalkGoesOn(tree, s, k)) break;
        }
    }

    // The category's own records, also after a stop.
    if (!watch.StillThere()) return Failure(watch.Gone(), written);
    const std::string own = std::to_string(tree[s].id);
    bar.SetMaximum(static_cast<int>(RecordIndices(doc, own, kTypeWeb).size()));
    if (!writeRecords(own, folder, true)) return Failure(error, written);
    return {true, {}, written};
}

std::string WorkbookPath(const std::string& chosen) {
    std::string path = AddDefaultExtension(chosen, ".xlsx");
    if (path.size() >= 4 && EqualTextNoCase(std::string_view(path).substr(path.size() - 4), ".xls")) path += "x";
    return path;
}

#ifdef VANTARO_HAVE_XLSXWRITER
namespace {
// The workbook library, loaded on first use (see the build file for why).
struct TXlsxWriter {
    decltype(&::workbook_new) workbook_new = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::worksheet_set_column) worksheet_set_column = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;
    std::string error; // why it could not be loaded; empty when loaded
};

const TXlsxWriter& XlsxWriter() {
    static const TXlsxWriter api = [] {
        TXlsxWriter a;
#ifdef VANTARO_XLSXWRITER_LINKED
        a.workbook_new = &::workbook_new;
        a.workbook_add_worksheet = &::workbook_add_worksheet;
        a.workbook_close = &::workbook_close;
        a.worksheet_write_string = &::worksheet_write_string;
        a.worksheet_set_column = &::worksheet_set_column;
        a.lxw_strerror = &::lxw_strerror;
#else
        void* lib = nullptr;
        for (const char* name : {VANTARO_XLSXWRITER_SONAME, VANTARO_XLSXWRITER_PATH})
            if (!lib && *name) lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = ::dlerror();
            a.error = why ? why : VANTARO_XLSXWRITER_PATH;
            return a;
        }
        bool all = true;
        auto take = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
            all = all && fn;
        };
        take(a.workbook_new, "workbook_new");
        take(a.workbook_add_worksheet, "workbook_add_worksheet");
        take(a.workbook_close, "workbook_close");
        take(a.worksheet_write_string, "worksheet_write_string");
        take(a.worksheet_set_column, "worksheet_set_column");
        take(a.lxw_strerror, "lxw_strerror");
        if (!all) a.error = std::string(VANTARO_XLSXWRITER_PATH) + " 缺少所需的函数";
#endif
        return a; // a loaded library stays for the life of the process
    }();
    return api;
}
} // namespace
#endif

ExportResult ExportContactsWorkbook(TQuorinIniFile& file, int categoryId, const std::string& path,
                                    ExportProgress* progress) {
#ifndef VANTARO_HAVE_XLSXWRITER
    (void)file, (void)categoryId, (void)progress;
    return {false, "无法写入Excel文件 " + path + "：程序没有带写工作簿的库", 0};
#else
    const TXlsxWriter& x = XlsxWriter();
    if (!x.error.empty()) return {false, "无法写入Excel文件 " + path + "：无法载入写工作簿的库（" + x.error + "）", 0};
    ExportProgress none;
    ExportProgress& bar = progress ? *progress : none;
    FileWatch watch(file, categoryId);
    if (watch.At() < 0) return Failure(watch.Gone(), 0);
    const CategoryList& tree = watch.Tree();
    const IniDocument& doc = watch.Doc();
    const size_t s = static_cast<size_t>(watch.At());

    // Written beside the target under a temporary name that carries our process id, renamed over
    // it when complete; those of exports that were killed go first.
    RemoveDeadTempFiles(path);
    std::string temp;
    const int fd = CreateTempBeside(path, temp);
    if (fd < 0) return {false, "无法写入Excel文件 " + path + "：" + std::strerror(errno), 0};
    ::fchmod(fd, 0644);
    ::close(fd);

    lxw_workbook* book = x.workbook_new(temp.c_str());
    lxw_worksheet* sheet = book ? x.workbook_add_worksheet(book, "测试") : nullptr;
    if (!sheet) {
        if (book) x.workbook_close(book);
        ::unlink(temp.c_str());
        return {false, "无法写入Excel文件 " + path, 0};
    }

    bar.SetMaximum(DirectChildren(tree, s) + 1);

    lxw_row_t r = 0; // row 1
    int rows = 0;
    std::string error;
    for (size_t k = s;; ++k) {
        if (!watch.StillThere()) {
            error = watch.Gone();
            break;
        }
        const std::string section = std::to_string(tree[k].id);
        const std::vector<int> records = RecordIndices(doc, section, kTypeContact);
        const int n = static_cast<int>(records.size());
        if (n >= 1) {
            x.worksheet_write_string(sheet, r, 0, CellText(tree[k].name).c_str(), nullptr);
            for (lxw_col_t c = 0; c < 4; ++c) x.worksheet_write_string(sheet, r + 1, c, kHeadings[c], nullptr);
            for (int i = 0; i < n; ++i)
                for (lxw_col_t c = 0; c < 4; ++c) {
                    const std::string v =
                        CellText(doc.ReadIndexedString(section, kFields[c], records[static_cast<size_t>(i)]));
                    if (!v.empty()) x.worksheet_write_string(sheet, r + 2 + static_cast<lxw_row_t>(i), c, v.c_str(), nullptr);
                }
            for (lxw_col_t c = 0; c < 4; ++c) x.worksheet_set_column(sheet, c, c, kWidths[c], nullptr);
            r += static_cast<lxw_row_t>(n) + 3;
            rows += n;
        }
        const bool goOn = bar.Step();
        if (!goOn || !WalkGoesOn(tree, s, k)) break;
    }

    const lxw_error closed = x.workbook_close(book);
    if (error.empty() && closed != LXW_NO_ERROR)
        error = "无法写入Excel文件 " + path + "：" + x.lxw_strerror(closed);
    if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0)
        error = "无法写入Excel文件 " + path + "：" + std::strerror(errno);
    if (!error.empty()) {
        ::unlink(temp.c_str());
        return {false, error, 0};
    }
    return {true, {}, rows};
#endif
}

} // namespace vantaro
