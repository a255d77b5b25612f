#include "gui/app/weblaunchhost.h"

#include "gui/common/msgbox.h"
#include "gui/common/qtext.h"
#include "core/databook/weblauncher.h"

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
