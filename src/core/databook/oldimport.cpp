#include "core/databook/oldimport.h"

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
    bytes.resize(static_cast<size_t>(sb.st_size));
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) bytes.resize(bytes.size() + 65536); // the file may have grown
        const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            const int e = errno;
            ::close(fd);
            throw OldImportError("无法读取旧版本文件：" + path + "（" + std::strerror(e) + "）");
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
        if (got > kMaxOldFileBytes) {
            ::close(fd);
            throw OldImportError(path + " 太大，不是Pellory1.1.0.3的数据文件");
        }
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

} // namespace

TOldAddressBook ParseOldAddressBook(std::string_view bytes, const std::string& name) {
    if (bytes.size() > kMaxOldFileBytes) throw OldImportError(name + " 太大，不是Pellory1.1.0.3的数据文件");
    if (bytes.find('\0') != std::string_view::npos)
        throw OldImportError(name + " 不是Pellory1.1.0.3的数据文件（含有二进制数据）");
    const IniDocument doc = IniDocument::Parse(bytes);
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
        // A type without record keys holds no records, whatever its count says.
        if (!pairs.empty()) {
            const int records = CheckedCount(doc, section, name, "分类“" + c.name + "”（" + section + "）的记录");
            // Renumbered from 0, as the data file's writers number them.
            int at = 0;
            for (const int i : doc.IndicesWithKeys(section, OldRecordKeys(type), records)) {
                for (const auto& [from, to] : pairs)
                    c.keys.emplace_back(IndexedKey(to, at), doc.ReadIndexedString(section, from, i));
                if (type == kTypeWeb)
                    c.keys.emplace_back(IndexedKey("HImageVerify", at),
                                        std::to_string(doc.ReadIndexedInteger(section, "HImageVerify", i)));
                if (type == kTypeContact)
                    for (const char* k : kNewContactKeys) c.keys.emplace_back(IndexedKey(k, at), std::string());
                ++at;
            }
            c.recordCount = at;
        }
        book.categories.push_back(std::move(c));
    }
    return book;
}

TOldAddressBook ReadOldAddressBook(const std::string& path) { return ParseOldAddressBook(ReadWhole(path), path); }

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
            std::vector<std::pair<std::string, std::string>> keys;
            keys.reserve(1 + p.from->keys.size());
            keys.emplace_back(std::string(kKeyCount), std::to_string(p.from->recordCount));
            keys.insert(keys.end(), p.from->keys.begin(), p.from->keys.end());
            d.ReplaceSection(std::to_string(p.id), keys);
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
