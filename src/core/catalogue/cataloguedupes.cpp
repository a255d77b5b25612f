/*
 * Collects the file rows of several catalogues into one shared text buffer plus an index of
 * records, then sorts them to find groups sharing size and name, or size and checksum when reading
 * by content. AddCatalogue reads by name through ReadCatalogueRows or by content through
 * ReadContent, which also fills a checksum list parallel to the records and notes catalogues
 * without usable checksums. A failed read is rolled back to the sizes taken before it; Groups
 * sorts indices and cuts the order into runs.
 */
#include "core/catalogue/cataloguedupes.h"

#include "core/catalogue/catalogue_filerows.h"
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/sidetables.h"
#include "core/common/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>

namespace vantaro {

std::string DupeNoteText(const TDupeNote& note, std::string_view hint) {
    if (!note.problem.empty()) return note.problem;
    return "光盘目录" + QuotedPath(note.file) + "中没有校验和" + std::string(hint) + "，不能按内容比较";
}

bool TDupeFinder::AddCatalogue(const std::string& path, const std::atomic<bool>& stop, std::string& error,
                               const std::function<void(std::int64_t)>& progress) {
    // A catalogue named twice (or through a link) is read once: its files are not their own doubles.
    struct stat st {};
    // A file that cannot be stat'ed gets the id 0,0, is never recorded and so is read again each
    // time it is named.
    const bool known = ::stat(CatalogueFileFor(path).c_str(), &st) == 0;
    const std::pair<std::uint64_t, std::uint64_t> id{known ? st.st_dev : 0, known ? st.st_ino : 0};
    if (known && std::find(read_.begin(), read_.end(), id) != read_.end()) {
        ++catalogues_;
        return true;
    }
    const size_t filesBefore = files_.size();
    const size_t textBefore = text_.size();
    const std::uint32_t catalogue = catalogues_;
    const size_t hashesBefore = hashes_.size();
    bool ok = byContent_ ? ReadContent(path, catalogue, stop, error) : ReadCatalogueRows(
        path, stop, {},
        [&](const TCatalogueFileRow& row) {
            // Unparsed sizes (-1), sizes under the minimum and paths too long for the 32-bit
            // length are left out; nameStart is the path's length minus its name's.
            if (row.size < 0 || row.size < minSize_ || row.path.size() > UINT32_MAX) return;
            const auto nameStart = static_cast<std::uint32_t>(row.path.size() - NamePart(row.path).size());
            files_.push_back({row.size, text_.size(), static_cast<std::uint32_t>(row.path.size()), nameStart, catalogue});
            text_.append(row.path);
        },
        error, progress);
    // Counted even on failure so catalogue numbers follow the calls; the id is kept only after a
    // whole read, so a failed catalogue can be tried again.
    ++catalogues_;
    if (!ok) {
        files_.resize(filesBefore);
        text_.resize(textBefore);
        hashes_.resize(hashesBefore);
    } else if (known) {
        read_.push_back(id);
    }
    return ok;
}

bool TDupeFinder::ReadContent(const std::string& path, std::uint32_t catalogue, const std::atomic<bool>& stop,
                              std::string& error) {
    try {
        const TCatalogueStore store = TCatalogueStore::Open(path, TCatalogueStore::Access::ReadOnly);
        std::string problem;
        bool any = false;
        ScanWithSideRows(
            store,
            [&](const CatalogueRow& row, const TSideRow& side) {
                if (stop) return false;
                // Any file with a checksum counts as found even when filtered out below; returning
                // false ends the scan at a stop.
                if (!row.IsFile() || !side.hasHash) return true;
                any = true;
                const std::int64_t size = ParseCatalogueSize(row.FileSizeCalculate);
                // A checksum taken at another size vouches for nothing in this row.
                if (size < 0 || size != side.hashSize || size < minSize_ || row.WholePath.size() > UINT32_MAX)
                    return true;
                const auto nameStart = static_cast<std::uint32_t>(row.WholePath.size() - NamePart(row.WholePath).size());
                files_.push_back({size, text_.size(), static_cast<std::uint32_t>(row.WholePath.size()), nameStart,
                                  catalogue});
                text_.append(row.WholePath);
                hashes_.push_back(side.hash);
                return true;
            },
            problem);
        if (stop) {
            error = "stopped";
            return false;
        }
        // A catalogue without usable checksums still counts as read; it only gets a note.
        if (!problem.empty() || !any) notes_.push_back({catalogue, store.FilePath(), problem});
        return true;
    } catch (const CatalogueError& e) {
        error = e.what();
        return false;
    }
}

std::vector<TDupeGroup> TDupeFinder::Groups() const {
    std::vector<std::uint32_t> order(files_.size());
    std::iota(order.begin(), order.end(), 0u);
    // Index order stands for catalogue order then row order, so it breaks the ties.
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        const File& a = files_[x];
        const File& b = files_[y];
        if (a.size != b.size) return a.size > b.size;
        if (byContent_) {
            if (hashes_[x] != hashes_[y]) return hashes_[x] < hashes_[y];
            return x < y;
        }
        int byName = NameOf(a).compare(NameOf(b));
        if (byName != 0) return byName < 0;
        return x < y;
    });
    // Compared only with the run's first index; the sort keeps equal records together, so this
    // takes each run whole.
    auto same = [&](std::uint32_t x, std::uint32_t y) {
        if (files_[x].size != files_[y].size) return false;
        return byContent_ ? hashes_[x] == hashes_[y] : NameOf(files_[x]) == NameOf(files_[y]);
    };
    std::vector<TDupeGroup> groups;
    for (size_t i = 0; i < order.size();) {
        const File& first = files_[order[i]];
        size_t end = i + 1;
        while (end < order.size() && same(order[end], order[i])) ++end;
        if (end - i >= 2) {
            // The group takes the first member's name; by content the other members' names may
            // differ.
            TDupeGroup group{NameOf(first), first.size, {}};
            for (size_t k = i; k < end; ++k) {
                const File& f = files_[order[k]];
                // A file straight under "/" is in "/".
                std::string_view folder = PathOf(f).substr(0, f.nameStart == 0 ? 0 : std::max<std::uint32_t>(1, f.nameStart - 1));
                group.members.push_back({f.catalogue, folder, NameOf(f)});
            }
            groups.push_back(std::move(group));
        }
        i = end;
    }
    return groups;
}

} // namespace vantaro
