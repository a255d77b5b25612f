#pragma once
// Pieces of XDG desktop entries (.desktop files) and the whole-file write they are made with.
#include <string>
#include <string_view>

namespace vantaro {

// A desktop entry string value: the backslash and line breaks escaped.
std::string DesktopString(std::string_view text);
// A program path as the one quoted argument of an Exec line.
std::string ExecArgument(std::string_view program);
// Replaces the file at path with bytes at once (temporary file in the same folder, then a
// rename, so a link of that name is replaced, never followed); the folder is made when
// missing. false when anything fails; the old file then stays.
bool ReplaceFileWhole(const std::string& path, const std::string& bytes, unsigned mode);

} // namespace vantaro
