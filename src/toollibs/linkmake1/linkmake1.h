#pragma once
// liblinkmake1: shortcuts to the program that calls it, as XDG desktop entries.
#include <cstdint>
#include <string>

#define LINKMAKE1_EXPORT extern "C" __attribute__((visibility("default")))

// Makes "<title>.desktop" starting the calling program in the folder of location: 0 the
// desktop, 11 and 48 the applications menu, 2 a folder named by submenu inside the
// applications menu (folders made when missing). Its path goes to the registry store under
// HKEY_LOCAL_MACHINE "SOFTWARE\QUORIN_SELF_SOFTWARE", value valueName. 1 when made, else 0.
LINKMAKE1_EXPORT std::int32_t CreateSelfAppExeShellLinkDllOut(const char* valueName, const char* title,
                                                              const char* submenu, std::int32_t location,
                                                              std::int32_t showNormal, std::int32_t reserved);

namespace linkmake1 {
// The program's icon as installed in the icon theme.
inline constexpr const char* kIconName = "cdvault";
// The entry's text for a program and its title.
std::string ShortcutText(const std::string& program, const std::string& title);
} // namespace linkmake1
