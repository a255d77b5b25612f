#include "core/catalogue/pages/tablepages.h"

#include "core/catalogue/pages/records.h"
#include "core/catalogue/sidetables.h"
#include "core/catalogue/pages/treewalk.h"

#include <cstring>

namespace vantaro {

using namespace pages;

namespace {

// Reads the CREATE TABLE text of the catalogue table: true only for exactly our five columns,
// each with at most one type word, and nothing else (no constraints, defaults, key columns,
// table options), so that every column is stored in the record in declared order.
class CreateText {
public:
    explicit CreateText(std::string_view sql) : s_(sql) {}

    bool IsCatalogueTable() {
        static const char* kFields[] = {"SAssocInd", "PAssocInd", "WholePath", "FileSizeShow", "FileSizeCalculate"};
        std::string_view w;
        if (!Word(w) || !Keyword(w, "CREATE") || !Word(w) || !Keyword(w, "TABLE")) return false;
        if (!Name(w)) return false;
        if (Keyword(w, "IF")) {
            if (!Word(w) || !Keyword(w, "NOT") || !Word(w) || !Keyword(w, "EXISTS") || !Name(w)) return false;
        }
        if (!Punct('(')) return false;
        for (int col = 0; col < 5; ++col) {
            std::string_view name;
            if (!Name(name) || name != kFields[col]) return false;
            std::string_view type;
            const std::size_t before = at_;
            if (!Word(type)) at_ = before;
            else if (RealAffinity(type)) return false;
            if (!Punct(col == 4 ? ')' : ',')) return false;
        }
        Blanks();
        return at_ == s_.size();
    }

private:
    // Whether SQLite gives a column of this declared type REAL affinity (its own rules, in its
    // order). Such a column stores whole numbers as integers and turns them back into reals
    // when read ("7000.0"), which the rows read here would not.
    static bool RealAffinity(std::string_view type) {
        enum { Numeric, Real, Other } aff = Numeric;
        std::uint32_t h = 0;
        for (char ch : type) {
            const char c = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
            h = (h << 8) + static_cast<unsigned char>(c);
            auto is = [h](const char* w) {
                return h == ((std::uint32_t(w[0]) << 24) | (std::uint32_t(w[1]) << 16) | (std::uint32_t(w[2]) << 8) |
                             std::uint32_t(w[3]));
            };
            if (is("char") || is("clob") || is("text")) aff = Other;
            else if (is("blob") && aff != Other) aff = Other;
            else if ((is("real") || is("floa") || is("doub")) && aff == Numeric) aff = Real;
            else if ((h & 0x00FFFFFF) == ((std::uint32_t('i') << 16) | (std::uint32_t('n') << 8) | 't')) return false;
        }
        return aff == Real;
    }

    static bool Keyword(std::string_view w, const char* upper) {
        const std::size_t n = std::strlen(upper);
        if (w.size() != n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            char c = w[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != upper[i]) return false;
        }
        return true;
    }
    static bool Start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool Inner(char c) { return Start(c) || (c >= '0' && c <= '9') || c == '$'; }

    void Blanks() {
        while (at_ < s_.size() && (s_[at_] == ' ' || (s_[at_] >= '\t' && s_[at_] <= '\r'))) ++at_;
    }
    bool Word(std::string_view& w) {
        Blanks();
        if (at_ >= s_.size() || !Start(s_[at_])) return false;
        const std::size_t from = at_;
        while (at_ < s_.size() && Inner(s_[at_])) ++at_;
        w = s_.substr(from, at_ - from);
        return true;
    }
    // A bare or quoted name; a quote inside a quoted name is refused rather than unfolded.
    bool Name(std::string_view& w) {
        Blanks();
        if (at_ >= s_.size()) return false;
        const char open = s_[at_];
        const char close = open == '[' ? ']' : open;
        if (open == '"' || open == '`' || open == '[') {
            const std::size_t end = s_.find(close, at_ + 1);
            if (end == std::string_view::npos) return false;
            w = s_.substr(at_ + 1, end - at_ - 1);
            at_ = end + 1;
            return at_ >= s_.size() || s_[at_] != close;
        }
        return Word(w);
    }
    bool Punct(char c) {
        Blanks();
        if (at_ >= s_.size() || s_[at_] != c) return false;
        ++at_;
        return true;
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

// The schema row of the index the store makes beside its table, exactly as the store writes it.
bool IsStoreIndex(const Value* v) {
    auto text = [&](int i, std::string_view want) { return v[i].kind == Value::Text && v[i].text == want; };
    return text(0, "index") && text(1, "CatalogueParent") && text(2, "Catalogue") && v[3].kind == Value::Int &&
           text(4, "CREATE INDEX CatalogueParent ON Catalogue (PAssocInd)");
}

// The schema row of a side table the store keeps beside the catalogue, exactly as it writes it.
bool IsSideTable(const Value* v) {
    static const std::pair<std::string_view, std::string_view> kTables[] = {
        {"CatalogueTimes", kTimesTableSql},
        {"CatalogueHashes", kHashesTableSql},
        {"CatalogueRootFolder", kRootFolderTableSql},
    };
    if (v[0].kind != Value::Text || v[0].text != "table" || v[3].kind != Value::Int || v[4].kind != Value::Text)
        return false;
    for (const auto& [name, sql] : kTables)
        if (v[1].kind == Value::Text && v[1].text == name && v[2].kind == Value::Text && v[2].text == name &&
            v[4].text == sql)
            return true;
    return false;
}

} // namespace

bool TTablePages::CheckHeader(const unsigned char* data) {
    const std::size_t size = size_;
    if (std::memcmp(data, "SQLite format 3", 16) != 0) return false;
    pageSize_ = Be16(data + 16);
    if (pageSize_ == 1) pageSize_ = 65536;
    if (pageSize_ < 512 || pageSize_ > 65536 || (pageSize_ & (pageSize_ - 1)) != 0) return false;
    if (data[18] < 1 || data[18] > 2 || data[19] < 1 || data[19] > 2) return false;
    if (data[21] != 64 || data[22] != 32 || data[23] != 32) return false;
    if (Be32(data + 56) != 1) return false; // UTF-8
    const std::uint32_t schemaFormat = Be32(data + 44);
    if (schemaFormat < 1 || schemaFormat > 4) return false;
    usable_ = pageSize_ - data[20];
    if (usable_ < 480) return false;
    if (size % pageSize_ != 0 || size / pageSize_ > 0xFFFFFFFEu) return false;
    const auto filePages = static_cast<std::uint32_t>(size / pageSize_);
    const std::uint32_t headerPages = Be32(data + 28);
    pageCount_ = filePages;
    if (headerPages != 0 && Be32(data + 24) == Be32(data + 92)) {
        if (headerPages > filePages) return false; // cut short
        pageCount_ = headerPages;
    }
    return pageCount_ > 0;
}

std::uint32_t TTablePages::CatalogueRoot() {
    std::uint32_t root = 0;
    bool ours = false;
    bool foreign = false;
    stopped_ = false;
    // The header but for the change counter, page count, schema cookie, valid-for and version
    // numbers, which vary from file to file and decide nothing about the schema; the page count
    // only matters against the root pages, and goes in as whether each one fits.
    schemaKey_.clear();
    schemaKeyOk_ = true;
    schemaKey_.append(reinterpret_cast<const char*>(header_ + 16), 8);
    schemaKey_.append(reinterpret_cast<const char*>(header_ + 32), 8);
    schemaKey_.append(reinterpret_cast<const char*>(header_ + 44), 48);
    const bool ok = Walk(1, [&](const unsigned char* page, const unsigned char* h) {
        if (h != page + 100) schemaKeyOk_ = false; // the schema spans more pages than the first
        return Cells(page, h, [&](const unsigned char* payload, std::size_t size) {
            Value v[5];
            if (!Columns(payload, size, v, 5)) return false;
            if (payload == reinterpret_cast<const unsigned char*>(payload_.data())) schemaKeyOk_ = false;
            // The row whole (any column past the fifth too), and where its root page stands.
            const std::uint64_t bytes = size;
            schemaKey_.append(reinterpret_cast<const char*>(&bytes), sizeof bytes);
            schemaKey_.append(reinterpret_cast<const char*>(payload), size);
            if (v[3].kind != Value::Int && v[3].kind != Value::Null) schemaKeyOk_ = false;
            schemaKey_ += v[3].kind == Value::Int && v[3].i > static_cast<std::int64_t>(pageCount_) ? 'X' : '.';
            if (v[0].kind != Value::Text || v[0].text != "table" || v[1].kind != Value::Text ||
                v[1].text != "Catalogue") {
                // Any other schema entry must be the store's own index: SQLite parses every entry
                // when it opens the file and refuses it for one it cannot read.
                if (!IsStoreIndex(v) && !IsSideTable(v)) foreign = true;
                return true;
            }
            if (root != 0 || v[2].kind != Value::Text || v[2].text != "Catalogue" || v[3].kind != Value::Int ||
                v[3].i <= 0 || v[3].i > pageCount_ || v[4].kind != Value::Text)
                return false;
            root = static_cast<std::uint32_t>(v[3].i);
            ours = CreateText(v[4].text).IsCatalogueTable();
            return true;
        });
    });
    if (!ok) schemaKeyOk_ = false;
    return ok && ours && !foreign ? root : 0;
}

} // namespace vantaro
