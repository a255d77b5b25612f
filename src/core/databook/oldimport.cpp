#include "core/databook/oldimport.h"

#include "core/common/encoding.h"
#include "core/common/fdio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {
namespace {

// Old key -> key written to the data file, per type, in written order.
using KeyPairs = std::vector<std::pair<const char*, const char*>>;

const KeyPairs& OldKeyPairs(int type) {
    static const KeyPairs web{{"HName", "HName"}, {"HAdrr", "HAdrr"}};
    static const KeyPairs contact{{"hyourname", "hyourname"},   {"hhomepage", "hhomepage"},
                                  {"hemail", "hemail"},         {"hshouji", "hshouji1"},
                                  {"hxiaomingtong", "hxiaomingtong1"}, {"hphone", "hphone1"},
                                  {"hqq", "hqq1"},              {"hmemo", "hgonghang"}};
    static const KeyPairs cdkey{{"hSoftKeyname", "hSoftKeyname"}, {"hversion", "hversion"},
                                {"hversiontype", "hversiontype"}, {"hcdkey", "hcdkey"}, {"hmemo", "hmemo"}};
    static const KeyPairs none;
    switch (type) {
    case kTypeWeb: return web;
    case kTypeContact: return contact;
    case kTypeCdKey: return cdkey;
    default: return none;
    }
}

// Fields of a new contact that the old release did not have; written empty.
const char* const kNewContactKeys[] = {"hjianghang", "hnonghang", "hshengfengzhengTrue", "hshengfengzhengFalse"};

bool SkippedType(int type) { return type == 2 || type == 4 || type == 6; }

// The old keys of a record of the type, as they are looked for in the old file.
std::vector<std::string> OldRecordKeys(int type) {
    std::vector<std::string> keys;
    for (const auto& pair : OldKeyPairs(type)) keys.emplace_back(pair.first);
    if (type == kTypeWeb) keys.emplace_back("HImageVerify");
    return keys;
}

// The "count" of a section as a data file's reader reads it (a number too long for an int is
// the highest int: every entry that is there counts), refused only when it is negative.
int CheckedCount(const IniDocument& doc, std::string_view section, const std::string& name,
                 const std::string& what) {
    std::string value;
    if (!doc.ReadValue(section, kKeyCount, value)) return 0;
    if (ParseIniInteger(value, 0) < 0) throw OldImportError(name + " 中" + what + "的数目是负数：" + value);
    return ParseCountValue(value);
}

std::string ReadWhole(const std::string& path) {
    // Without O_NONBLOCK a FIFO under the name would hold the open until someone writes to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) throw OldImportError("旧版本文件不存在：" + path);
        if (errno == ENXIO) throw OldImportError("无法读取旧版本文件：" + path + "（不是普通文件）");
        throw OldImportError("无法读取旧版本文件：" + path + "（" + std::strerror(errno) + "）");
    }
    struct stat sb {};
    std::string bytes;
    const bool ok = ::fstat(fd, &sb) == 0;
    const int err = errno;
    if (!ok || !S_ISREG(sb.st_mode)) {
        ::close(fd);
        throw OldImportError("无法读取旧版本文件：" + path + (ok ? "（不是普通文件）" : "（" + std::string(std::strerror(err)) + "）"));
    }
    if (static_cast<std::uint64_t>(sb.st_size) > kMaxOldFileBytes) {
        ::close(fd);
        throw OldImportError(path + " 太大，不是Pellory1.1.0.3的数据文件");
    }
    bytes.reserve(static_cast<size_t>(sb.st_size));
    // The file may have grown since: what it holds at the end counts.
    const bool read = ReadToEnd(fd, bytes, kMaxOldFileBytes);
    const int e = errno;
    ::close(fd);
    if (!read) throw OldImportError("无法读取旧版本文件：" + path + "（" + std::strerror(e) + "）");
    if (bytes.size() > kMaxOldFileBytes) throw OldImportError(path + " 太大，不是Pellory1.1.0.3的数据文件");
    return bytes;
}

} // namespace

namespace {

// Appends without doubling a large string's room each time it runs out: a body can be most of
// a large file.
void Append(std::string& out, std::string_view s) {
    if (out.size() + s.size() > out.capacity()) out.reserve(out.size() + std::max(out.size() / 4, s.size() + 4096));
    out.append(s);
}

TOldAddressBook ParseOld(std::string&& bytes, const std::string& name) {
    if (bytes.size() > kMaxOldFileBytes) throw OldImportError(name + " 太大，不是Pellory1.1.0.3的数据文件");
    if (bytes.find('\0') != std::string::npos)
        throw OldImportError(name + " 不是Pellory1.1.0.3的数据文件（含有二进制数据）");
    const IniDocument doc = IniDocument::ParseOwned(std::move(bytes));
    const std::string_view classes = kSectionCategories;
    if (!doc.HasSection(classes)) throw OldImportError(name + " 不是Pellory1.1.0.3的数据文件（没有addrclass分类表）");

    TOldAddressBook book;
    const int count = CheckedCount(doc, classes, name, "分类");
    // Only the entries and records that are there: a count far above them (a damaged file) must
    // cost neither time nor a data file full of empty ones, which the data file would not show.
    static const std::vector<std::string> entryKeys{"htype", "hassociate", "hCategoryName", "hlevel"};
    const std::vector<int> entries = doc.IndicesWithKeys(classes, entryKeys, count);
    book.entryCount = static_cast<int>(entries.size());
    for (const int a : entries) {
        if (a == 0) continue;
        const int type = doc.ReadIndexedInteger(classes, "htype", a);
        if (SkippedType(type)) continue;
        TOldCategory c;
        c.type = type;
        c.oldId = doc.ReadIndexedInteger(classes, "hassociate", a);
        c.name = doc.ReadIndexedString(classes, "hCategoryName", a);
        c.level = doc.ReadIndexedInteger(classes, "hlevel", a);
        const std::string section = std::to_string(c.oldId);
        const KeyPairs& pairs = OldKeyPairs(type);
        std::string records;
        // A type without record keys holds no records, whatever its count says.
        if (!pairs.empty()) {
            const int declared = CheckedCount(doc, section, name, "分类“" + c.name + "”（" + section + "）的记录");
            const std::vector<std::string> keys = OldRecordKeys(type);
            const std::vector<std::string_view> names(keys.begin(), keys.end());
            // Room for what the records usually grow to under their new keys.
            const std::size_t size = doc.SectionSize(section);
            records.reserve(size + size / 2);
            std::string scratch, line;
            // Renumbered from 0, as the data file's writers number them; the values go over as
            // the old file holds them, in its encoding.
            int at = 0;
            doc.ForEachEntry(section, names, declared, [&](int, const IniDocument::Value* values) {
                const std::string prefix = std::to_string(at) + ".";
                for (std::size_t k = 0; k < pairs.size(); ++k) {
                    line = prefix;
                    line += pairs[k].second;
                    line += '=';
                    line += doc.Bytes(values[k], scratch);
                    line += "\r\n";
                    Append(records, line);
                }
                if (type == kTypeWeb) {
                    const IniDocument::Value& image = values[pairs.size()];
                    Append(records, prefix + "HImageVerify=" +
                                        std::to_string(image.present ? ParseIniInteger(image.view, 0) : 0) + "\r\n");
                }
                if (type == kTypeContact)
                    for (const char* k : kNewContactKeys) Append(records, prefix + k + "=\r\n");
                ++at;
            });
            c.recordCount = at;
        }
        const std::string head = "count=" + std::to_string(c.recordCount) + "\r\n";
        std::string body;
        body.reserve(head.size() + records.size());
        body += head;
        body += records;
        records = std::string();
        c.body = std::make_shared<const std::string>(std::move(body));
        c.bodyUtf8 = doc.Utf8();
        book.categories.push_back(std::move(c));
    }
    return book;
}

} // namespace

std::vector<std::pair<std::string, std::string>> TOldCategory::Keys() const {
    std::vector<std::pair<std::string, std::string>> keys;
    if (!body) return keys;
    const std::string_view b = *body;
    std::size_t pos = b.find("\r\n");
    pos = pos == std::string_view::npos ? b.size() : pos + 2; // past "count"
    while (pos < b.size()) {
        std::size_t end = b.find("\r\n", pos);
        if (end == std::string_view::npos) end = b.size();
        const std::string_view line = b.substr(pos, end - pos);
        const std::size_t eq = line.find('=');
        const std::string_view value = line.substr(eq + 1);
        keys.emplace_back(std::string(line.substr(0, eq)), bodyUtf8 ? std::string(value) : Gb18030ToUtf8(value));
        pos = end + 2;
    }
    return keys;
}

TOldAddressBook ParseOldAddressBook(std::string_view bytes, const std::string& name) {
    if (bytes.size() > kMaxOldFileBytes) throw OldImportError(name + " 太大，不是Pellory1.1.0.3的数据文件");
    return ParseOld(std::string(bytes), name);
}

TOldAddressBook ReadOldAddressBook(const std::string& path) { return ParseOld(ReadWhole(path), path); }

TOldImportOutcome ImportOldAddressBook(const TOldAddressBook& book, TQuorinIniFile& target, bool replaceTree,
                                       int lastCategoryId, const std::atomic<bool>& stop,
                                       const std::function<void(int, int)>& progress) {
    TOldImportOutcome out;
    std::atomic<bool> noStop{false};
    auto doc = target.Snapshot();
    if (!replaceTree) {
        // The file's own categories stay as the loader reads them.
        out.tree = LoadCategoryTree(target, noStop).nodes;
        for (const auto& n : out.tree) lastCategoryId = std::max(lastCategoryId, n.id);
    } else {
        lastCategoryId = -1;
    }
    if (progress) progress(0, book.entryCount);

    struct Placed {
        const TOldCategory* from;
        int id;
    };
    std::vector<Placed> placed;
    int previousDepth = -1;
    int id = lastCategoryId;
    for (const TOldCategory& c : book.categories) {
        if (stop.load()) {
            out.stopped = true;
            break;
        }
        // A section of that name would be some earlier data; it is never written over.
        do {
            if (id == INT_MAX) throw IniWriteError("分类编号已经用完：" + target.FileName());
            ++id;
        } while (!replaceTree && doc->HasSection(std::to_string(id)));
        const int depth = PlacedDepth(previousDepth, c.level);
        previousDepth = depth;
        out.tree.push_back({c.type, id, c.name, depth});
        placed.push_back({&c, id});
        if (progress) progress(static_cast<int>(placed.size()), book.entryCount);
    }
    out.imported = static_cast<int>(placed.size());
    out.lastCategoryId = std::max(lastCategoryId, id);

    target.Update([&](IniDocument& d) {
        for (const Placed& p : placed) {
            d.ReplaceSectionBody(std::to_string(p.id), p.from->body, p.from->bodyUtf8);
        }
        WriteCategoryTable(d, out.tree);
        // The window shows the last category placed, which remembers its position.
        if (!placed.empty())
            d.WriteString(kSectionOptions, kKeyLastSel, std::to_string(out.tree.size() - 1));
    });
    return out;
}

namespace {

TOldImportOutcome ImportInto(const TOldAddressBook& book, const std::string& dataPath) {
    struct stat sb {};
    const bool exists = ::stat(dataPath.c_str(), &sb) == 0;
    if (exists && !S_ISREG(sb.st_mode)) throw IniWriteError("不是个人数据文件：" + dataPath);
    std::unique_ptr<TQuorinIniFile> file;
    if (exists) {
        file = std::make_unique<TQuorinIniFile>(dataPath, 2);
        // An unreadable file would read as empty and lose its categories on the write.
        if (file->Unreadable()) throw IniWriteError("无法读取个人数据文件：" + dataPath);
    } else {
        file = CreateNewDataFile(dataPath);
    }
    std::atomic<bool> stop{false};
    return ImportOldAddressBook(book, *file, !exists, -1, stop);
}

} // namespace

TOldImportOutcome ImportOldFileInto(const std::string& oldPath, const std::string& dataPath) {
    return ImportInto(ReadOldAddressBook(oldPath), dataPath);
}

TOldImportOutcome ImportOldBytesInto(std::string_view oldBytes, const std::string& oldName,
                                     const std::string& dataPath) {
    return ImportInto(ParseOldAddressBook(oldBytes, oldName), dataPath);
}

} // namespace vantaro
