/*
 * Builds the About dialog: a frameless panel grid with the program picture beside name and
 * version, two text lines, and the web and mail labels styled as links, above an OK button that
 * accepts. The dialog watches its two link labels through its own event filter. A mouse release on
 * the first label opens its text in a browser, and a release on the second hands its text to
 * RunExplorer with 1 as the first argument.
 */
#include "gui/app/aboutbox.h"

#include "gui/app/pictures.h"
#include "gui/common/formstyle.h"
#include "gui/common/qtext.h"
#include "core/databook/weblauncher.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {
const QString kWebAddress = QStringLiteral("https://vantaro.example.org");
const QString kMailAddress = QStringLiteral("vantaro@example.org");

// Makes a label look clickable with bold, underlined blue text and a pointing-hand cursor; the
// click itself is caught by TAboutBox::eventFilter, not by the label.
void MakeLink(QLabel* label) {
    QFont f = label->font();
    f.setBold(true);
    f.setUnderline(true);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(pal);
    label->setCursor(Qt::PointingHandCursor);
}
} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    auto* column = new QVBoxLayout(this);
    auto* Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* inner = new QGridLayout(Panel1);
    auto* ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setPixmap(DiscPicture(48));
    ProductName = new QLabel(Panel1);
    Version = new QLabel(Panel1);
    Comments = new QLabel(QStringLiteral("光盘目录与个人数据簿"), Panel1);
    Copyright = new QLabel(QStringLiteral("仅供个人使用"), Panel1);
    Label1 = new QLabel(Panel1);
    Label2 = new QLabel(Panel1);
    // The picture spans rows 0 and 1 of column 0, beside the name and the version; each text line
    // below it spans both columns.
    inner->addWidget(ProgramIcon, 0, 0, 2, 1);
    inner->addWidget(ProductName, 0, 1);
    inner->addWidget(Version, 1, 1);
    inner->addWidget(Comments, 2, 0, 1, 2);
    inner->addWidget(Copyright, 3, 0, 1, 2);
    inner->addWidget(Label1, 4, 0, 1, 2);
    inner->addWidget(Label2, 5, 0, 1, 2);
    column->addWidget(Panel1, 1);
    auto* OKButton = new QPushButton(QStringLiteral("OK"), this);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(OKButton, 0, Qt::AlignHCenter);

    // FormShow
    StyleForm(this);
    setWindowTitle(QStringLiteral("关于"));
    ProductName->setText(QStringLiteral("Vantaro"));
    Version->setText(QStringLiteral("v1.0.2.3"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Label1->setText(kWebAddress);
    Label2->setText(kMailAddress);
    MakeLink(Label1);
    MakeLink(Label2);
    // The filters go in only after Label1 and Label2 are assigned, because eventFilter tells the
    // two labels apart by comparing against these pointers.
    Label1->installEventFilter(this);
    Label2->installEventFilter(this);
    setFixedSize(298, 213);
    PlaceForm(this, 3, QStringLiteral("关于"));
}

// Any mouse button's release counts. The label's current text, not the constant, is what gets
// opened. Every event is still passed to the base filter, whose answer is returned.
bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Label1) {
            vantaro::WebLauncher().NewWindow = true;
            vantaro::WebLauncher().BrowseWeb(fromQ(Label1->text()));
        } else if (watched == Label2) {
            vantaro::RunExplorer(1, fromQ(Label2->text()));
        }
    }
    return QDialog::eventFilter(watched, event);
}
