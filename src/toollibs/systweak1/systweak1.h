#pragma once
// libsystweak1: the tools panel's tweaks for this system. owner is the owning window's id
// (WId) or null. They need the calling program's QApplication; without one they do nothing.
#include <cstdint>

#define SYSTWEAK1_EXPORT extern "C" __attribute__((visibility("default")))

// The user's start-up programs (XDG autostart entries), to switch off and on or remove.
SYSTWEAK1_EXPORT std::int32_t ShowWinup(void* owner);
// Internet Explorer's context menu and extension bar: this system has neither; the
// dialogs say so.
SYSTWEAK1_EXPORT std::int32_t ShowIeYou(void* owner);
SYSTWEAK1_EXPORT std::int32_t ShowIeKuoZhan(void* owner);
// Empties folder: mode 1 its contents with subfolders, mode 0 its files only. Refuses "/",
// the home folder and any folder holding it.
SYSTWEAK1_EXPORT std::int32_t ShowDelDirOrFile(void* owner, const char* folder, std::int32_t mode);
