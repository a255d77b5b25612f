#pragma once
// The About box: product name and version, the maker's web and mail addresses.
#include <QDialog>

class QLabel;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Comments = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* Label1 = nullptr; // web address
    QLabel* Label2 = nullptr; // mail address

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
