/*
 * Builds the results panel of a search: a list above a fixed strip with two progress bars and a
 * busy bar, plus a pop-up menu with one item. A search calls PrepareSearch with a
 * TSearchResultKind, then fills rows with ClearHits and AppendHits and reports progress through
 * the range and step setters while it runs. The kind stored by PrepareSearch gives the tooltip
 * shown when the list is clicked and the action behind the menu item. The catalogue kind reads a
 * vantaro::TBatchFindHint from each row's record and opens its catalogue through the registered
 * shell. Content progress is divided by a power of two so that 64-bit counts fit the bar's int
 * range.
 */
#include "gui/common/searchpanel.h"

#include "core/catalogue/batchsearch.h"
#include "gui/common/documentwindow.h"
#include "gui/common/qtext.h"
#include "gui/common/quorinlistview.h"
#include "gui/common/shellhost.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <limits>

namespace {

// Reacts to a finished click anywhere in the list, on a row or not.
class ClickWatcher : public QObject {
public:
    ClickWatcher(QObject* parent, std::function<void()> onClick) : QObject(parent), onClick_(std::move(onClick)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A release of any button counts, right clicks included. The event is passed on untouched,
        // so the list still handles it as usual.
        if (event->type() == QEvent::MouseButtonRelease) onClick_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onClick_;
};

} // namespace

TSearchPanel::TSearchPanel(TDocumentWindow* owner) : QWidget(nullptr), owner_(owner) {
    setObjectName("panelSearch");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter3 = new QSplitter(Qt::Vertical, this);
    Splitter3->setObjectName("Splitter3");
    layout->addWidget(Splitter3);

    elvsearch = new TQuorinListView(Splitter3);
    elvsearch->setObjectName("elvsearch");
    elvsearch->InitListView();
    elvsearch->SetGridLines(true);
    // An item view's mouse events arrive at its viewport, not at the view, so the filter goes
    // there. Its parent is the panel, which deletes it.
    elvsearch->viewport()->installEventFilter(new ClickWatcher(this, [this] { elvsearchClick(); }));

    Panel1 = new QWidget(Splitter3);
    Panel1->setObjectName("Panel1");
    // The strip keeps 70 pixels, and the stretch factors below give the list all the remaining
    // height.
    Panel1->setFixedHeight(70);
    auto* strip = new QVBoxLayout(Panel1);
    strip->setContentsMargins(6, 4, 6, 4);
    auto* row1 = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("文件个数进度："), Panel1);
    pbfilecount = new QProgressBar(Panel1);
    pbfilecount->setObjectName("pbfilecount");
    Animate1 = new QProgressBar(Panel1);
    Animate1->setObjectName("Animate1");
    Animate1->setTextVisible(false);
    Animate1->setFixedWidth(80);
    row1->addWidget(Label1);
    row1->addWidget(pbfilecount, 1);
    row1->addWidget(Animate1);
    auto* row2 = new QHBoxLayout;
    Label2 = new QLabel(QStringLiteral("文件中内容进度："), Panel1);
    pbcontent = new QProgressBar(Panel1);
    pbcontent->setObjectName("pbcontent");
    row2->addWidget(Label2);
    row2->addWidget(pbcontent, 1);
    strip->addLayout(row1);
    strip->addLayout(row2);
    // Both bars start at 0 of 100 until a search sets its own ranges.
    for (QProgressBar* bar : {pbfilecount, pbcontent}) {
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    Splitter3->setStretchFactor(0, 1);
    Splitter3->setStretchFactor(1, 0);
    // Puts Animate1 into its still 0..1 state, so it does not move before a search starts.
    StopAnimation();

    popsearchBatch = new QMenu(this);
    popsearchBatch->setObjectName("popsearchBatch");
    MnuOpenThisSearchDiscFile = popsearchBatch->addAction(QStringLiteral("打开本光盘文件"));
    MnuOpenThisSearchDiscFile->setObjectName("MnuOpenThisSearchDiscFile");
    connect(MnuOpenThisSearchDiscFile, &QAction::triggered, this, &TSearchPanel::MnuOpenThisSearchDiscFileClick);
    // The signal fires only after PrepareSearch sets the custom context-menu policy, so no menu
    // appears before the first search.
    connect(elvsearch, &QWidget::customContextMenuRequested, this, &TSearchPanel::ShowPopup);
}

TSearchPanel::~TSearchPanel() = default;

QList<QIcon> TSearchPanel::CatalogueImages() {
    QStyle* s = QApplication::style();
    return {s->standardIcon(QStyle::SP_DirClosedIcon), s->standardIcon(QStyle::SP_DirOpenIcon),
            s->standardIcon(QStyle::SP_FileIcon),      s->standardIcon(QStyle::SP_DriveCDIcon),
            s->standardIcon(QStyle::SP_DriveFDIcon),   s->standardIcon(QStyle::SP_DriveHDIcon),
            s->standardIcon(QStyle::SP_DriveNetIcon)};
}

TSearchResultKind TSearchPanel::CatalogueSearchKind() {
    TSearchResultKind kind;
    kind.columnCaptions = {QStringLiteral("当前查找时间"), QStringLiteral("文件或目录所在光盘"),
                           QStringLiteral("文件或目录名"), QStringLiteral("文件或目录所在路径"),
                           QStringLiteral("文件大小")};
    kind.columnWidths = {180, 140, 160, 455, 200};
    kind.images = CatalogueImages();
    // std::any_cast on a pointer gives null when the record holds another type, so a record of any
    // other type yields an empty hint.
    kind.hint = [](const std::any& record) {
        const auto* hint = std::any_cast<vantaro::TBatchFindHint>(&record);
        return hint ? toQ(hint->CataloguePath) : QString();
    };
    kind.open = [](const std::any& record) {
        const auto* hint = std::any_cast<vantaro::TBatchFindHint>(&record);
        if (!hint) return;
        // Does nothing when the record is not a batch-find hint or when no shell is registered.
        if (TShellHost* main = Shell()) main->OpenCatalogueDocument(toQ(hint->CataloguePath));
    };
    return kind;
}

void TSearchPanel::PrepareSearch(const TSearchResultKind& kind) {
    kind_ = kind;
    // Columns and images come only from the first kind prepared. A later kind with other captions
    // reuses them and replaces only hint and open. A caption with no matching width gets 100
    // pixels.
    if (elvsearch->ColumnCount() == 0) {
        elvsearch->SetImages(kind.images);
        for (int i = 0; i < kind.columnCaptions.size(); ++i)
            elvsearch->AddColumn(kind.columnCaptions.at(i), kind.columnWidths.value(i, 100));
    }
    // The pop-up menu is given to the list each time a search starts.
    elvsearch->setContextMenuPolicy(Qt::CustomContextMenu);
    popupAttached_ = true;
}

void TSearchPanel::ClearHits() { elvsearch->Clear(); }

void TSearchPanel::AppendHits(std::vector<TQuorinListRow> rows) {
    if (rows.empty()) return;
    elvsearch->AddRows(std::move(rows));
}

void TSearchPanel::StartAnimation() {
    animating_ = true;
    Animate1->setRange(0, 0); // a busy bar moves on its own
}

void TSearchPanel::StopAnimation() {
    animating_ = false;
    // The range 0..1 at value 0 gives an empty, still bar, unlike the moving 0..0 state.
    Animate1->setRange(0, 1);
    Animate1->setValue(0);
}

void TSearchPanel::SetFileRange(int maximum) {
    pbfilecount->setRange(0, std::max(0, maximum));
    pbfilecount->setValue(0);
}

void TSearchPanel::StepFile() {
    // Steps past the maximum are ignored, so the bar stays full.
    if (pbfilecount->value() < pbfilecount->maximum()) pbfilecount->setValue(pbfilecount->value() + 1);
}

void TSearchPanel::SetContentRange(qint64 maximum) {
    // The scale doubles until the maximum divided by it fits an int. For 5,000,000,000 it goes 1,
    // 2, 4, giving a range of 0..1,250,000,000. SetContentPosition divides by the same scale, so
    // position 2,000,000,000 shows as 500,000,000.
    contentScale_ = 1;
    while (maximum / contentScale_ > std::numeric_limits<int>::max()) contentScale_ *= 2;
    pbcontent->setRange(0, static_cast<int>(std::max<qint64>(0, maximum / contentScale_)));
    pbcontent->setValue(0);
}

void TSearchPanel::SetContentPosition(qint64 position) {
    // A position past the maximum is clamped, so the bar shows full.
    pbcontent->setValue(static_cast<int>(std::min<qint64>(position / contentScale_, pbcontent->maximum())));
}

void TSearchPanel::elvsearchClick() {
    std::vector<int> selected = elvsearch->SelectedRows();
    // The tooltip follows the first selected row only. It is cleared when nothing is selected or
    // the kind gives no hint function.
    if (selected.empty() || !kind_.hint) {
        elvsearch->setToolTip(QString());
        return;
    }
    elvsearch->setToolTip(ShownText(kind_.hint(elvsearch->Row(selected.front()).record)));
}

void TSearchPanel::MnuOpenThisSearchDiscFileClick() {
    std::vector<int> selected = elvsearch->SelectedRows();
    // Acts on the first selected row. Nothing happens with no selection or no open function.
    if (selected.empty() || !kind_.open) return;
    // Copy: opening may close or change windows, this one included.
    std::any record = elvsearch->Row(selected.front()).record;
    kind_.open(record);
}

void TSearchPanel::ShowPopup(const QPoint& pos) {
    if (!popupAttached_) return;
    popsearchBatch->popup(elvsearch->viewport()->mapToGlobal(pos));
}
