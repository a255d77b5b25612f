#pragma once
// Compares the files of two catalogues by their paths below their roots.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantaro {

// A file of a catalogue: its path below the folder its root was imported from, and its size.
struct TRelativeFile {
    std::string path;
    std::int64_t size = -1;
    bool operator<(const TRelativeFile& o) const { return path != o.path ? path < o.path : size < o.size; }
    bool operator==(const TRelativeFile&) const = default;
};

// The files of a catalogue with their paths below their roots, in no particular order. The folder
// a root stands for is the one holding that root's first row; a row outside it keeps its whole
// path. False with the reason in `error` when the catalogue cannot be read.
bool ReadRelativeFiles(const std::string& cataloguePath, const std::atomic<bool>& stop,
                       std::vector<TRelativeFile>& files, std::string& error);

struct TDiffLine {
    char kind = '-';          // '-' only in A, '+' only in B, '~' in both with another size
    std::string path;
    std::int64_t sizeA = -1;  // -1 where the side does not hold the file
    std::int64_t sizeB = -1;
};

// The differences, ordered by path. A path held several times on a side (a catalogue of several
// discs) pairs equal sizes first, then the rest in size order.
std::vector<TDiffLine> DiffRelativeFiles(std::vector<TRelativeFile> a, std::vector<TRelativeFile> b);

} // namespace vantaro
