#pragma once
// Small file operations of the system helpers. "Read-only" here is a file without the
// owner's write permission.
#include <string>
#include <utility>

namespace vantaro {

// true when nothing is there or it lies on a CD-ROM or an unknown drive (left alone);
// a read-only file gets the owner's write permission back and gives true; a writable
// file is left alone and gives false.
bool MakeWritable(const std::string& path);

// Leaves an empty, writable file at path (an existing file is emptied). false, with the
// reason in *error, when it cannot be written.
bool CreateEmptyFile(const std::string& path, std::string* error = nullptr);

// Deletes the file (never a folder) if one is there.
void DeleteFileIfExists(const std::string& path);
// Removes the folder if it is there and empty.
void RemoveDirIfExists(const std::string& path);

// {smaller, larger}.
template <typename T>
std::pair<T, T> OrderPair(T a, T b) {
    return b < a ? std::pair<T, T>{b, a} : std::pair<T, T>{a, b};
}

} // namespace vantaro
