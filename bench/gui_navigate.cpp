// The navigate command of a catalogue window on 1,000,000 rows in 20,000 folders: the time of the
// command (its progress dialog included), the memory it adds, and the time to open the submenus a
// user opens first (the document's root, its first entry, and that entry's first; each line says
// how many items each showed, as the menus gather long lists into groups).
//   QT_QPA_PLATFORM=offscreen bench_gui_navigate [CATALOGUE]
#include "gui/app/cdchild.h"
#include "gui/app/cdmain.h"
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/filegroups.h"
#include "core/catalogue/rowtext.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// CPU time of the process: on a loaded machine the wall clock says little about the work.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void Make(const std::string& path) {
    if (std::filesystem::exists(path)) {
        try {
            if (vantaro::TCatalogueStore::Open(path).RowCount() == 1000001) return;
        } catch (const vantaro::CatalogueError&) {
        }
        std::filesystem::remove(path);
    }
    std::printf("making %s ...\n", path.c_str());
    vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(path);
    store.Append({0, -1, "/media/cd 卷标： NAVIGATE", "", ""});
    int32_t index = 0;
    int64_t rows = 1;
    auto files = [&](const std::string& dir, int32_t parent, int n) {
        for (int f = 0; f < n; ++f, ++rows)
            store.Append({-1, parent, dir + "/Report " + std::to_string(f) + ".Final.DOC",
                          vantaro::catalogue::SizeShowText(static_cast<uint64_t>(f) * 2100), ""});
    };
    for (int a = 0; a < 100; ++a) {
        const std::string top = "/media/cd/Part " + std::to_string(a);
        const int32_t topIndex = ++index;
        store.Append({topIndex, 0, top, "", ""});
        ++rows;
        for (int b = 0; b < 199; ++b) {
            const std::string sub = top + "/Folder " + std::to_string(b);
            const int32_t subIndex = ++index;
            store.Append({subIndex, topIndex, sub, "", ""});
            ++rows;
            files(sub, subIndex, 49);
        }
    }
    files("/media/cd", 0, static_cast<int>(1000001 - rows));
    store.Close();
}

// Opens a submenu as the user does and lays it out on screen.
struct Times {
    double wall, cpu;
};
Times OpenMs(QMenu* menu) {
    auto t = Clock::now();
    const double c = CpuMs();
    menu->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    const Times ms{Ms(t), CpuMs() - c};
    menu->hide();
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string path = argc > 1 ? argv[1] : "/tmp/vantaro-bench-navigate.db";
    Make(path);

    // The read the navigate command starts with: every file row grouped by its folder, through
    // SQLite as it was, and from the pages as the command reads it now.
    for (int run = 0; run < 2; ++run) {
        auto start = Clock::now();
        double cpu = CpuMs();
        const size_t viaStore = vantaro::TCatalogueFileGroups::Read(
            vantaro::TCatalogueStore::Open(path, vantaro::TCatalogueStore::Access::ReadOnly)).FileCount();
        const double storeMs = Ms(start), storeCpu = CpuMs() - cpu;
        start = Clock::now();
        cpu = CpuMs();
        const size_t viaPages = vantaro::TCatalogueFileGroups::ReadFile(path).FileCount();
        std::printf("file rows (wall/cpu ms): through SQLite %.0f/%.0f (%zu rows), from the pages %.0f/%.0f (%zu rows)\n",
                    storeMs, storeCpu, viaStore, Ms(start), CpuMs() - cpu, viaPages);
    }

    TfrmCdMain main;
    main.Timer1->stop();
    main.OpenCatalogueDocument(QString::fromStdString(path));
    TfrmCdChild* w = main.DocumentWindowAt(0);
    if (!w) return 1;
    QCoreApplication::processEvents();

    for (int run = 0; run < 3; ++run) {
        const long before = RssKb();
        auto start = Clock::now();
        const double cpu = CpuMs();
        w->navigatecdClick();
        const double navigateMs = Ms(start);
        const double navigateCpu = CpuMs() - cpu;
        const long after = RssKb();

        QMenu* doc = main.EnsureCatalogueMenu(w);
        const Times docMs = OpenMs(doc);
        QMenu* root = doc->actions().first()->menu();
        const Times rootMs = OpenMs(root);
        QMenu* part = root->actions().first()->menu(); // "Part 99": 199 subfolders
        const Times partMs = OpenMs(part);
        QMenu* leaf = part->actions().first()->menu(); // 49 files
        const Times leafMs = OpenMs(leaf);
        std::printf("run %d (wall/cpu ms): navigate %.0f/%.0f, +%ld MB; open document %.1f/%.1f, root (%lld items) "
                    "%.1f/%.1f, folder (%lld items) %.1f/%.1f, leaf (%lld items) %.1f/%.1f\n",
                    run + 1, navigateMs, navigateCpu, (after - before) / 1024, docMs.wall, docMs.cpu,
                    static_cast<long long>(root->actions().size()), rootMs.wall, rootMs.cpu,
                    static_cast<long long>(part->actions().size()), partMs.wall, partMs.cpu,
                    static_cast<long long>(leaf->actions().size()), leafMs.wall, leafMs.cpu);
    }
    return 0;
}
