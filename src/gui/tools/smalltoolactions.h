#pragma once
// What the tools panel's buttons do; the hidden Start menu entries of the main window call
// the same functions. Outside libraries are bound by name for each press and unloaded after;
// a missing library or export does nothing, silently.
class QWidget;

namespace smalltools {

// Export names of libsystweak1 that take only the owner window.
inline constexpr const char* kShowWinup = "ShowWinup";
inline constexpr const char* kShowIeYou = "ShowIeYou";
inline constexpr const char* kShowIeKuoZhan = "ShowIeKuoZhan";

// Where the folder to empty comes from.
enum class TFolderSource { Picked, Favorites, Recent };

void ShowSystweakDialog(QWidget* owner, const char* exportName);
// Confirms, finds the folder, then hands it to ShowDelDirOrFile with mode (1: with its
// subfolders, 0: its files only).
void ClearFolder(QWidget* owner, TFolderSource source, int mode);
// The menu delay (1 ms) and the boot menu time-out (3000 s, which has no counterpart here).
void SetBootAndMenuDelay();
// Four shortcuts through liblinkmake1, and their removal through the recorded paths.
void MakeShortcuts();
void RemoveShortcuts();
// The Run value "vantaro_pellory" (mirrored as an autostart entry), written or removed.
void StartWithSystem(bool on);

} // namespace smalltools
