#pragma once
// Where the well-known folders of the desktop are: the XDG base and user folders stand in
// for the numbered special folders of the shell.
#include <string>

namespace vantaro {

// Always 2001 here, so every version-dependent choice takes the modern branch.
int WindowsVersionCode();

std::string HomeDir();        // $HOME, else the password database
std::string XdgConfigHome();  // $XDG_CONFIG_HOME, else ~/.config
std::string XdgDataHome();    // $XDG_DATA_HOME, else ~/.local/share
std::string XdgCacheHome();   // $XDG_CACHE_HOME, else ~/.cache
// A user folder by its XDG name ("DESKTOP", "DOCUMENTS", "VIDEOS"...): the entry of
// $XDG_CONFIG_HOME/user-dirs.dirs when present, else ~/Desktop, ~/Documents, ~/Videos ...
std::string XdgUserDir(const std::string& name);

// The special folder by its shell number: 0 desktop; 2, 11, 48 applications menu;
// 5 documents; 6 ~/Favorites; 7 autostart; 8 recent documents; 14 videos; 26 config;
// 28 data; 32 cache; 37 our own config folder. Any other number has no folder here and
// gives an empty text, also when a trailing '/' is asked for. versionCode is accepted
// for the callers' sake; -1 means WindowsVersionCode(). Nothing is created.
std::string SpecialFolderPath(int number, bool withSlash, int versionCode = -1);
// The same folders; the '/' is added only when the path does not end in one.
std::string ShellFolderPath(int number, bool withSlash);

// The system folder: our own config folder (special folder 37), ending in '/'.
std::string SystemFolder();
// There is no Windows folder here: always empty.
std::string WindowsFolder();

// Special folders 6 and 8, created with their parents when missing. Empty when that
// fails; the reason then goes to *error.
std::string FavoritesFolder(std::string* error = nullptr);
std::string RecentFolder(std::string* error = nullptr);

} // namespace vantaro
