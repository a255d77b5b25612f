// The import of old address books (".plb"): any bytes are read or refused with OldImportError.
// An import into a new data file re-reads with exactly the categories and records the old file
// gave; an import into a data file with a life of its own leaves every category and record it
// held as it was, and adds the imported ones beside them.
//
// Input: the old file's bytes.
#include "scratch.h"

#include "core/databook/datafile.h"
#include "core/databook/oldimport.h"
#include "core/databook/quorinini.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace vantaro;

namespace {

const std::string kOldName = "fuzz.plb";

// A value as any data file gives it back once written: the reading rules trim blanks and one
// pair of enclosing quotes, whoever wrote the value.
std::string ReadBack(const std::string& value) {
    IniDocument d;
    d.WriteString("s", "k", value);
    return IniDocument::Parse(d.Serialize()).ReadString("s", "k");
}

std::string Describe(const CategoryNode& n) {
    return std::to_string(n.type) + "/" + std::to_string(n.id) + "/" + n.name + "/" + std::to_string(n.depth);
}

bool SameRows(const std::vector<RecordRow>& a, const std::vector<RecordRow>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].fields != b[i].fields || a[i].image != b[i].image || a[i].checked != b[i].checked) return false;
    return true;
}

CategoryList ReadTree(const std::string& path) {
    TQuorinIniFile file(path, 2);
    const std::atomic<bool> stop{false};
    LoadedTree tree = LoadCategoryTree(file, stop);
    if (!tree.complete) fuzz::Disagree("the category table did not read to its end", path);
    return tree.nodes;
}

// The imported categories `placed` stand in the file at `path` with their old records.
void CheckImported(const TOldAddressBook& book, const std::string& path, const CategoryList& placed) {
    if (placed.size() != book.categories.size())
        fuzz::Disagree("categories imported", std::to_string(placed.size()), std::to_string(book.categories.size()));
    TQuorinIniFile file(path, 2);
    const auto doc = file.Snapshot();
    int previousDepth = -1;
    for (size_t k = 0; k < placed.size(); ++k) {
        const TOldCategory& c = book.categories[k];
        const CategoryNode& n = placed[k];
        previousDepth = PlacedDepth(previousDepth, c.level);
        const CategoryNode want{c.type, n.id, ReadBack(c.name), previousDepth};
        if (n.type != want.type || n.name != want.name || n.depth != want.depth)
            fuzz::Disagree("an imported category reads otherwise", Describe(n), Describe(want));
        const std::string section = std::to_string(n.id);
        if (doc->ReadString(section, "count") != std::to_string(c.recordCount))
            fuzz::Disagree("a record count reads otherwise", doc->ReadString(section, "count"),
                           std::to_string(c.recordCount));
        for (const auto& [key, value] : c.Keys())
            if (doc->ReadString(section, key) != ReadBack(value))
                fuzz::Disagree("an imported value reads otherwise", section + ":" + key, value);
    }
}

// A data file of its own: records in every default category, a section that looks like the next
// category's, and one the program does not know.
struct Existing {
    std::string bytes;
    CategoryList tree;
    std::shared_ptr<const IniDocument> doc;
};

const Existing& ExistingFile() {
    static const Existing existing = [] {
        Existing e;
        const std::string path = fuzz::ScratchFolder() + "/existing-fixture.qdf";
        auto file = CreateNewDataFile(path);
        file->Update([](IniDocument& d) {
            WriteRecords(d, 0, kTypeWeb, {{{"Home", "http://example.org/"}, 17, false}, {{"二", "ftp://x"}, 3, false}});
            WriteRecords(d, 1, kTypeContact, {{{"张三", "", "a@b.c", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 12, false}});
            WriteRecords(d, 2, kTypeCdKey, {{{"Tool", "1.0", "Pro", "KEY-1", "memo"}, 18, false}});
            d.WriteString("3", "count", "1");
            d.WriteString("3", "0.HName", "left from an earlier file");
            d.WriteString("Mine", "note", "keep me");
        });
        e.bytes = fuzz::ReadBytes(path);
        e.tree = ReadTree(path);
        e.doc = file->Snapshot();
        return e;
    }();
    return existing;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Existing& existing = ExistingFile();
    const std::string fresh = fuzz::ScratchFolder() + "/fresh.qdf";
    const std::string own = fuzz::ScratchFolder() + "/own.qdf";
    std::filesystem::remove(fresh);
    fuzz::WriteBytes(own, existing.bytes);

    TOldAddressBook book;
    try {
        book = ParseOldAddressBook(bytes, kOldName);
    } catch (const OldImportError&) {
        // Refused: an import of it writes nothing anywhere.
        try {
            ImportOldBytesInto(bytes, kOldName, own);
            fuzz::Disagree("a refused file imported");
        } catch (const OldImportError&) {
        }
        if (fuzz::ReadBytes(own) != existing.bytes) fuzz::Disagree("a refused import changed the data file");
        return 0;
    }

    const TOldImportOutcome made = ImportOldBytesInto(bytes, kOldName, fresh);
    const CategoryList freshTree = ReadTree(fresh);
    if (freshTree.size() != made.tree.size()) fuzz::Disagree("the new file's tree is not the one imported");
    // Numbered from 0 in the old order; names and the rest are checked as the file reads them.
    for (size_t k = 0; k < freshTree.size(); ++k)
        if (freshTree[k].id != static_cast<int>(k) || freshTree[k].id != made.tree[k].id)
            fuzz::Disagree("a new file's category", Describe(freshTree[k]), Describe(made.tree[k]));
    CheckImported(book, fresh, freshTree);

    const TOldImportOutcome added = ImportOldBytesInto(bytes, kOldName, own);
    const CategoryList ownTree = ReadTree(own);
    const size_t before = existing.tree.size();
    if (ownTree.size() != before + book.categories.size())
        fuzz::Disagree("categories after an import beside others", std::to_string(ownTree.size()),
                       std::to_string(before + book.categories.size()));
    std::set<int> ids;
    for (size_t k = 0; k < before; ++k) {
        if (Describe(ownTree[k]) != Describe(existing.tree[k]))
            fuzz::Disagree("a category of the file changed", Describe(ownTree[k]), Describe(existing.tree[k]));
        ids.insert(ownTree[k].id);
    }
    TQuorinIniFile after(own, 2);
    const auto doc = after.Snapshot();
    for (const CategoryNode& n : existing.tree)
        if (!SameRows(ReadRecords(*doc, n.id, n.type), ReadRecords(*existing.doc, n.id, n.type)))
            fuzz::Disagree("the records of a category of the file changed", Describe(n));
    for (const char* key : {"count", "0.HName"})
        if (doc->ReadString("3", key) != existing.doc->ReadString("3", key))
            fuzz::Disagree("a section the file held was written over", key);
    if (doc->ReadString("Mine", "note") != "keep me") fuzz::Disagree("an unknown section changed");
    const CategoryList placed(ownTree.begin() + static_cast<std::ptrdiff_t>(before), ownTree.end());
    for (const CategoryNode& n : placed)
        if (n.id <= 3 || !ids.insert(n.id).second) fuzz::Disagree("an imported category took a used id", Describe(n));
    CheckImported(book, own, placed);
    if (added.imported != static_cast<int>(book.categories.size())) fuzz::Disagree("imported count");
    return 0;
}
