#include "gui/app/navmenubuild.h"

#include "gui/catalogue/cataloguepanel.h"
#include "gui/common/qtext.h"
#include "gui/common/uihelpers.h"
#include "gui/databook/datapanel.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QToolTip>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QScreen>
#include <QStyle>

#include <algorithm>

size_t TNavMenuBuild::EagerLimit = 20000;

size_t TNavSource::TotalSize() const {
    size_t total = nodes.size();
    for (size_t i = 0; i < nodes.size(); ++i) total += ItemCount(static_cast<int>(i));
    return total;
}

namespace {

class TCascadeKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu && event->type() == QEvent::Show) {
            auto* parent = qobject_cast<QMenu*>(menu->parentWidget());
            auto* grand = parent ? qobject_cast<QMenu*>(parent->parentWidget()) : nullptr;
            const bool leftwards = grand && grand->isVisible() && parent->x() < grand->x();
            if (leftwards && parent->isVisible() && menu->x() > parent->x()) {
                const QScreen* screen = parent->screen();
                const int x = parent->x() - menu->width();
                if (!screen || x >= screen->availableGeometry().left()) menu->move(x, menu->y());
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Filler {
    std::shared_ptr<const TNavSource> source;
    TNavMenuBuild::ItemClick click;
    bool lazy = false;

    QMenu* NodeMenu(QMenu* parent, int node) const {
        const TNavSource::Node& n = source->nodes[static_cast<size_t>(node)];
        auto* menu = new QMenu(TNavMenuBuild::MenuText(n.text), parent);
        TNavMenuBuild::KeepCascadeDirection(menu);
        menu->setIcon(n.icon);
        menu->setToolTipsVisible(true);
        // No hint of its own: an empty tooltip keeps Qt from showing the caption again.
        menu->menuAction()->setToolTip(QString());
        if (!lazy) {
            FillNode(menu, node);
        } else {
            auto self = *this;
            auto filled = std::make_shared<bool>(false);
            QObject::connect(menu, &QMenu::aboutToShow, menu, [self, menu, node, filled] {
                if (*filled) return;
                *filled = true;
                self.FillNode(menu, node);
            });
        }
        return menu;
    }

    void FillNode(QMenu* menu, int node) const {
        const TNavSource::Node& n = source->nodes[static_cast<size_t>(node)];
        std::vector<std::function<void(QMenu*)>> entries;
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
            entries.push_back([this, child = *it](QMenu* into) { into->addMenu(NodeMenu(into, child)); });
        for (TNavItem& item : source->ItemsOf(node)) {
            entries.push_back([this, item = std::move(item)](QMenu* into) {
                QAction* a = into->addAction(TNavMenuBuild::Image(item.image), TNavMenuBuild::MenuText(item.caption));
                a->setToolTip(ShownText(item.hint));
                if (item.record && click) {
                    auto clicked = click;
                    QObject::connect(a, &QAction::triggered, a, [clicked, item] { clicked(item); });
                }
            });
        }
        TNavMenuBuild::AddPaged(menu, entries, 0, entries.size(), TNavMenuBuild::PageSize());
    }
};

} // namespace

void TNavMenuBuild::AddPaged(QMenu* menu, const std::vector<std::function<void(QMenu*)>>& entries, size_t first,
                             size_t count, int pageSize) {
    const size_t page = static_cast<size_t>(std::max(2, pageSize));
    if (count <= page) {
        for (size_t i = first; i < first + count; ++i) entries[i](menu);
        return;
    }
    // Pages of pages when one level of pages would itself be too long.
    size_t span = page;
    while (count > span * page) span *= page;
    for (size_t at = first; at < first + count; at += span) {
        const size_t n = std::min(span, first + count - at);
        auto* sub = new QMenu(QStringLiteral("%1-%2").arg(at + 1).arg(at + n), menu);
        KeepCascadeDirection(sub);
        sub->setToolTipsVisible(true);
        sub->menuAction()->setToolTip(QString());
        menu->addMenu(sub);
        AddPaged(sub, entries, at, n, pageSize);
    }
}

int TNavMenuBuild::PageLimit = 0;

int TNavMenuBuild::PageSize() {
    if (PageLimit > 0) return PageLimit;
    // As many items as one menu shows on the screen, measured on a menu like the generated ones.
    static const int fitting = [] {
        QMenu probe;
        QAction* a = probe.addAction(Image(0), QStringLiteral("Xg"));
        const int item = std::max(1, probe.actionGeometry(a).height());
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int height = screen ? screen->availableGeometry().height() : 600;
        const QStyle* style = probe.style();
        const int frame = 2 * (style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &probe) +
                               style->pixelMetric(QStyle::PM_MenuVMargin, nullptr, &probe));
        return std::max(2, (height - frame) / item - 1);
    }();
    return fitting;
}

void TNavMenuBuild::KeepCascadeDirection(QMenu* menu) {
    static auto* keeper = new TCascadeKeeper(qApp);
    menu->installEventFilter(keeper);
}

namespace {

// The hint of the submenu under the mouse, if it has one of its own.
QString SubmenuHint(const QAction* a) {
    // Without a hint of its own an action answers its caption.
    if (!a || !a->menu() || a->toolTip().isEmpty() || a->toolTip() == a->iconText()) return {};
    return a->toolTip();
}

// Under a window manager the opened submenu takes the mouse, and the menu it came from gets a
// Leave while the mouse is still on the entry: Qt then hides the hint, and the submenu, shown
// last, covers it. The hint comes back on top while the mouse stays on the entry.
class TSubmenuHintKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu || event->type() != QEvent::Leave) return false;
        QAction* a = menu->activeAction();
        if (SubmenuHint(a).isEmpty() || !menu->actionGeometry(a).contains(menu->mapFromGlobal(QCursor::pos())))
            return false;
        QTimer::singleShot(0, menu, [menu, a = QPointer<QAction>(a)] {
            if (!a || menu->activeAction() != a) return;
            const QString hint = SubmenuHint(a);
            // Shown once for no widget first: a hint shown again unchanged would keep Qt's pending hide.
            QToolTip::showText(QCursor::pos(), hint, nullptr, QRect(), HintHidePause());
            QToolTip::showText(QCursor::pos(), hint, menu, menu->actionGeometry(a), HintHidePause());
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible()) w->raise();
        });
        return false;
    }
};

} // namespace

void TNavMenuBuild::ShowSubmenuHints(QMenu* menu) {
    QObject::connect(menu, &QMenu::hovered, menu, [menu](QAction* a) {
        const QString hint = SubmenuHint(a);
        if (!hint.isEmpty()) QToolTip::showText(QCursor::pos(), hint, menu, menu->actionGeometry(a), HintHidePause());
    });
    static auto* keeper = new TSubmenuHintKeeper(qApp);
    menu->installEventFilter(keeper);
}

void TNavMenuBuild::Clear(QMenu* menu) {
    const auto actions = menu->actions();
    for (QAction* a : actions) {
        menu->removeAction(a);
        if (QMenu* sub = a->menu(); sub && sub->parent() == menu) delete sub;
        else if (a->parent() == menu) delete a;
    }
}

void TNavMenuBuild::Fill(QMenu* menu, std::shared_ptr<const TNavSource> source, ItemClick click) {
    Clear(menu);
    if (!source) return;
    Filler filler{source, std::move(click), source->TotalSize() > EagerLimit};
    std::vector<std::function<void(QMenu*)>> entries;
    for (int top : source->tops)
        entries.push_back([&filler, top](QMenu* into) { into->addMenu(filler.NodeMenu(into, top)); });
    AddPaged(menu, entries, 0, entries.size(), PageSize());
}

QString TNavMenuBuild::MenuText(const QString& text) { return MnemonicFree(ShownText(text)); }

QIcon TNavMenuBuild::Image(int index) {
    // One list for the whole menu: the catalogue's folder and file pictures at 0 to 2, the
    // personal data pictures at their own numbers. Made once: every item asks for its picture.
    static const QList<QIcon> images = [] {
        QList<QIcon> list = TDataPanel::DataImages();
        const QList<QIcon> catalogue = TCataloguePanel::Images();
        for (int i = 0; i <= 2 && i < catalogue.size(); ++i) {
            if (i < list.size()) list[i] = catalogue[i];
            else list << catalogue[i];
        }
        return list;
    }();
    return images.value(index);
}
