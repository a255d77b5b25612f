/*
 * Keeps a count of holds behind a read-only busy flag, plus the shared list sort settings.
 */
#include "gui/common/appstate.h"

int ListSortDirection = 1;
int ListSortColumn = 0;

namespace {
bool busy = false;
int busyHolds = 0;
} // namespace

const bool& BusyFlag = busy;

TBusyHold::TBusyHold() {
    ++busyHolds;
    busy = true;
}

TBusyHold::~TBusyHold() {
    // The flag clears only when the count returns to zero.
    busy = --busyHolds > 0;
}
