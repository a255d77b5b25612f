#pragma once
// The look every form applies when it is created or shown, and the five screen placements.
//
// StyleForm works by exact class name (a subclass is left alone), mapping the classic widget
// kinds onto Qt's:  panel -> QFrame (box shapes), bevel -> QFrame (line shapes),
// edit -> QLineEdit, memo -> QPlainTextEdit, combo box -> QComboBox, tool bar -> QToolBar,
// list view -> QTreeView, tree view -> QTreeWidget, menu item -> QAction, check box -> QCheckBox,
// date picker -> QDateTimeEdit, list box -> QListWidget, bitmap button -> QPushButton with an
// icon, button -> QPushButton without one, speed button -> QToolButton outside a tool bar,
// tool button -> QToolButton inside one, label -> QLabel, spin edit -> QSpinBox,
// progress bar -> QProgressBar, string grid -> QTableWidget.  Cool bars, check list boxes and
// input method names have no counterpart.
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// The look only: what the widgets hold is left as it is.
void StyleForm(QWidget* form);
// Empties what the form's widgets hold, by exact class name: line edits, memos, combo boxes
// (list and text), tree widgets, list boxes, spin boxes (to 0, minimum 0), progress bars (to 0),
// string grids (to two rows, column 2 current). For forms that start each showing empty.
void ClearFormInputs(QWidget* form);

// Sets the caption, then places the form: 0 above the bottom panel at its left, 1 maximised,
// 2 full width and height above the panel, 3 centred, 4 at one third down, seven eighths across.
void PlaceForm(QWidget* form, int code, const QString& caption);

// Height and left edge of the desktop's bottom panel (32 and 1 when there is none).
int TaskbarHeight();
int TaskbarLeft();

// The arithmetic of PlaceForm on plain numbers. `form` is the form's current geometry; the
// result is the new geometry, and `maximise` is set for code 1.
struct TPlacement {
    QRect geometry;
    bool maximise = false;
};
TPlacement PlaceFormGeometry(int code, const QRect& form, const QSize& screen, int taskbarHeight,
                             int taskbarLeft);

// Round to the nearest integer, halves to the even neighbour.
int RoundHalfEven(double value);
