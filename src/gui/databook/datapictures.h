#pragma once
// The pictures of the personal data window's image list (ImageList2), drawn rather than shipped.
// Each category type has a pair, unselected and selected; records have their own row pictures.
#include <QIcon>
#include <QList>
#include <QPixmap>

// The image list by number: 8, 9 serial keys; 10, 11 contacts; 12 contact row; 13, 14
// software releases; 15, 16 web addresses; 17 web address row; 18 serial key row; 19 release menu.
const QList<QIcon>& DataImages();

// A category node's icon: the type's image, and its selected image in the selected mode, so
// the tree shows the pair. Empty for a type without pictures.
QIcon CategoryNodeIcon(int type);
