// Exports of large categories: 2,000 contacts to a workbook and 5,000 web addresses (spread
// over 50 subcategories) to favourites and to a bookmarks file, each timed end to end (file
// read, walk, files written).
#include "core/common/encoding.h"
#include "core/databook/datafile.h"
#include "core/databook/exports.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vantaro;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the time from a to b in milliseconds, as a double.
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Takes the vector by value, so sorting leaves the caller's samples alone. With an even count it
// takes the upper middle, for example index 2 of 4. It needs at least one sample, which main's run
// count of at least 1 gives.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Category 0: 2,000 contacts. Category 1: web addresses, 100 of its own and 50 subcategories
// of 98 each (5,000 in all).
std::string Generate() {
    // The [addrclass] count is 2 + 50 = 52: the contact category, the top web category and 50 web
    // subcategories.
    const int kSubs = 50;
    std::string s = "[DataOption]\r\nLastSelInd=0\r\n[addrclass]\r\ncount=" + std::to_string(2 + kSubs) + "\r\n";
    // Writes category i's four keys, each prefixed "i.": type, associated section id, name and
    // level.
    auto category = [&s](int i, int type, int id, const std::string& name, int level) {
        const std::string k = std::to_string(i) + ".";
        s += k + "htype=" + std::to_string(type) + "\r\n" + k + "hassociate=" + std::to_string(id) + "\r\n" + k +
             "hCategoryName=" + name + "\r\n" + k + "hlevel=" + std::to_string(level) + "\r\n";
    };
    // Each hassociate id equals the number of the section written below ([0] for contacts, [1] to
    // [51] for web addresses), which is how a category finds its entries.
    category(0, kTypeContact, 0, "朋友", 0);
    category(1, kTypeWeb, 1, "网址", 0);
    for (int c = 0; c < kSubs; ++c) category(2 + c, kTypeWeb, 2 + c, "分类" + std::to_string(c), 1);
    s += "[0]\r\ncount=2000\r\n";
    for (int i = 0; i < 2000; ++i) {
        const std::string k = std::to_string(i) + ".";
        // Every number is offset by i, so no two contacts share a value. For example, i = 5 gives
        // phone 0571-86000005.
        s += k + "hyourname=张" + std::to_string(i) + "\r\n" + k + "hphone1=0571-" + std::to_string(86000000 + i) +
             "\r\n" + k + "hshouji1=139" + std::to_string(10000000 + i) + "\r\n" + k + "hxiaomingtong1=0571" +
             std::to_string(8000000 + i) + "\r\n";
    }
    // Writes section [id] with n entries, each with a name and an address built from id and i.
    auto web = [&s](int id, int n) {
        s += "[" + std::to_string(id) + "]\r\ncount=" + std::to_string(n) + "\r\n";
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i) + ".";
            s += k + "HName=站点" + std::to_string(id) + "_" + std::to_string(i) + "\r\n" + k +
                 "HAdrr=http://www.site" + std::to_string(i) + ".com.cn/" + std::to_string(id) + "\r\n";
        }
    };
    // 100 entries plus 50 × 98 = 5,000 addresses in all.
    web(1, 100);
    for (int c = 0; c < kSubs; ++c) web(2 + c, 98);
    // The text is built in UTF-8 and converted whole, so the file on disk is GB18030.
    return Utf8ToGb18030(s);
}

} // namespace

int main(int argc, char** argv) {
    // A bad or non-positive argument gives 0 or less from atoi, which max raises to 1. The default
    // is 9 runs.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    char tmpl[] = "/tmp/bench_exports_XXXXXX";
    // mkdtemp fills in the XXXXXX in tmpl itself. On failure the program exits with 2.
    if (!::mkdtemp(tmpl)) return 2;
    const std::string dir = tmpl;
    const std::string path = dir + "/book.qdf";
    // The temporary stream is flushed and closed at the end of this statement, before any run
    // reads the file.
    std::ofstream(path, std::ios::binary) << Generate();

    std::vector<double> book, fav, favAgain, marks;
    int rows = 0, files = 0, links = 0;
    for (int r = 0; r < runs; ++r) {
        // The file object is made again each run, before t0, so its construction is outside the
        // four timings.
        TQuorinIniFile file(path, 2);
        auto t0 = Clock::now();
        const ExportResult b = ExportContactsWorkbook(file, 0, dir + "/contacts.xlsx");
        auto t1 = Clock::now();
        const std::string favourites = dir + "/fav" + std::to_string(r);
        const ExportResult f = ExportFavourites(file, 1, favourites);
        auto t2 = Clock::now();
        // Exports into the folder just filled, which times writing over existing shortcuts.
        const ExportResult again = ExportFavourites(file, 1, favourites); // over existing shortcuts
        auto t3 = Clock::now();
        const ExportResult m = ExportBookmarks(file, 1, dir + "/bookmarks.html");
        auto t4 = Clock::now();
        // On any failure the four error strings are printed run together and the program exits
        // with 2, leaving the temporary folder in place.
        if (!b.ok || !f.ok || !again.ok || !m.ok) {
            std::fprintf(stderr, "export failed: %s%s%s%s\n", b.error.c_str(), f.error.c_str(), again.error.c_str(),
                         m.error.c_str());
            return 2;
        }
        // The counts are overwritten each run and are the same every time, since the input never
        // changes.
        links = m.filesWritten;
        marks.push_back(Ms(t3, t4));
        rows = b.filesWritten;
        files = f.filesWritten;
        book.push_back(Ms(t0, t1));
        fav.push_back(Ms(t1, t2));
        favAgain.push_back(Ms(t2, t3));
        // Each run's favourites folder is deleted so they do not pile up in dir.
        std::filesystem::remove_all(favourites);
    }
    std::printf("workbook, %d contacts:             median %.1f ms (goal 2000 ms)\n", rows, Median(book));
    std::printf("favourites, %d addresses:          median %.1f ms (goal 2000 ms)\n", files, Median(fav));
    std::printf("favourites again over the same files: median %.1f ms\n", Median(favAgain));
    std::printf("bookmarks file, %d addresses:      median %.1f ms\n", links, Median(marks));
    // The temporary folder is removed only on this successful path.
    std::filesystem::remove_all(dir);
    return 0;
}
