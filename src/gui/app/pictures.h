#pragma once
// The program's own pictures, drawn rather than shipped.
#include <QIcon>
#include <QPixmap>

// A disc with a folded page: the bottom bar's picture, the tray and the window icon.
QPixmap DiscPicture(int size);
QIcon ProgramIcon();
