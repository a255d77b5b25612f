/*
 * Keeps the run's one history in a file-local pointer and wraps its recording and listing calls,
 * so that each call does nothing while no history is registered. When recording reports a failed
 * write, an error box shows the history's last error.
 */
#include "gui/common/historyaccess.h"

#include "core/common/history.h"
#include "gui/common/msgbox.h"
#include "gui/common/qtext.h"

#include <QComboBox>

namespace {

vantaro::THistory* g_history = nullptr;

// Shows a box only when the write failed, using type 2 (error, OK only).
void Report(bool written) {
    if (!written && g_history) MsgBox(toQ(g_history->LastError()), QStringLiteral("*_*"), 2);
}

void FillCombo(QComboBox* combo, const std::vector<std::string>& texts) {
    if (!combo) return;
    // The combo box is emptied first, so repeated fills do not duplicate entries.
    combo->clear();
    for (const std::string& t : texts) combo->addItem(toQ(t));
}

} // namespace

vantaro::THistory* History() { return g_history; }
void SetHistory(vantaro::THistory* history) { g_history = history; }

void RememberCatalogueFile(const QString& path) {
    if (g_history) Report(g_history->AddCatalogueFile(fromQ(path)));
}

void RememberDataFile(const QString& path) {
    if (g_history) Report(g_history->AddDataFile(fromQ(path)));
}

void RememberCatalogueSearchText(const QString& text) {
    if (g_history) Report(g_history->AddCatalogueSearchText(fromQ(text)));
}

void RememberDataSearchText(const QString& text) {
    if (g_history) Report(g_history->AddDataSearchText(fromQ(text)));
}

void FillCatalogueSearchCombo(QComboBox* combo) {
    if (g_history) FillCombo(combo, g_history->CatalogueSearchTexts());
    else if (combo) combo->clear();
}

void FillDataSearchCombo(QComboBox* combo) {
    if (g_history) FillCombo(combo, g_history->DataSearchTexts());
    else if (combo) combo->clear();
}

void ShowHistoryError() {
    if (g_history && !g_history->LastError().empty()) Report(false);
}
