// Checksums against the tools people know: `cdvault-cli import --hash` and `verify` over 2 GB in
// 500 files, beside `xxhsum -H2` and `cat` of the same files in the same run; warm (files in the
// page cache) and cold (each file's cached pages dropped with posix_fadvise, which needs no
// root: the only way to drop caches here). Peak memory of each run from wait4.
//   bench_hashverify [FOLDER]
#include "benchutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Always returns the same 500 paths, spread over subfolders d0 to d9 by i % 10, whether the files
// are made now or already exist.
std::vector<std::string> MakeFiles(const std::string& root) {
    std::vector<std::string> files;
    for (int i = 0; i < 500; ++i) files.push_back(root + "/d" + std::to_string(i % 10) + "/file" + std::to_string(i));
    // A marker from an earlier finished run means the files are reused as they are.
    if (fs::exists(root + "/.complete")) return files;
    std::printf("making %s ...\n", root.c_str());
    // Clears any half-made set left by an interrupted run before writing again.
    fs::remove_all(root);
    // A fixed seed makes the same bytes on every regeneration.
    std::mt19937_64 rng(7);
    // One MiB buffer: 2^20 / 8 = 131,072 words of 64 bits.
    std::vector<std::uint64_t> block((1u << 20) / 8);
    for (int i = 0; i < 500; ++i) {
        // create_directories does nothing when the folder already exists, so calling it for every
        // file is harmless.
        fs::create_directories(fs::path(files[static_cast<size_t>(i)]).parent_path());
        const int fd = ::open(files[static_cast<size_t>(i)].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 1 to 7 MiB, 4 MiB on average: 2,000 MiB in all.
        const int mib = 1 + i % 7;
        // The block is refilled for every MiB, so no block repeats within or across files.
        for (int m = 0; m < mib; ++m) {
            for (auto& w : block) w = rng();
            // A failed write is only reported, and the loop goes on.
            if (::write(fd, block.data(), block.size() * 8) < 0) std::perror("write");
        }
        ::close(fd);
    }
    ::close(::open((root + "/.complete").c_str(), O_WRONLY | O_CREAT, 0644));
    return files;
}

// sync comes first so the files' pages are written out and clean, since POSIX_FADV_DONTNEED does
// not drop dirty pages.
void DropCaches(const std::vector<std::string>& files) {
    ::sync();
    for (const auto& f : files) {
        // Offset 0 with length 0 advises the whole file, to its end.
        const int fd = ::open(f.c_str(), O_RDONLY);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// seconds starts huge and rssKb at zero, so the first run's figures replace both in Best.
struct Figure {
    double seconds = 1e9;
    long rssKb = 0;
};

// Reports the fastest time and the largest peak memory over the runs. With dropFirst, the caches
// are dropped before every run, so each run reads cold.
Figure Best(int runs, const std::vector<std::string>& args, const std::vector<std::string>* dropFirst = nullptr) {
    Figure f;
    for (int i = 0; i < runs; ++i) {
        if (dropFirst) DropCaches(*dropFirst);
        // Run gives wall seconds and peak memory in kB.
        const auto [secs, rss] = benchutil::Run(args);
        f.seconds = std::min(f.seconds, secs);
        f.rssKb = std::max(f.rssKb, rss);
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const std::string root = argc > 1 ? argv[1] : "/tmp/vantaro-bench-hash";
    const std::vector<std::string> files = MakeFiles(root);
    // Uses decimal megabytes, the figure every MB/s below is divided from.
    double mb = 0;
    for (const auto& f : files) mb += static_cast<double>(fs::file_size(f)) / 1e6;
    const std::string cli = benchutil::BesideMe("cdvault-cli");
    // A fixed database path, removed before the first import and again at the end.
    const std::string db = "/tmp/vantaro-bench-hash.db";
    fs::remove(db);

    std::vector<std::string> xxhsum = {"xxhsum", "-H2"};
    std::vector<std::string> cat = {"cat"};
    xxhsum.insert(xxhsum.end(), files.begin(), files.end());
    cat.insert(cat.end(), files.begin(), files.end());
    // --overwrite lets every repeated import replace the database the one before it wrote.
    const std::vector<std::string> import = {cli, "--quiet", "import", "--hash", "--overwrite", root, db};
    // verify checks against the database the import runs wrote, so it is timed after them.
    const std::vector<std::string> verify = {cli, "--quiet", "verify", root, db};

    std::printf("%zu files, %.0f MB\n", files.size(), mb);
    // One untimed cat pulls the files into the page cache before the warm runs.
    benchutil::Run(cat); // warm
    const Figure xWarm = Best(3, xxhsum);
    const Figure cWarm = Best(3, cat);
    const Figure iWarm = Best(3, import);
    const Figure vWarm = Best(3, verify);
    std::printf("warm, best of 3:\n");
    std::printf("  xxhsum -H2        %.3f s  %6.0f MB/s  peak %.1f MB\n", xWarm.seconds, mb / xWarm.seconds, xWarm.rssKb / 1024.0);
    std::printf("  cat               %.3f s  %6.0f MB/s\n", cWarm.seconds, mb / cWarm.seconds);
    // A ratio above 1 means import was slower than xxhsum.
    std::printf("  import --hash     %.3f s  %6.0f MB/s  peak %.1f MB  = %.2fx xxhsum\n", iWarm.seconds,
                mb / iWarm.seconds, iWarm.rssKb / 1024.0, iWarm.seconds / xWarm.seconds);
    std::printf("  verify            %.3f s  %6.0f MB/s  peak %.1f MB  = %.2fx xxhsum\n", vWarm.seconds,
                mb / vWarm.seconds, vWarm.rssKb / 1024.0, vWarm.seconds / xWarm.seconds);

    // These are cold runs: each starts after DropCaches, so the files are read from disk.
    const Figure cCold = Best(2, cat, &files);
    const Figure xCold = Best(2, xxhsum, &files);
    const Figure iCold = Best(2, import, &files);
    const Figure vCold = Best(2, verify, &files);
    std::printf("cold (pages dropped with posix_fadvise before each run), best of 2:\n");
    std::printf("  cat               %.3f s  %6.0f MB/s\n", cCold.seconds, mb / cCold.seconds);
    std::printf("  xxhsum -H2        %.3f s  %6.0f MB/s\n", xCold.seconds, mb / xCold.seconds);
    // Throughput relative to cat. For example, cat 10 s and import 12.5 s give 100 × 10 / 12.5 =
    // 80 %.
    std::printf("  import --hash     %.3f s  %6.0f MB/s  = %.0f %% of cat's throughput\n", iCold.seconds,
                mb / iCold.seconds, 100 * cCold.seconds / iCold.seconds);
    std::printf("  verify            %.3f s  %6.0f MB/s  = %.0f %% of cat's throughput\n", vCold.seconds,
                mb / vCold.seconds, 100 * cCold.seconds / vCold.seconds);
    fs::remove(db);
    return 0;
}
