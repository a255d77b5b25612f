#pragma once
// The tools' entries of the main window's Start menu.
class QMenu;
class QWidget;

namespace smalltools {
// Adds the first eight tools as entries bound to the panel's actions; like the original
// menu's, they stay hidden.
void AddHiddenToolEntries(QMenu* menu, QWidget* owner);
// Shows a new tools panel modally; it is released when it closes.
void ShowToolsPanel(QWidget* owner);
} // namespace smalltools
