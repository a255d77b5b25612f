#include "common/appstate.h"

bool BusyFlag = false;
int ListSortDirection = 1;
int ListSortColumn = 0;
