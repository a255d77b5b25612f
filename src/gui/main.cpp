// cdvault: one running copy per user; a later start hands its paths to the running copy.
#include "gui/app/cdmain.h"
#include "gui/app/handoff.h"
#include "gui/app/singleinstance.h"
#include "core/common/paths.h"
#include "gui/common/qtext.h"
#include "gui/common/uihelpers.h"

#include <QApplication>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("cdvault"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.2.3"));
    QApplication::setDesktopFileName(QStringLiteral("cdvault"));
    // Qt's own buttons and dialogs in the program's language (English when Qt's are missing).
    LoadQtTranslations();

    // Qt has taken its own options out of argv; everything left is a path, kept as its bytes
    // (QApplication::arguments() would decode them and lose what is not UTF-8). The running copy
    // may have another working folder, so relative paths are made whole here.
    const QByteArray workingFolder = QByteArray::fromStdString(vantaro::CurrentFolder()); // Qt's would be decoded
    QList<QByteArray> paths;
    for (int i = 1; i < argc; ++i) {
        QByteArray path(argv[i]);
        if (!path.isEmpty() && !path.startsWith('/')) path = workingFolder + '/' + path;
        paths << path;
    }

    TSingleInstance instance;
    switch (instance.Start(paths)) {
    case TSingleInstance::Role::Primary:
        break;
    case TSingleInstance::Role::HandedOff:
        return 0;
    case TSingleInstance::Role::NoAnswer:
        std::fprintf(stderr, "cdvault: the running copy did not answer; nothing was handed over\n");
        return 0;
    case TSingleInstance::Role::Unanswered:
        std::fprintf(stderr, "cdvault: the running copy did not confirm the files handed to it\n");
        return 0;
    }

    // Hidden in the tray, the program must outlive its last closed dialog; the main window ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    TfrmCdMain mainForm;
    QObject::connect(&instance, &TSingleInstance::textReceived, &mainForm, &TfrmCdMain::HandOffText);
    mainForm.show();
    QStringList shown;
    for (const QByteArray& p : paths) shown << PathFromBytes(p);
    mainForm.OpenCommandLine(shown);
    instance.SetReady();
    return app.exec();
}
