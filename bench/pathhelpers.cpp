// Throughput of the helpers called once per catalogue row or file: size texts, file name
// parts, and the drive lookup (one mount-table read per call).
#include "core/common/fileattr.h"
#include "core/common/paths.h"
#include "core/platform/drives.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace vantaro;
using Clock = std::chrono::steady_clock;

// Runs `body` `count` times and adds the sizes it returns into `sink`. Printing `sink % 10` makes
// the results used, so the calls cannot be dropped as dead code. For example, 0.05 s over
// 1,000,000 calls prints 50.0 ns/call.
template <typename F>
void Measure(const char* what, int count, F&& body) {
    std::size_t sink = 0;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) sink += body(i);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-28s %9d calls  %8.1f ns/call  (%zu)\n", what, count, secs * 1e9 / count, sink % 10);
}

int main() {
    Measure("SizeShowText", 1000000, [](int i) {
        // `i` is widened before the multiply because 999,999 × 4099 is about 4.1e9, beyond the
        // range of `int`. The factor spreads the sizes over many magnitudes.
        return SizeShowText(static_cast<std::uint64_t>(i) * 4099u).size();
    });
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i)
        paths.push_back("/media/cdrom/软件/Folder" + std::to_string(i) + "/Setup.Pro" + std::to_string(i) + ".EXE");
    Measure("TErFileAttribute parts", 1000000, [&](int i) {
        const TErFileAttribute f(paths[static_cast<std::size_t>(i) % paths.size()], false);
        return f.NamePart(false).size() + f.ExtensionPart().size() + f.FolderPart(true).size();
    });
    Measure("NameAfterLastBackslash", 1000000, [&](int i) {
        return NameAfterLastBackslash(paths[static_cast<std::size_t>(i) % paths.size()]).size();
    });
    // Far fewer calls here than above, because each call reads the mount table again.
    Measure("DriveOfPath (mount table)", 20000, [](int) { return DriveOfPath("/tmp").size(); });
    Measure("DriveKindText", 20000, [](int) { return DriveKindText("/tmp").size(); });
    return 0;
}
