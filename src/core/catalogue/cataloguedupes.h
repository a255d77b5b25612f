#pragma once
// Groups of files with the same name and size, across and within catalogues; or, by content, with
// the same checksum and size (catalogues imported with checksums).
#include <array>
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
    std::string_view name;     // the file's own name (by content, names may differ)
};

struct TDupeGroup {
    std::string_view name;
    std::int64_t size = 0;
    std::vector<TDupeMember> members; // in the order the catalogues were added, then row order
};

// What a catalogue read by content lacked.
struct TDupeNote {
    std::size_t catalogue = 0; // counted from 0 as the AddCatalogue calls
    std::string file;          // the catalogue's file
    std::string problem;       // side tables that could not be read; empty: no checksums at all
};
// The note as a message. `hint` stands after "没有校验和" and tells how a catalogue gets them,
// in the words of the command line or of the window.
std::string DupeNoteText(const TDupeNote& note, std::string_view hint);

class TDupeFinder {
public:
    explicit TDupeFinder(std::int64_t minSize = 0, bool byContent = false)
        : minSize_(minSize), byContent_(byContent) {}

    // Reads the file rows of one more catalogue; one already read (the same file) adds nothing. False with the reason in `error` when it cannot
    // be read; what it had read so far is dropped, the catalogues added before stay (the call still
    // counts, so member catalogue numbers follow the calls).
    bool AddCatalogue(const std::string& path, const std::atomic<bool>& stop, std::string& error,
                      const std::function<void(std::int64_t rowsDone)>& progress = {});

    // Counts a catalogue that is not read at all.
    void SkipCatalogue() { ++catalogues_; }

    // Groups of two or more files, largest first; equal sizes by name (by content: by checksum).
    std::vector<TDupeGroup> Groups() const;

    // By content: what each catalogue read lacked, in the order of the calls.
    const std::vector<TDupeNote>& Notes() const { return notes_; }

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

    bool ReadContent(const std::string& path, std::uint32_t catalogue, const std::atomic<bool>& stop,
                     std::string& error);

    std::int64_t minSize_;
    bool byContent_;
    std::vector<std::array<unsigned char, 16>> hashes_; // by content: one per file
    std::vector<TDupeNote> notes_;
    std::uint32_t catalogues_ = 0;
    std::string text_;
    std::vector<File> files_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> read_; // device and inode of each file read
};

} // namespace vantaro
