#pragma once
// The one history of the run. The main window creates it during its initialisation and
// registers it here; everything else reaches it through History().
#include <QString>

class QComboBox;
namespace vantaro {
class THistory;
}

vantaro::THistory* History(); // nullptr before the main window has registered it
void SetHistory(vantaro::THistory* history);

// Record an opened or searched-for entry. When the history file cannot be written the user is
// told why; the entry is still remembered for this run.
void RememberCatalogueFile(const QString& path);
void RememberDataFile(const QString& path);
void RememberCatalogueSearchText(const QString& text);
void RememberDataSearchText(const QString& text);

// Clear the combo box's items and offer the remembered search texts, in their order.
void FillCatalogueSearchCombo(QComboBox* combo);
void FillDataSearchCombo(QComboBox* combo);

// Shows the history's last error, if any (for the start-up, after the history is created).
void ShowHistoryError();
