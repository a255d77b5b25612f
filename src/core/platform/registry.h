#pragma once
// The registry's stand-in: a small store in $XDG_CONFIG_HOME/vantaro/registry.ini, readable
// by the user alone. Key paths keep the registry's backslashes and, like the registry, match
// without regard to ASCII case. Values under the Run key are mirrored as XDG autostart
// entries in $XDG_CONFIG_HOME/autostart.
#include <string>
#include <string_view>

namespace vantaro {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

inline constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string RegistryStorePath();
// The autostart entry that mirrors a Run value; empty when the name gives no file name.
std::string AutostartEntryPath(std::string_view valueName);

// Writes a text value, creating the key when missing; false when the store (or, under the
// Run key, the autostart entry) cannot be written.
bool RegWriteText(RegRoot root, std::string_view keyPath, std::string_view valueName, std::string_view text);
// The text value, empty when the key or value is missing. Nothing is created.
std::string RegReadText(RegRoot root, std::string_view keyPath, std::string_view valueName);
// Deletes the value of an existing key; false when it was not there or the store cannot be
// written. Under the Run key the autostart entry this store wrote goes as well.
bool RegRemoveValue(RegRoot root, std::string_view keyPath, std::string_view valueName);

// "MenuShowDelay" under HKEY_CURRENT_USER "Control Panel\Desktop", in decimal.
bool SetMenuShowDelay(int milliseconds);
// There is no boot.ini on this system, so nothing is written; false says so.
bool SetBootTimeout(int seconds);

} // namespace vantaro
