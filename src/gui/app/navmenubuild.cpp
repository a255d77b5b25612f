#include "app/navmenubuild.h"

#include "catalogue/cataloguepanel.h"
#include "databook/datapanel.h"

#include <QMenu>

size_t TNavMenuBuild::EagerLimit = 20000;

size_t TNavSource::TotalSize() const {
    size_t total = nodes.size();
    for (size_t i = 0; i < nodes.size(); ++i) total += ItemCount(static_cast<int>(i));
    return total;
}

namespace {

struct Filler {
    std::shared_ptr<const TNavSource> source;
    TNavMenuBuild::ItemClick click;
    bool lazy = false;

    QMenu* NodeMenu(QMenu* parent, int node) const {
        const TNavSource::Node& n = source->nodes[static_cast<size_t>(node)];
        auto* menu = new QMenu(TNavMenuBuild::MenuText(n.text), parent);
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
        for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) menu->addMenu(NodeMenu(menu, *it));
        for (TNavItem& item : source->ItemsOf(node)) {
            QAction* a = menu->addAction(TNavMenuBuild::Image(item.image), TNavMenuBuild::MenuText(item.caption));
            a->setToolTip(item.hint);
            if (item.record && click) {
                auto clicked = click;
                QObject::connect(a, &QAction::triggered, a, [clicked, item = std::move(item)] { clicked(item); });
            }
        }
    }
};

} // namespace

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
    for (int top : source->tops) menu->addMenu(filler.NodeMenu(menu, top));
}

QString TNavMenuBuild::MenuText(const QString& text) {
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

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
