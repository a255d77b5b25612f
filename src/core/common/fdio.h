#pragma once
// Whole reads and writes through an open descriptor, across interrupted calls.
#include <cstddef>
#include <string>
#include <string_view>

namespace vantaro {

// Appends what the descriptor gives, up to its end, to `out`; stops early once `out` holds more
// than `limit` bytes. False, errno telling why, when a read fails (what came before stays in `out`).
bool ReadToEnd(int fd, std::string& out, std::size_t limit = std::string::npos);

// Writes all of `bytes`; false, errno telling why, when a write fails (ENOSPC when it wrote nothing).
bool WriteAll(int fd, std::string_view bytes);

} // namespace vantaro
