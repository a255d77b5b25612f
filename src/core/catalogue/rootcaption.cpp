/*
 * Builds a root caption as drive, separator and label, and splits one back at its first separator;
 * a caption without the separator is read as all drive.
 */
#include "core/catalogue/rootcaption.h"

#include "core/platform/dirattr.h"

namespace vantaro {

namespace {
constexpr std::string_view kLabelMark = " 卷标： ";
} // namespace

std::string MakeRootCaption(std::string_view drive, std::string_view label) {
    std::string caption(drive);
    caption += kLabelMark;
    caption += label;
    return caption;
}

TRootCaption SplitRootCaption(std::string_view caption) {
    const auto at = caption.find(kLabelMark);
    if (at == std::string_view::npos) return {std::string(caption), {}};
    return {std::string(caption.substr(0, at)), std::string(caption.substr(at + kLabelMark.size()))};
}

// Reads the drive part and its volume label from the directory attributes made for `folder`.
std::string RootCaptionFor(const std::string& folder) {
    TErDirAttribute dir(folder, false);
    return MakeRootCaption(dir.DrivePart(), dir.VolumeLabel());
}

} // namespace vantaro
