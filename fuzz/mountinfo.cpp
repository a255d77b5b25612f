// The mount table parser: any text parses, and the drive of a path is one of the mount points read.
#include "scratch.h"

#include "core/platform/drives.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace vantaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The parsed entries are kept as the list that every drive found below must come from.
    const auto entries = ParseMountInfo(text);

    static const std::string table = fuzz::ScratchFolder() + "/mountinfo";
    // The same bytes go to a file so the drive look-ups read this table rather than the system's.
    fuzz::WriteBytes(table, text);
    DriveSources sources;
    sources.mountInfo = table;
    // Label and block-device look-ups are pointed at paths under the scratch folder too.
    sources.labelFolder = fuzz::ScratchFolder() + "/no-labels";
    sources.sysBlock = fuzz::ScratchFolder() + "/no-sys";
    SetDriveSources(sources);

    for (const char* path : {"/", "/media/cdrom/disc/file.txt", "/home/user"}) {
        const std::string drive = DriveOfPath(path);
        // An empty drive is skipped, since it names no mount point to compare.
        if (drive.empty()) continue;
        const bool known = std::any_of(entries.begin(), entries.end(),
                                       [&](const MountEntry& e) { return e.mountPoint == drive; });
        if (!known) fuzz::Disagree("the drive of a path is no mount point of the table", path, drive);
    }
    (void)DriveKindText("/");
    (void)VolumeLabelText("/");
    (void)MountPoints();
    return 0;
}
