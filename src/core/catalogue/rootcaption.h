#pragma once
// The caption of a catalogue's root row, which is also the text of the tree's top node: the
// drive (the mount point of the folder that was imported), " 卷标： " and the volume label.
// Catalogues store it as the root row's WholePath, so its form never changes; it is made and
// taken apart here only.
#include <string>
#include <string_view>

namespace vantaro {

struct TRootCaption {
    std::string drive; // the mount point, its bytes as they are
    std::string label;
};

std::string MakeRootCaption(std::string_view drive, std::string_view label);

// Taken apart at the first " 卷标： ", so a label may hold anything, the separator too; a
// caption without it is all drive. The bytes of both parts are kept as they are.
TRootCaption SplitRootCaption(std::string_view caption);

// The caption for a root made from `folder`: its drive and that drive's volume label.
std::string RootCaptionFor(const std::string& folder);

} // namespace vantaro
