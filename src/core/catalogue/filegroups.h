#pragma once
// The file rows of a catalogue read in one pass and grouped by the index of their folder, so
// that the files of any folder can be listed later without another read of the table. Inside a
// group the rows keep table order. The texts live in a few large blocks, not one string each.
#include "core/catalogue/cataloguestore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantaro {

class TCatalogueFileGroups {
public:
    struct File {
        std::string_view WholePath;
        std::string_view FileSizeShow;
    };

    // Reads every file row of the store. progress is called every few thousand rows; a false
    // answer ends the read early (what was read so far is kept). CatalogueError when the table
    // cannot be read.
    static TCatalogueFileGroups Read(const TCatalogueStore& store, const std::function<bool()>& progress = {});
    // The same for the catalogue file at `path`, read the way the batch search reads it: straight
    // from its pages when they are sound, else through SQLite; the rows and their order are the
    // same. CatalogueError when it cannot be read.
    static TCatalogueFileGroups ReadFile(const std::string& path, const std::function<bool()>& progress = {});

    size_t CountOf(int32_t folder) const;
    // The files whose PAssocInd is folder, in table order.
    void ForEach(int32_t folder, const std::function<void(const File&)>& visit) const;
    size_t FileCount() const { return files_.size(); }

private:
    std::string_view Keep(std::string_view text);
    class TBuilder;

    static constexpr size_t kBlockSize = 4u << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::unique_ptr<char[]>> large_; // texts longer than a block
    size_t blockUsed_ = kBlockSize;
    std::vector<File> files_; // grouped by folder
    struct Range {
        uint32_t begin = 0, end = 0;
    };
    std::unordered_map<int32_t, Range> groups_;
};

} // namespace vantaro
