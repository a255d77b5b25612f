#include "catalogue/filegroups.h"

#include <cstring>

namespace vantaro {

std::string_view TCatalogueFileGroups::Keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > kBlockSize) {
        large_.push_back(std::make_unique<char[]>(text.size()));
        std::memcpy(large_.back().get(), text.data(), text.size());
        return {large_.back().get(), text.size()};
    }
    if (blockUsed_ + text.size() > kBlockSize) {
        blocks_.push_back(std::make_unique<char[]>(kBlockSize));
        blockUsed_ = 0;
    }
    char* at = blocks_.back().get() + blockUsed_;
    std::memcpy(at, text.data(), text.size());
    blockUsed_ += text.size();
    return {at, text.size()};
}

TCatalogueFileGroups TCatalogueFileGroups::Read(const TCatalogueStore& store, const std::function<bool()>& progress) {
    TCatalogueFileGroups out;
    std::vector<int32_t> folders; // parallel to the rows read, in table order
    std::vector<File> rows;
    size_t seen = 0;
    store.Scan([&](const CatalogueRow& row) {
        if (row.IsFile()) {
            folders.push_back(row.PAssocInd);
            rows.push_back({out.Keep(row.WholePath), out.Keep(row.FileSizeShow)});
        }
        return !(progress && ++seen % 4096 == 0 && !progress());
    });
    // Counting sort by folder keeps table order inside each group.
    for (int32_t f : folders) ++out.groups_[f].end;
    uint32_t next = 0;
    for (auto& [folder, range] : out.groups_) {
        range.begin = next;
        next += range.end;
        range.end = range.begin;
    }
    out.files_.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) out.files_[out.groups_[folders[i]].end++] = rows[i];
    return out;
}

size_t TCatalogueFileGroups::CountOf(int32_t folder) const {
    auto it = groups_.find(folder);
    return it == groups_.end() ? 0 : it->second.end - it->second.begin;
}

void TCatalogueFileGroups::ForEach(int32_t folder, const std::function<void(const File&)>& visit) const {
    auto it = groups_.find(folder);
    if (it == groups_.end()) return;
    for (uint32_t i = it->second.begin; i < it->second.end; ++i) visit(files_[i]);
}

} // namespace vantaro
