#include "app/weblaunchhost.h"

#include "common/msgbox.h"
#include "common/qtext.h"
#include "databook/weblauncher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

void InstallWebLauncher(QWidget* mainWindow) {
    vantaro::WebLauncher();
    QPointer<QWidget> owner(mainWindow);
    // Launch threads report from their own thread: the box is shown by the event loop.
    vantaro::SetLaunchMessageHandler([owner](const std::string& text, const std::string& caption, int type) {
        QObject* context = owner ? static_cast<QObject*>(owner.data()) : QCoreApplication::instance();
        if (!context) return;
        QMetaObject::invokeMethod(
            context, [t = toQ(text), c = toQ(caption), type] { MsgBox(t, c, type); }, Qt::QueuedConnection);
    });
}
