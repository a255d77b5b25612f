#pragma once
// The tools panel: small system tweaks, shortcuts to the program and its start with the
// desktop session. Modal, made anew for each use; it keeps no state of its own.
#include <QDialog>

class QTabWidget;
class QToolButton;

class TfrmEverySmallTool : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEverySmallTool(QWidget* parent = nullptr);

    QTabWidget* PageControl1;
    // Page "1"
    QToolButton* sbmnuwinup;
    QToolButton* sbieyou;
    QToolButton* sbiekuo;
    QToolButton* sbclearsubdir;
    QToolButton* sbclearfiles;
    QToolButton* sbclearfav;
    QToolButton* sbtmpfiles;
    QToolButton* sbsetini;
    QToolButton* sb3kuaijie;
    QToolButton* sbdel3kuaijie;
    // Page "2"
    QToolButton* thiswinuprun;
    QToolButton* thiswinuprun_no;

private:
    QToolButton* AddButton(QWidget* page, const char* name, const QString& caption);
};
