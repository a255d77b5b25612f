/*
 * Exports one category of a personal data file, with the categories under it, in one of three
 * forms: web-address records as internet shortcut files in a folder tree, contact records as a
 * workbook, or web records as a bookmarks HTML file. Each export goes through ForCategory. It
 * builds a FileWatch, which snapshots the document and reads the category tree once, then hands
 * the body the category's index in that tree. The body walks the tree onward from that index and
 * calls StillThere before each step to confirm the file on disk still holds the category. Helpers
 * decode UTF-8 in which code points U+DC80..U+DCFF carry raw bytes: they restore those bytes for
 * file names, replace what XML forbids, and escape HTML.
 */
#include "core/databook/exports.h"

#include "core/common/atomicfile.h"
#include "core/common/encoding.h"
#include "core/common/paths.h"
#include "core/databook/quorindata.h"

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
    // doc_ and seen_ start as the same snapshot. The tree is loaded with a stop flag that is never
    // set, so loading always runs to its end. at_ ends as the category's index, or -1.
    FileWatch(TQuorinIniFile& file, int categoryId) : file_(file), id_(categoryId) {
        // doc_ never changes afterwards, so every record the export reads comes from the file as
        // it was at the start, even after StillThere moves seen_ on.
        doc_ = seen_ = file_.Snapshot();
        const std::atomic<bool> never{false};
        tree_ = LoadCategoryTree(file_, never).nodes;
        at_ = FindCategory(tree_, id_);
    }
    // Where the category stands in the tree read at the start; -1 when it was not there.
    int At() const { return at_; }
    // The error text of a failed export: it names the category id and the file's name.
    std::string Gone() const {
        return "类别 " + std::to_string(id_) + " 已不在文件中：" + file_.FileName();
    }
    const CategoryList& Tree() const { return tree_; }
    const IniDocument& Doc() const { return *doc_; }
    // false when the file changed on disk and no longer holds the category.
    bool StillThere() {
        // The comparison is of shared_ptr identity, not content. The tree is reloaded only when
        // Snapshot hands back a different object. When the category is still found, seen_ moves on
        // so that the next unchanged check returns at once.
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

// A failed result carries the count of items written before the failure and no warnings.
ExportResult Failure(std::string error, int written) { return {false, std::move(error), written, {}}; }

// Runs the export's body on the category: `s` is its place in the tree read at the start, `bar`
// the caller's progress or a stand-in. Fails at once when the file does not hold the category.
template <class Body>
ExportResult ForCategory(TQuorinIniFile& file, int categoryId, ExportProgress* progress, Body&& body) {
    // Used when the caller passes no progress, so that bodies can call SetMaximum and Step without
    // checking for null.
    ExportProgress none;
    FileWatch watch(file, categoryId);
    // A category missing from the starting tree fails before anything is created, with 0 written.
    if (watch.At() < 0) return Failure(watch.Gone(), 0);
    return body(watch, watch.Tree(), watch.Doc(), static_cast<size_t>(watch.At()), progress ? *progress : none);
}

// The tree is a list in which a node's descendants follow it with greater depths. The loop scans
// that run and counts the nodes exactly one level deeper. Example: with s at depth 1 followed by
// depths 2, 3, 2, 1, the scan stops at the 1 and counts 2.
int DirectChildren(const CategoryList& tree, size_t s) {
    int children = 0;
    for (size_t k = s + 1; k < tree.size() && tree[k].depth > tree[s].depth; ++k)
        if (tree[k].depth == tree[s].depth + 1) ++children;
    return children;
}

// Whether the walk that starts at `from` goes on to the node after `at`.
bool WalkGoesOn(const CategoryList& tree, size_t s, size_t at) {
    // The walk continues only while the next node is still below s and its type shows the same
    // tree image as the node at `at`. A node of another image ends the walk even when it lies
    // inside the subtree.
    const size_t next = at + 1;
    return next < tree.size() && tree[next].depth > tree[s].depth &&
           CategoryImage(tree[next].type) == CategoryImage(tree[at].type);
}

// One character of UTF-8 at s[i]: its code point and length. Surrogates (the escape code points
// among them) decode like any other; anything else that is not UTF-8 gives -1 and length 1.
struct CodePoint {
    // -1 for a byte that does not start valid UTF-8.
    long cp;
    size_t length;
};
// Example: E4 B8 AD takes the three-byte branch. cp grows 0x4, then 0x138, then 0x4E2D, and the
// length is 3.
CodePoint NextCodePoint(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return {c, 1};
    size_t n = 0;
    long cp = 0, least = 0;
    // Lead bytes C0, C1 and F5..FF fall to the else branch. `least` rejects overlong forms: E0 80
    // 80 decodes to 0, which is below 0x800, so it gives -1.
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F, least = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F, least = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07, least = 0x10000;
    else return {-1, 1};
    // A sequence cut off by the end of the text counts as one bad byte. The next call then starts
    // at the following byte.
    if (i + n > s.size()) return {-1, 1};
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {-1, 1};
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // ED A0 80 decodes to 0xD800 and passes this check, which is how surrogates and escape code
    // points get through.
    if (cp < least || cp > 0x10FFFF) return {-1, 1};
    return {cp, n};
}

// Each escape code point minus 0xDC00 gives the byte 0x80..0xFF that it carries.
bool IsEscape(long cp) { return cp >= 0xDC80 && cp <= 0xDCFF; }

bool XmlAllows(long cp) {
    // Rejects bad bytes, control characters other than tab, LF and CR, every surrogate (escapes
    // included), and U+FFFE and U+FFFF.
    if (cp < 0) return false;
    if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
    return !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF;
}

constexpr const char* kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Cuts valid UTF-8 after `limit` UTF-16 units; returns how many units the text had.
long CutToUnits(std::string& text, long limit) {
    // Code points from U+10000 count as two UTF-16 units, and bad bytes count as one. Example:
    // with limit 3, "ab" followed by U+1D11E gives 1, 2, then 4 > 3. The cut falls before that
    // character, so the text becomes "ab" and the function returns 4.
    long units = 0;
    size_t cut = std::string::npos;
    for (size_t i = 0; i < text.size();) {
        const CodePoint c = NextCodePoint(text, i);
        const long u = c.cp >= 0x10000 ? 2 : 1;
        // Only the first overflow sets the cut, and it always falls on a character boundary.
        // Counting goes on to the end so the caller learns the full length.
        if (units + u > limit && cut == std::string::npos) cut = i;
        units += u;
        i += c.length;
    }
    if (cut != std::string::npos) text.resize(cut);
    return units;
}

// One letter counted from 'A': column 0 gives A, and column 3 gives D.
std::string ColumnName(int column) { return std::string(1, static_cast<char>('A' + column)); }

// The next three arrays are parallel and indexed by workbook column 0..3: the heading, the record
// key read for that column, and the column width.
const char* const kHeadings[] = {"姓名", "家电话", "手机", "小灵通"};
const char* const kFields[] = {"hyourname", "hphone1", "hshouji1", "hxiaomingtong1"};
const double kWidths[] = {14, 19, 28, 19};

} // namespace

// Escape code points become the single byte they carry, and everything else is copied unchanged,
// bad bytes included. Example: ED B3 BF decodes to U+DCFF and comes out as the byte 0xFF.
std::string NameBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const CodePoint c = NextCodePoint(text, i);
        if (IsEscape(c.cp)) out += static_cast<char>(c.cp - 0xDC00);
        else out.append(text.substr(i, c.length));
        i += c.length;
    }
    return out;
}

// Each character XML forbids, and each bad byte, becomes one U+FFFD and adds one to *replaced.
// Escape code points are surrogates, so they are replaced too.
std::string XmlSafeText(std::string_view text, int* replaced) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const CodePoint c = NextCodePoint(text, i);
        if (XmlAllows(c.cp)) {
            out.append(text.substr(i, c.length));
        } else {
            out += kReplacement;
            if (replaced) ++*replaced;
        }
        i += c.length;
    }
    return out;
}

// A linear scan that returns the first node with the id.
int FindCategory(const CategoryList& tree, int id) {
    for (size_t i = 0; i < tree.size(); ++i)
        if (tree[i].id == id) return static_cast<int>(i);
    return -1;
}

// The unselected image only. The selected one is fetched and dropped.
int CategoryImage(int type) {
    int image = -1, selected = -1;
    CategoryIcons(type, image, selected);
    return image;
}

ExportResult ExportFavourites(TQuorinIniFile& file, int categoryId, const std::string& folder,
                              ExportProgress* progress) {
    return ForCategory(file, categoryId, progress,
                       [&](FileWatch& watch, const CategoryList& tree, const IniDocument& doc, size_t s,
                           ExportProgress& bar) -> ExportResult {
        std::string error;
        // The destination folder is created first. A failure here fails the export with nothing
        // written.
        if (!FolderExists(folder) && !MakeFolders(folder, &error)) return Failure(error, 0);

        int written = 0;
        // Writes one .url file per web record, named after the raw bytes of its HName and pointing
        // at its HAdrr. It stops at the first failure, and the caller reads the reason from
        // `error`. stepEach moves the progress per record, which only the category's own records
        // use.
        auto writeRecords = [&](const std::string& section, const std::string& into, bool stepEach) {
            for (int i : RecordIndices(doc, section, kTypeWeb)) {
                const std::string name = NameBytes(doc.ReadIndexedString(section, "HName", i)) + ".url";
                if (!WriteInternetShortcut(into, name, doc.ReadIndexedString(section, "HAdrr", i), &error)) return false;
                ++written;
                if (stepEach) bar.Step();
            }
            return true;
        };

        bar.SetMaximum(DirectChildren(tree, s));

        // The folders of the categories below, named by the chain of their texts.
        std::vector<std::string> chain;
        // Runs only when the next node is deeper, that is, when the category has anything below
        // it.
        if (s + 1 < tree.size() && tree[s + 1].depth > tree[s].depth) {
            for (size_t k = s + 1;; ++k) {
                if (!watch.StillThere()) return Failure(watch.Gone(), written);
                // A direct child of s gets level 0.
                const size_t level = static_cast<size_t>(tree[k].depth - tree[s].depth - 1);
                // An empty text adds nothing to the chain: its records go to its parent's folder.
                const std::string part = SafeNameFromData(NameBytes(tree[k].name));
                // A name that reduces to nothing but was not empty fails the whole export. The
                // error shows that name made XML-safe.
                if (part.empty() && !tree[k].name.empty())
                    return Failure("无效的文件夹名：“" + XmlSafeText(tree[k].name) + "”（类别 " + std::to_string(tree[k].id) + "）",
                                   written);
                // Cutting the chain to `level` drops the parts of siblings and deeper nodes.
                // Example: below s, the depths 1 "A", 2 "B", 1 "C" give folders A, then A\B, then
                // C.
                chain.resize(level);
                chain.push_back(part);
                std::string into = folder;
                for (const auto& p : chain)
                    if (!p.empty()) into = AddTrailingBackslash(into) + p;
                if (!FolderExists(into) && !MakeFolders(into, &error)) return Failure(error, written);
                // The records of node k go into the folder built from the non-empty parts of the
                // chain.
                if (!writeRecords(std::to_string(tree[k].id), into, false)) return Failure(error, written);
                const bool goOn = bar.Step();
                // A false from Step or the end of the walk leaves the loop. The own records below
                // are still written.
                if (!goOn || !WalkGoesOn(tree, s, k)) break;
            }
        }

        // The category's own records, also after a stop.
        if (!watch.StillThere()) return Failure(watch.Gone(), written);
        const std::string own = std::to_string(tree[s].id);
        // The progress is reset to count the own records, since each of them steps once.
        bar.SetMaximum(static_cast<int>(RecordIndices(doc, own, kTypeWeb).size()));
        if (!writeRecords(own, folder, true)) return Failure(error, written);
        return {true, {}, written, {}};
    });
}

std::string WorkbookPath(const std::string& chosen) {
    // A path that ends in .xls, in any case, gets an x appended after the default extension is
    // added: report.XLS becomes report.XLSx.
    std::string path = AddDefaultExtension(chosen, ".xlsx");
    if (path.size() >= 4 && EqualTextNoCase(std::string_view(path).substr(path.size() - 4), ".xls")) path += "x";
    return path;
}

#ifdef VANTARO_HAVE_XLSXWRITER
namespace {
// The workbook library, loaded on first use (see the build file for why).
struct TXlsxWriter {
    // Each pointer is typed from the library header's declaration, so the linked and loaded builds
    // fill the same fields. Callers must check `error` before calling any of them.
    decltype(&::workbook_new) workbook_new = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::worksheet_set_column) worksheet_set_column = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;
    std::string error; // why it could not be loaded; empty when loaded
};

const TXlsxWriter& XlsxWriter() {
    // A function-local static is built once, on first call, even when calls come from several
    // threads.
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
        // Tries the soname and then the path, skips empty names, and keeps the first library that
        // opens.
        for (const char* name : {VANTARO_XLSXWRITER_SONAME, VANTARO_XLSXWRITER_PATH})
            if (!lib && *name) lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = ::dlerror();
            // Falls back to the path as the reason when dlerror has none.
            a.error = why ? why : VANTARO_XLSXWRITER_PATH;
            return a;
        }
        bool all = true;
        auto take = [&](auto& fn, const char* name) {
            // Each symbol is cast to its field's type. A single missing symbol clears `all`, and
            // an error is recorded that blocks every use of the library.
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
    // Builds without the library fail every workbook export with nothing written.
    return Failure("无法写入Excel文件 " + path + "：程序没有带写工作簿的库", 0);
#else
    const TXlsxWriter& x = XlsxWriter();
    if (!x.error.empty()) return Failure("无法写入Excel文件 " + path + "：无法载入写工作簿的库（" + x.error + "）", 0);
    return ForCategory(file, categoryId, progress,
                       [&](FileWatch& watch, const CategoryList& tree, const IniDocument& doc, size_t s,
                           ExportProgress& bar) -> ExportResult {
        // Written beside the target under a temporary name, renamed over it when complete; the
        // library writes it by name.
        TFileCommit out(path, {.mode = 0644, .byName = true});
        // The failure message comes from TFileCommit, with 0 rows.
        if (!out.Ok()) return Failure(out.Message("Excel文件", path), 0);
        const std::string temp = out.TempPath();

        lxw_workbook* book = x.workbook_new(temp.c_str());
        // A sheet is added only when the workbook was created. A missing sheet closes any workbook
        // that exists and fails.
        lxw_worksheet* sheet = book ? x.workbook_add_worksheet(book, "测试") : nullptr;
        if (!sheet) {
            if (book) x.workbook_close(book);
            return Failure("无法写入Excel文件 " + path, 0);
        }

        // One step per node walked. The walk starts at the category itself, which is the reason
        // for the extra one.
        bar.SetMaximum(DirectChildren(tree, s) + 1);

        // r is the next free row, counted from 0.
        lxw_row_t r = 0; // row 1
        int rows = 0;
        int replaced = 0;
        std::string error;
        std::vector<std::string> warnings;
        // Each value is made XML-safe and cut to kCellCharacterLimit UTF-16 units. A cut adds a
        // warning that names the cell, such as B12, and the category. Only the first write error
        // is kept, and later writes still go ahead.
        auto put = [&](lxw_row_t row, lxw_col_t col, const std::string& value, const std::string& category) {
            std::string text = XmlSafeText(value, &replaced);
            const long units = CutToUnits(text, kCellCharacterLimit);
            if (units > kCellCharacterLimit)
                warnings.push_back("单元格 " + ColumnName(col) + std::to_string(row + 1) + "（类别“" + XmlSafeText(category) +
                                   "”）的值有 " + std::to_string(units) + " 个字符，超过单元格能容纳的 " +
                                   std::to_string(kCellCharacterLimit) + " 个，只写入了前 " +
                                   std::to_string(kCellCharacterLimit) + " 个");
            const lxw_error e = x.worksheet_write_string(sheet, row, col, text.c_str(), nullptr);
            if (e != LXW_NO_ERROR && error.empty())
                error = "无法写入Excel文件 " + path + "：单元格 " + ColumnName(col) + std::to_string(row + 1) + "：" +
                        x.lxw_strerror(e);
        };
        // Unlike the favourites export, the walk includes the category itself. A write error or a
        // vanished category ends it.
        for (size_t k = s; error.empty(); ++k) {
            if (!watch.StillThere()) {
                error = watch.Gone();
                break;
            }
            const std::string section = std::to_string(tree[k].id);
            const std::vector<int> records = RecordIndices(doc, section, kTypeContact);
            const int n = static_cast<int>(records.size());
            // A category with no contact records adds no rows. A block of n records puts the name
            // in row r, the headings in r+1, the records in r+2..r+n+1, and leaves one blank row.
            // Example: with n=2 at r=0, the records fill rows 2..3 and the next block starts at
            // row 5.
            if (n >= 1) {
                put(r, 0, tree[k].name, tree[k].name);
                for (lxw_col_t c = 0; c < 4; ++c) put(r + 1, c, kHeadings[c], tree[k].name);
                for (int i = 0; i < n; ++i)
                    for (lxw_col_t c = 0; c < 4; ++c) {
                        const std::string v = doc.ReadIndexedString(section, kFields[c], records[static_cast<size_t>(i)]);
                        // An empty value leaves its cell unwritten.
                        if (!v.empty()) put(r + 2 + static_cast<lxw_row_t>(i), c, v, tree[k].name);
                    }
                for (lxw_col_t c = 0; c < 4; ++c) x.worksheet_set_column(sheet, c, c, kWidths[c], nullptr);
                r += static_cast<lxw_row_t>(n) + 3;
                rows += n;
            }
            const bool goOn = bar.Step();
            if (!goOn || !WalkGoesOn(tree, s, k)) break;
        }
        if (replaced > 0)
            warnings.push_back(std::to_string(replaced) +
                               " 个字符（控制字符或无法解码的字节）不能写入工作簿，已换成“" + kReplacement + "”");

        // The workbook is closed even after an error. Commit runs only when no error occurred, and
        // any error reports 0 rows.
        const lxw_error closed = x.workbook_close(book);
        if (error.empty() && closed != LXW_NO_ERROR)
            error = "无法写入Excel文件 " + path + "：" + x.lxw_strerror(closed);
        if (error.empty() && !out.Commit()) error = out.Message("Excel文件", path);
        if (!error.empty()) return Failure(error, 0);
        // The row count is the number of contact records. Warnings come back even on success.
        return {true, {}, rows, std::move(warnings)};
    });
#endif
}

namespace {

std::string HtmlText(std::string_view text) {
    std::string out;
    // Escaping goes byte by byte over the XML-safe text. This works because UTF-8 continuation
    // bytes never equal these ASCII characters.
    for (char c : XmlSafeText(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Tab, CR and LF become spaces, so each bookmark stays on one line.
        case '\t': case '\r': case '\n': out += ' '; break; // one bookmark, one line
        default: out += c;
        }
    }
    return out;
}

// An address as an attribute: what is no text (an undecodable byte, a control character) goes
// percent-encoded, as a browser would send it.
std::string HtmlHref(std::string_view address) {
    // Example: U+DCE9 carries the byte 0xE9 and is written as %E9. Bad bytes, control characters,
    // DEL and other surrogates are percent-encoded byte by byte.
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    auto percent = [&](unsigned char b) {
        out += '%';
        out += hex[b >> 4];
        out += hex[b & 15];
    };
    for (size_t i = 0; i < address.size();) {
        const CodePoint c = NextCodePoint(address, i);
        if (IsEscape(c.cp)) {
            percent(static_cast<unsigned char>(c.cp - 0xDC00));
        } else if (c.cp == '&') {
            out += "&amp;";
        } else if (c.cp == '<') {
            out += "&lt;";
        } else if (c.cp == '>') {
            out += "&gt;";
        } else if (c.cp == '"') {
            out += "&quot;";
        } else if (!XmlAllows(c.cp) || c.cp < 0x20 || c.cp == 0x7F) {
            for (size_t k = 0; k < c.length; ++k) percent(static_cast<unsigned char>(address[i + k]));
        } else {
            out.append(address.substr(i, c.length));
        }
        i += c.length;
    }
    return out;
}

} // namespace

std::string BookmarksPath(const std::string& chosen) { return AddDefaultExtension(chosen, ".html"); }

ExportResult ExportBookmarks(TQuorinIniFile& file, int categoryId, const std::string& path,
                             ExportProgress* progress) {
    return ForCategory(file, categoryId, progress,
                       [&](FileWatch& watch, const CategoryList& tree, const IniDocument& doc, size_t s,
                           ExportProgress& bar) -> ExportResult {
        std::string html =
            "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
            "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
            "<TITLE>Bookmarks</TITLE>\n"
            "<H1>Bookmarks</H1>\n"
            "<DL><p>\n";
        int written = 0;
        auto indent = [](size_t level) { return std::string(4 * level, ' '); };
        // Adds one DT line per web record of a node, at the given indent, and counts each one.
        auto links = [&](const CategoryNode& node, size_t level) {
            const std::string section = std::to_string(node.id);
            for (int i : RecordIndices(doc, section, kTypeWeb)) {
                html += indent(level) + "<DT><A HREF=\"" + HtmlHref(doc.ReadIndexedString(section, "HAdrr", i)) + "\">" +
                        HtmlText(doc.ReadIndexedString(section, "HName", i)) + "</A>\n";
                ++written;
            }
        };

        // The category's own links come first, directly in the top list, before any folder.
        links(tree[s], 1);
        bar.SetMaximum(DirectChildren(tree, s));
        // Each category below is a folder inside its parent's, as in the favourites, where an empty
        // text adds no folder and its records join its parent's.
        struct Open {
            int depth;
            bool folder;
        };
        // A stack of the categories whose folders are open, with their depths and whether each one
        // opened a DL.
        std::vector<Open> open;
        size_t level = 1;
        if (s + 1 < tree.size() && tree[s + 1].depth > tree[s].depth) {
            for (size_t k = s + 1;; ++k) {
                if (!watch.StillThere()) return Failure(watch.Gone(), 0);
                // Closes every entry at the depth of node k or deeper before node k opens.
                // Example: at depths 1 "A", 2 "B", 1 "C", reaching C closes the lists of both B
                // and A.
                while (!open.empty() && open.back().depth >= tree[k].depth) {
                    if (open.back().folder) html += indent(--level) + "</DL><p>\n";
                    open.pop_back();
                }
                // A node with an empty name opens no DL, so its links sit at its parent's indent.
                const bool folder = !tree[k].name.empty();
                if (folder) {
                    html += indent(level) + "<DT><H3>" + HtmlText(tree[k].name) + "</H3>\n";
                    html += indent(level++) + "<DL><p>\n";
                }
                open.push_back({tree[k].depth, folder});
                links(tree[k], level);
                // A stop abandons the file entirely: nothing is written, and 0 is reported.
                if (!bar.Step()) return Failure("已停止：没有写入书签文件 " + path, 0);
                if (!WalkGoesOn(tree, s, k)) break;
            }
        }
        // Closes the lists still open when the walk ends, whichever way it ended.
        for (; !open.empty(); open.pop_back())
            if (open.back().folder) html += indent(--level) + "</DL><p>\n";
        html += "</DL><p>\n";

        std::string error;
        // The last check before writing. The HTML is built from doc_, so it reflects the file as
        // it was when the export started.
        if (!watch.StillThere()) return Failure(watch.Gone(), 0);
        if (!WriteFileAtomically(path, html, 0644, &error, true, "书签文件")) return Failure(error, 0);
        return {true, {}, written, {}};
    });
}

} // namespace vantaro
