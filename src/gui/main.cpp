// cdvault: one running copy per user; a later start hands its paths to the running copy.
#include "app/cdmain.h"
#include "app/handoff.h"
#include "app/singleinstance.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("cdvault"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.2.3"));
    QApplication::setDesktopFileName(QStringLiteral("cdvault"));

    // Qt has taken its own options out; everything left is a path. The running copy may have
    // another working folder, so relative paths are made whole here.
    QStringList paths;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i)
        paths << (args.at(i).isEmpty() ? QString() : QFileInfo(args.at(i)).absoluteFilePath());

    TSingleInstance instance;
    switch (instance.Start(BuildHandOffText(paths))) {
    case TSingleInstance::Role::Primary:
        break;
    case TSingleInstance::Role::HandedOff:
        return 0;
    case TSingleInstance::Role::NoAnswer:
        std::fprintf(stderr, "cdvault: the running copy did not answer; nothing was handed over\n");
        return 0;
    case TSingleInstance::Role::TooLong:
        std::fprintf(stderr, "cdvault: too many paths to hand over to the running copy\n");
        return 2;
    }

    // Hidden in the tray, the program must outlive its last closed dialog; the main window ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    TfrmCdMain mainForm;
    QObject::connect(&instance, &TSingleInstance::textReceived, &mainForm, &TfrmCdMain::HandOffText);
    mainForm.show();
    mainForm.OpenCommandLine(paths);
    instance.SetReady();
    return app.exec();
}
