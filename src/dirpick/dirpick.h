#pragma once
// libdirpick: folder choice for any program that loads it by name. Paths are bytes; the
// returned text belongs to the library and stays valid until the next call of the same
// export or until the library is unloaded.
#include <cstdint>

#define DIRPICK_EXPORT extern "C" __attribute__((visibility("default")))

// mode -1: the dialog this system uses (the folder browser); 98: the folder manager;
// above 98: the folder browser; anything else: no dialog. root is a special folder number
// whose folder the browser starts from. owner is the owning window's id (WId), or null.
// Empty text when the user cancels or no dialog is shown.
DIRPICK_EXPORT const char* GetQuorinShellBrowse(const char* startFolder, void* owner, std::int32_t mode,
                                                std::int32_t root, std::int32_t options);
// The special folder's path, with a '/' added when withSlash and it does not end in one.
// Empty for a number that names no folder here.
DIRPICK_EXPORT const char* MySHDPath3(std::int32_t number, bool withSlash);
