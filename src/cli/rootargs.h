#pragma once
// What `update` and `verify` share: the root of a catalogue they work on.
#include "cli/command.h"

#include <cstdint>
#include <string>

namespace cli {

// --root INDEX: a root's index as 'ls' shows it.
TOption RootOption(std::int32_t& root);

// The root given with --root, or else (root still kNoAssocInd) the root of the catalogue whose rows
// were read from `folder`. False with a message in `error` when there is none; `work` names
// the command's work in it ("更新"). Throws CatalogueError when the catalogue cannot be read.
bool ChooseRoot(const std::string& catalogue, const std::string& folder, const char* work, std::int32_t& root,
                std::string& error);

} // namespace cli
