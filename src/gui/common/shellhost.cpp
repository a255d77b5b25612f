/*
 * Keeps the registered shell in one file-local pointer, null until SetShell.
 */
#include "gui/common/shellhost.h"

namespace {
TShellHost* g_shell = nullptr;
}

TShellHost* Shell() { return g_shell; }
void SetShell(TShellHost* shell) { g_shell = shell; }
