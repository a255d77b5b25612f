#include "common/appstate.h"

bool BusyFlag = false;
int ListSortDirection = 1;
int ListSortColumn = 0;

namespace {
int busyHolds = 0;
}

TBusyHold::TBusyHold() {
    ++busyHolds;
    BusyFlag = true;
}

TBusyHold::~TBusyHold() {
    BusyFlag = --busyHolds > 0;
}
