#pragma once
// Category types of a personal data file, their record keys and list columns, and the objects
// that a document window attaches to its tree nodes and list rows.
#include <string>
#include <string_view>
#include <vector>

namespace vantaro {

constexpr int kTypeWeb = 1;      // web addresses
constexpr int kTypeContact = 3;  // contacts
constexpr int kTypeRelease = 4;  // software release information (no record keys)
constexpr int kTypeCdKey = 5;    // software serial keys

// Carried by a category node.
struct TQuorinTvData {
    int CategoryType = 0;
    int CategoryId = 0;
    const void* Owner = nullptr; // the document window
};

// Carried by a record row.
struct TQuorinLvData {
    int CategoryId = 0;
    int RecordIndex = 0;
    int CategoryType = 0;
    std::string SourceFile;
    const void* Owner = nullptr;
    virtual ~TQuorinLvData() = default;
};
struct TQuorinLvData_WzCacheType : TQuorinLvData {};
struct TQuorinLvData_AddrType : TQuorinLvData {};
struct TQuorinLvData_SoftKeyType : TQuorinLvData {};

struct ColumnSpec {
    const char* caption;
    int width;
};

// True for the types whose records are read and written (1, 3, 5).
bool HasRecordKeys(int type);
// What belongs to each type with records: `web`, `contact` or `cdkey` by type; empty for the others.
template <class T> const T& ByRecordType(int type, const T& web, const T& contact, const T& cdkey) {
    static const T none{};
    switch (type) {
    case kTypeWeb: return web;
    case kTypeContact: return contact;
    case kTypeCdKey: return cdkey;
    default: return none;
    }
}
// Keys of a record's fields in written order; for web addresses without "HImageVerify",
// which comes from the row image. Empty for other types.
const std::vector<std::string>& RecordFieldKeys(int type);
// List columns of a type; empty for types without record keys.
const std::vector<ColumnSpec>& CategoryColumns(int type);
// Row image of the records of a type added or edited in this version (17, 12, 18; -1 otherwise).
int RecordImage(int type);
// Tree image pair of a type; both outputs are left as they were for other types.
void CategoryIcons(int type, int& image, int& selectedImage);
// Menu image of a type, def for other types.
int CategoryMenuIcon(int type, int def);

// Names of the sections and keys.
inline constexpr std::string_view kSectionCategories = "addrclass";
inline constexpr std::string_view kSectionOptions = "DataOption";
inline constexpr std::string_view kKeyLastSel = "LastSelInd";
inline constexpr std::string_view kKeyCount = "count";

} // namespace vantaro
