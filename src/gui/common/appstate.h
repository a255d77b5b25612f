#pragma once
// Process-wide state of the user-interface thread. Read and written on the UI thread only.

// Set while a long job or worker fills views; tree-selection handlers and list sorting do nothing then.
extern bool BusyFlag;

// Sort state shared by the plain file lists (lvpi) of every document window.
extern int ListSortDirection; // +1 or -1
extern int ListSortColumn;
