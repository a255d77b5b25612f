#pragma once
// Path and name helpers. The separator is '/'. Paths keep their case: lower-case a text
// (LowerAscii, LowerTrim) only where it is shown or compared as a text, never where it is
// used to reach a file.
#include <string>
#include <string_view>

namespace vantaro {

// Text after the last '/'; empty for an empty path, a path without '/' or one ending in '/'.
// "/x/abc.dll" gives "abc.dll"; "/abc.dll" gives "abc.dll" (the root plays the drive's part).
std::string NameAfterLastBackslash(std::string_view path);

// path + ext unless the name after the last '/' already holds a dot (a final dot counts).
// ext is given with its dot (".qdf"). An empty path stays empty.
std::string AddDefaultExtension(std::string_view path, std::string_view ext);

// What follows the last '/', the whole text when there is none ("/a/b" gives "b", "/a/"
// gives "", "b" gives "b"): a view into path.
std::string_view NamePart(std::string_view path);

// One trailing '/' removed, then NamePart ("/a/b/" gives "b", "/" gives "").
std::string LastPathPart(std::string_view path);

// path with a '/' at its end (an empty path gives "/").
std::string AddTrailingBackslash(std::string_view path);

// The folder that holds path: what comes before its last '/' ("/a/b" gives "/a", "/a/b/"
// gives "/a/b"); "/x" gives "/", and a bare name ("x", "") lies in the current folder, ".".
// With NamePart it takes a path apart: JoinPath(FolderOf(p), NamePart(p)) names p again.
std::string FolderOf(std::string_view path);

// folder and name with exactly one '/' between them ("/" + "x" gives "/x"); an empty folder
// gives the name alone, an empty name the folder alone.
std::string JoinPath(std::string_view folder, std::string_view name);

// A path named in a message: “path”, its bytes unchanged.
std::string QuotedPath(std::string_view path);

// The absolute form of path, worked out on its text alone (no link is resolved): a relative
// path is taken from the current folder, "." parts go, ".." takes the part before it away
// (never above "/"), no "//" and no trailing '/' remain.
std::string CleanAbsolutePath(std::string_view path);

// Removes * / : < > ? \ and |; everything else (the double quote too) stays.
std::string RemoveFileNameChars(std::string_view text);

// ASCII lower-case, then trimmed of code points <= 32.
std::string LowerTrim(std::string_view text);

// LowerTrim(RemoveFileNameChars(text)).
std::string SafeLowerName(std::string_view text);

// One trailing '/' removed; 0 when no such folder exists, else the number of '/' plus one
// ("/" gives 1, "/a" gives 2, "/a/b" gives 3).
int FolderLevelCount(std::string_view path);

// The folder `levels` (at least 1) above an existing folder: "/a/b/c" gives "/a/b" for 1,
// "/a" for 2, "/" for 3 and "" for 4. Empty when the folder does not exist.
std::string AncestorFolder(std::string_view path, int levels);

// No "//" runs and no trailing '/' (except the root "/"). Nothing else is resolved.
std::string NormalizePath(std::string_view path);
// Two paths name the same file when they are equal after NormalizePath (case counts).
bool SamePath(std::string_view a, std::string_view b);
// Byte order with '/' below every other byte, so a folder comes right before what lies in it
// ("/a/b" before "/a-b", "/a" before "/a/b").
bool PathBefore(std::string_view a, std::string_view b);

// A file name made from data: the bytes it stands for (Utf8TextToBytes), '/' and control
// characters removed, blanks trimmed.
// Empty when nothing usable is left ("", "." and ".." are refused).
std::string SafeNameFromData(std::string_view name);
// folder + '/' + SafeNameFromData(name); empty when the name is unusable, so the result
// always lies directly inside folder.
std::string PathInFolder(std::string_view folder, std::string_view name);

bool FileExists(const std::string& path);   // exists and is not a folder
bool FolderExists(const std::string& path); // exists and is a folder
bool RegularFileExists(const std::string& path); // exists and is a regular file (after links)
// Creates the folder and its missing parents (new folders are user-only).
bool MakeFolders(const std::string& path, std::string* error = nullptr);

// The program's folder: $VANTARO_HOME if set, else $XDG_DATA_HOME/vantaro
// (~/.local/share/vantaro), created on first use. Empty when it cannot be created; the
// reason then goes to *error.
std::string ProgramFolder();
std::string ProgramFolder(bool withSlash, std::string* error = nullptr);

// The current folder as its bytes; empty when it cannot be read (errno then says why).
std::string CurrentFolder();

// Full path of the running executable (/proc/self/exe), empty if unknown.
std::string ProgramPath();
// The executable's file name.
std::string ProgramBaseName();
// "Vantaro v1.0.2.3".
std::string ApplicationTitle();

// Writes an Internet shortcut "[InternetShortcut]" CR LF "URL=" url CR LF (GB18030 on disk)
// to the file `name` directly inside `folder`, creating it or emptying it. The name is made
// safe with SafeNameFromData; an existing symbolic link of that name is not followed.
// Line breaks in url are dropped so the file keeps its two lines.
bool WriteInternetShortcut(std::string_view folder, std::string_view name, std::string_view url,
                           std::string* error = nullptr);

} // namespace vantaro
