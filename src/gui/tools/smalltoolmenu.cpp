/*
 * Builds the hidden Start menu entries that reach the tools' actions, and shows the tools panel as
 * a modal dialog. Each entry's action holds a guarded pointer to the owner window, so a press
 * after that window is destroyed passes null as the owner.
 */
#include "gui/tools/smalltoolmenu.h"

#include "gui/tools/everysmalltool.h"
#include "gui/tools/smalltoolactions.h"

#include <QMenu>
#include <QPointer>

#include <functional>

namespace smalltools {

void AddHiddenToolEntries(QMenu* menu, QWidget* owner) {
    QPointer<QWidget> guard(owner);
    // An empty caption makes a separator instead of an action. Every entry gets an object name so
    // it can be looked up by name. An empty act leaves it unconnected, and connecting with the
    // menu as context ends the connection when the menu goes.
    auto add = [&](const char* name, const QString& caption, std::function<void()> act) {
        QAction* a = caption.isEmpty() ? menu->addSeparator() : menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setVisible(false);
        if (act) QObject::connect(a, &QAction::triggered, menu, act);
    };
    add("mnuwinup", QStringLiteral("整理WINUP项"), [guard] { ShowSystweakDialog(guard, kShowWinup); });
    add("mnuieyou", QStringLiteral("IE右键整理"), [guard] { ShowSystweakDialog(guard, kShowIeYou); });
    add("mnuiekuo", QStringLiteral("IE扩展栏整理"), [guard] { ShowSystweakDialog(guard, kShowIeKuoZhan); });
    // Separators have neither a caption nor an action.
    add("N3", {}, {});
    add("mnuclearwithsubdir", QStringLiteral("清空目录包括子目录"),
        [guard] { ClearFolder(guard, TFolderSource::Picked, 1); });
    add("mnuclearfile", QStringLiteral("清空文件"), [guard] { ClearFolder(guard, TFolderSource::Picked, 0); });
    add("clearfav", QStringLiteral("清空收藏夹"), [guard] { ClearFolder(guard, TFolderSource::Favorites, 1); });
    add("cleartemporary", QStringLiteral("清空临时文件"), [guard] { ClearFolder(guard, TFolderSource::Recent, 0); });
    add("N4", {}, {});
    add("mnubootini", QStringLiteral("设置BOOTINI和菜单速度"), [] { SetBootAndMenuDelay(); });
    add("N7", {}, {});
}

// The panel is a stack object: it exists only for the modal exec and is destroyed as soon as that
// returns.
void ShowToolsPanel(QWidget* owner) {
    TfrmEverySmallTool panel(owner);
    panel.exec();
}

} // namespace smalltools
