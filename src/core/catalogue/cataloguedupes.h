#pragma once
// Groups of files with the same name and size, across and within catalogues.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantaro {

struct TDupeMember {
    std::size_t catalogue = 0; // which AddCatalogue call read it, counted from 0
    std::string_view folder;   // the folder holding the file; valid while the finder lives
};

struct TDupeGroup {
    std::string_view name;
    std::int64_t size = 0;
    std::vector<TDupeMember> members; // in the order the catalogues were added, then row order
};

class TDupeFinder {
public:
    explicit TDupeFinder(std::int64_t minSize = 0) : minSize_(minSize) {}

    // Reads the file rows of one more catalogue; one already read (the same file) adds nothing. False with the reason in `error` when it cannot
    // be read; what it had read so far is dropped, the catalogues added before stay (the call still
    // counts, so member catalogue numbers follow the calls).
    bool AddCatalogue(const std::string& path, const std::atomic<bool>& stop, std::string& error,
                      const std::function<void(std::int64_t rowsDone)>& progress = {});

    // Counts a catalogue that is not read at all.
    void SkipCatalogue() { ++catalogues_; }

    // Groups of two or more files, largest first; equal sizes by name.
    std::vector<TDupeGroup> Groups() const;

private:
    struct File {
        std::int64_t size;
        std::uint64_t offset;     // of the whole path in text_
        std::uint32_t length;     // of the whole path
        std::uint32_t nameStart;  // offset of the name within the path
        std::uint32_t catalogue;
    };
    std::string_view PathOf(const File& f) const { return std::string_view(text_).substr(f.offset, f.length); }
    std::string_view NameOf(const File& f) const { return PathOf(f).substr(f.nameStart); }

    std::int64_t minSize_;
    std::uint32_t catalogues_ = 0;
    std::string text_;
    std::vector<File> files_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> read_; // device and inode of each file read
};

} // namespace vantaro
