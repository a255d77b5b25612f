#pragma once
// The web, export and report commands of a personal data panel's menus: opening addresses,
// the browser choice, the favourites and workbook exports and the text reports.
#include <QObject>
#include <QString>

#include <functional>

class QWidget;
class TDataPanel;

class TDataCommands : public QObject {
    Q_OBJECT
public:
    // Connects the panel's menu items; owned by the panel.
    explicit TDataCommands(TDataPanel* panel);

    // What the commands ask for a file name: kind 0 a browser program, 1 a workbook to save,
    // 2 a Word file, 3 a bookmarks file to save. An empty answer cancels. Tests put their own in place; null restores the
    // file dialog.
    using FileChooser = std::function<QString(QWidget* parent, int kind)>;
    static void SetFileChooser(FileChooser chooser);

    void N18Popup();
    void SetIeFirstWebClick();
    void MSIE1Click();
    void SetYourBrowserClick();
    void BrowseInOneBrowserClick();
    void BrowseInManyBrowsersClick();
    void browsealldataClick();
    void cdkeysingleproduceClick();
    void export2favClick();
    void export2bookmarksClick();
    void gerenInfo2excelClick();
    void gerenInfo2wordClick();

private:
    QString SelectedAddress() const; // the first selected row's address, empty when none
    void Browse(bool newWindow);
    void Report(const QString& name, const std::string& text);
    // The path an export writes, made from the chosen one; empty when it differs from what the
    // file dialog confirmed, exists, and the user would not replace it.
    QString ConfirmedTarget(const QString& chosen, const std::string& path);

    TDataPanel* panel_;
};

// The file dialog that chooses a browser: it lists folders and executable files only.
QString ChooseBrowserProgram(QWidget* parent);
