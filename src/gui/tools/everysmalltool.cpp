/*
 * Tools dialog: a fixed-size window with two tabbed pages of buttons, each click handed straight
 * to a function in smalltools. AddButton creates a named button on a page and appends it to the
 * page's vertical layout, so buttons stack in the order added; a stretch after the last keeps them
 * at the top. The dialog holds only its widgets; every tool's work, confirmations included,
 * happens in the function it calls.
 */
#include "gui/tools/everysmalltool.h"

#include "gui/common/formstyle.h"
#include "gui/tools/smalltoolactions.h"

#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using smalltools::TFolderSource;

// The flags give a title bar with system menu, minimise and close but no maximise; the fixed-size
// hint and setFixedSize keep the window from being resized.
TfrmEverySmallTool::TfrmEverySmallTool(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmEverySmallTool"));
    setWindowTitle(QStringLiteral("每个软件都配备这些小玩意呵呵"));
    setFixedSize(688, 453);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl1);
    // The pages are made without a parent; addTab reparents them to the tab widget.
    auto* page1 = new QWidget;
    auto* page2 = new QWidget;
    page1->setLayout(new QVBoxLayout);
    page2->setLayout(new QVBoxLayout);
    PageControl1->addTab(page1, QStringLiteral("1"));
    PageControl1->addTab(page2, QStringLiteral("2"));

    sbmnuwinup = AddButton(page1, "sbmnuwinup", QStringLiteral("整理WINUP项"));
    sbieyou = AddButton(page1, "sbieyou", QStringLiteral("IE右键整理"));
    sbiekuo = AddButton(page1, "sbiekuo", QStringLiteral("IE扩展栏整理"));
    sbclearsubdir = AddButton(page1, "sbclearsubdir", QStringLiteral("清空目录包括子目录"));
    sbclearfiles = AddButton(page1, "sbclearfiles", QStringLiteral("清空文件"));
    sbclearfav = AddButton(page1, "sbclearfav", QStringLiteral("清空收藏夹"));
    sbtmpfiles = AddButton(page1, "sbtmpfiles", QStringLiteral("清空临时文件"));
    sbsetini = AddButton(page1, "sbsetini", QStringLiteral("设置BOOTINI和菜单速度"));
    sb3kuaijie = AddButton(page1, "sb3kuaijie", QStringLiteral("设置本软件的三个常见位置的快捷方式"));
    sbdel3kuaijie = AddButton(page1, "sbdel3kuaijie", QStringLiteral("删除本软件的三个常见位置的快捷方式"));
    thiswinuprun = AddButton(page2, "thiswinuprun", QStringLiteral("本软件随WINDOWS一起启动"));
    thiswinuprun_no = AddButton(page2, "thiswinuprun_no", QStringLiteral("本软件不随WINDOWS一起启动"));
    for (QWidget* page : {page1, page2}) static_cast<QVBoxLayout*>(page->layout())->addStretch();
    // Index 1 opens the dialog on page "2".
    PageControl1->setCurrentIndex(1);

    // Connects a button's click to a functor run in this dialog's context.
    auto on = [this](QToolButton* b, auto act) { connect(b, &QToolButton::clicked, this, act); };
    on(sbmnuwinup, [this] { smalltools::ShowSystweakDialog(this, smalltools::kShowWinup); });
    on(sbieyou, [this] { smalltools::ShowSystweakDialog(this, smalltools::kShowIeYou); });
    on(sbiekuo, [this] { smalltools::ShowSystweakDialog(this, smalltools::kShowIeKuoZhan); });
    // Mode 1 clears the folder with its subfolders and mode 0 only its files, matching the
    // question ClearFolder asks for each.
    on(sbclearsubdir, [this] { smalltools::ClearFolder(this, TFolderSource::Picked, 1); });
    on(sbclearfiles, [this] { smalltools::ClearFolder(this, TFolderSource::Picked, 0); });
    on(sbclearfav, [this] { smalltools::ClearFolder(this, TFolderSource::Favorites, 1); });
    on(sbtmpfiles, [this] { smalltools::ClearFolder(this, TFolderSource::Recent, 0); });
    on(sbsetini, [] { smalltools::SetBootAndMenuDelay(); });
    on(sb3kuaijie, [] { smalltools::MakeShortcuts(); });
    on(sbdel3kuaijie, [] { smalltools::RemoveShortcuts(); });
    on(thiswinuprun, [] { smalltools::StartWithSystem(true); });
    on(thiswinuprun_no, [] { smalltools::StartWithSystem(false); });
    // StyleForm runs before the loop below, so the loop's auto-raise setting is the one that
    // stays.
    StyleForm(this);
    // Flat buttons read as labels until hovered: these keep the desktop's button look.
    for (QToolButton* b : findChildren<QToolButton*>()) b->setAutoRaise(false);
}

// The page must already have a layout.
QToolButton* TfrmEverySmallTool::AddButton(QWidget* page, const char* name, const QString& caption) {
    auto* b = new QToolButton(page);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    page->layout()->addWidget(b);
    return b;
}
