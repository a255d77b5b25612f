#pragma once
// Process-wide state of the user-interface thread. Read and written on the UI thread only.

// Set exactly while some long job or worker fills views (while at least one TBusyHold lives);
// tree-selection handlers and list sorting do nothing then. Only TBusyHold changes it.
extern const bool& BusyFlag;

// Holds BusyFlag for its lifetime. Jobs that overlap each hold one, so the flag clears only when
// the last of them ends.
class TBusyHold {
public:
    TBusyHold();
    ~TBusyHold();
    TBusyHold(const TBusyHold&) = delete;
    TBusyHold& operator=(const TBusyHold&) = delete;
};

// Sort state shared by the plain file lists (lvpi) of every document window.
extern int ListSortDirection; // +1 or -1
extern int ListSortColumn;
