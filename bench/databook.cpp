// Personal data file, in one run:
//  1. `cdvault-cli data list` of a book of 100,000 web addresses (about 8.7 MB of GBK text):
//     time and the process's peak memory against the file's size;
//  2. `cdvault-cli data import-old` of old address books of about 10, 20 and 40 MB: time and
//     peak memory against the old file's size, so that their growth with the size shows;
//  3. in this process: opening a book of 200 categories and 10,000 records (about 2 MB) and
//     showing its largest category, then one record edit written to disk.
// Usage: bench_databook [RUNS [MB]]  (RUNS of each case, the median printed; default 5; MB adds an
// old book of that size to the import case, as 200 for one the size of a long-kept book)
#include "benchutil.h"
#include "core/common/encoding.h"
#include "core/databook/datafile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace vantaro;
using Clock = std::chrono::steady_clock;

// CPU time of the process: on a loaded machine it shows what the work costs without waiting
// for a core (the wait for the disk is not in it).
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

namespace {

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char* kSurnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
const char* kWords[] = {"新闻", "软件", "下载", "论坛", "音乐", "电影", "学习", "工作", "朋友", "同学"};

// Category 0 holds 2,000 contacts; 99 more contact categories share 2,000 contacts and
// 100 web address categories hold 6,000 addresses.
std::string Generate() {
    std::string s = "[DataOption]\r\nLastSelInd=0\r\n[addrclass]\r\ncount=200\r\n";
    for (int c = 0; c < 200; ++c) {
        const std::string k = std::to_string(c) + ".";
        const int type = c < 100 ? kTypeContact : kTypeWeb;
        s += k + "htype=" + std::to_string(type) + "\r\n" + k + "hassociate=" + std::to_string(c) + "\r\n" + k +
             "hCategoryName=" + kWords[c % 10] + "分类" + std::to_string(c) + "\r\n" + k +
             "hlevel=" + (c % 100 == 0 ? "0" : "1") + "\r\n";
    }
    for (int c = 0; c < 200; ++c) {
        const int n = c == 0 ? 2000 : c < 100 ? (c <= 20 ? 21 : 20) : 60;
        s += "[" + std::to_string(c) + "]\r\ncount=" + std::to_string(n) + "\r\n";
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i) + ".";
            const std::string who = std::string(kSurnames[(i + c) % 10]) + kWords[i % 10] + std::to_string(i);
            if (c < 100) {
                s += k + "hyourname=" + who + "\r\n" + k + "hhomepage=http://www.example" + std::to_string(i) +
                     ".cn/~" + std::to_string(c) + "\r\n" + k + "hemail=user" + std::to_string(i) +
                     "@example.cn\r\n" + k + "hshouji1=139" + std::to_string(10000000 + i) + "\r\n" + k +
                     "hxiaomingtong1=0571" + std::to_string(8000000 + i) + "\r\n" + k + "hphone1=0571-" +
                     std::to_string(86000000 + i) + "\r\n" + k + "hqq1=" + std::to_string(100000 + i * 7) + "\r\n" + k +
                     "hgonghang=\r\n" + k + "hjianghang=\r\n" + k + "hnonghang=\r\n" + k +
                     "hshengfengzhengTrue=\r\n" + k + "hshengfengzhengFalse=" + who + "备注\r\n";
            } else {
                s += k + "HName=" + who + "的主页\r\n" + k + "HAdrr=http://www.site" + std::to_string(i) + ".com.cn/" +
                     kWords[i % 10] + "\r\n" + k + "HImageVerify=17\r\n";
            }
        }
    }
    return Utf8ToGb18030(s);
}

// One category of n web addresses, about 87 bytes a record.
std::string GenerateBook(int n) {
    std::string s = "[DataOption]\r\nLastSelInd=0\r\n[addrclass]\r\ncount=1\r\n0.htype=1\r\n0.hassociate=0\r\n"
                    "0.hCategoryName=网址\r\n0.hlevel=0\r\n[0]\r\ncount=" +
                    std::to_string(n) + "\r\n";
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i) + ".";
        s += k + "HName=" + kSurnames[i % 10] + kWords[i % 10] + std::to_string(i) + "的主页\r\n" + k +
             "HAdrr=http://www.site" + std::to_string(i) + ".com.cn/" + kWords[i % 10] + "\r\n" + k +
             "HImageVerify=17\r\n";
    }
    return Utf8ToGb18030(s);
}

// An old address book of about `megabytes` MB: 50 contact categories of old contact keys, with
// a web address and a serial key category among them, and an entry 0 and a skipped type.
std::string GenerateOld(double megabytes) {
    const int perCategory = static_cast<int>(megabytes * 1048576 / 50 / 236);
    std::string s = "[addrclass]\r\ncount=53\r\n0.htype=0\r\n0.hassociate=0\r\n0.hCategoryName=root\r\n0.hlevel=0\r\n";
    auto typeOf = [](int c) { return c == 51 ? 1 : c == 52 ? 5 : c == 25 ? 2 : 3; };
    for (int c = 1; c <= 52; ++c) {
        const std::string k = std::to_string(c) + ".";
        s += k + "htype=" + std::to_string(typeOf(c)) + "\r\n" + k + "hassociate=" + std::to_string(c + 100) +
             "\r\n" + k + "hCategoryName=" + kWords[c % 10] + std::to_string(c) + "\r\n" + k + "hlevel=1\r\n";
    }
    for (int c = 1; c <= 52; ++c) {
        s += "[" + std::to_string(c + 100) + "]\r\ncount=" + std::to_string(perCategory) + "\r\n";
        for (int i = 0; i < perCategory; ++i) {
            const std::string k = std::to_string(i) + ".";
            const std::string who = std::string(kSurnames[(i + c) % 10]) + kWords[i % 10] + std::to_string(i);
            if (typeOf(c) == 1) {
                s += k + "HName=" + who + "的主页\r\n" + k + "HAdrr=http://www.site" + std::to_string(i) +
                     ".com.cn/\r\n" + k + "HImageVerify=17\r\n";
            } else if (typeOf(c) == 5) {
                s += k + "hSoftKeyname=软件" + std::to_string(i) + "\r\n" + k + "hversion=1." + std::to_string(i % 9) +
                     "\r\n" + k + "hversiontype=专业版\r\n" + k + "hcdkey=ABCD-" + std::to_string(100000 + i) +
                     "-XYZ\r\n" + k + "hmemo=" + who + "\r\n";
            } else {
                s += k + "hyourname=" + who + "\r\n" + k + "hhomepage=http://www.example" + std::to_string(i) +
                     ".cn/~" + std::to_string(c) + "\r\n" + k + "hemail=user" + std::to_string(i) +
                     "@example.cn\r\n" + k + "hshouji=139" + std::to_string(10000000 + i) + "\r\n" + k +
                     "hxiaomingtong=0571" + std::to_string(8000000 + i) + "\r\n" + k + "hphone=0571-" +
                     std::to_string(86000000 + i) + "\r\n" + k + "hqq=" + std::to_string(100000 + i * 7) + "\r\n" +
                     k + "hmemo=" + who + "备注\r\n";
            }
        }
    }
    return Utf8ToGb18030(s);
}

struct Measured {
    double wallMs = 0, cpuMs = 0, peakMb = 0;
};

// Runs argv with its output thrown away: wall time, CPU time and peak memory of the process.
Measured RunCli(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    Measured m;
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(2);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    posix_spawn_file_actions_destroy(&fa);
    m.wallMs = Ms(start, Clock::now());
    m.cpuMs = ru.ru_utime.tv_sec * 1e3 + ru.ru_utime.tv_usec / 1e3 + ru.ru_stime.tv_sec * 1e3 + ru.ru_stime.tv_usec / 1e3;
    m.peakMb = ru.ru_maxrss / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
        std::exit(2);
    }
    return m;
}

// Writes a generated file from a child process: a child started later shares the peak memory
// of this process until its program is loaded, which would then count in its own peak.
size_t WriteGenerated(const std::string& path, const std::function<std::string()>& generate) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string bytes = generate();
        std::ofstream(path, std::ios::binary) << bytes;
        const size_t size = bytes.size();
        if (::write(fds[1], &size, sizeof size) != static_cast<ssize_t>(sizeof size)) std::_Exit(1);
        std::_Exit(0);
    }
    size_t size = 0;
    if (pid < 0 || ::read(fds[0], &size, sizeof size) != static_cast<ssize_t>(sizeof size)) std::exit(2);
    ::waitpid(pid, nullptr, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    return size;
}

Measured MedianOf(const std::vector<Measured>& v) {
    std::vector<double> w, c, p;
    for (const auto& m : v) {
        w.push_back(m.wallMs);
        c.push_back(m.cpuMs);
        p.push_back(m.peakMb);
    }
    return {Median(w), Median(c), Median(p)};
}

void ListCase(const std::string& dir, int runs) {
    const std::string cli = benchutil::BesideMe("cdvault-cli"), path = dir + "/list.qdf";
    const size_t fileSize = WriteGenerated(path, [] { return GenerateBook(100000); });
    std::vector<Measured> all;
    for (int r = 0; r < runs; ++r) all.push_back(RunCli({cli, "data", "list", path, "0"}));
    const Measured m = MedianOf(all);
    const double mb = fileSize / 1048576.0;
    std::printf("data list, 100000 records, %.2f MB: median wall %.0f ms (goal < 300), cpu %.0f ms, "
                "peak %.1f MB = %.2fx the file (goal < 3x)\n",
                mb, m.wallMs, m.cpuMs, m.peakMb, m.peakMb / mb);
    // The same file once more through the reading of categories only.
    std::vector<Measured> tree;
    for (int r = 0; r < runs; ++r) tree.push_back(RunCli({cli, "data", "tree", path}));
    const Measured t = MedianOf(tree);
    std::printf("data tree of the same file:                   median wall %.0f ms, cpu %.0f ms, peak %.1f MB\n",
                t.wallMs, t.cpuMs, t.peakMb);
    std::filesystem::remove(path);
}

void ImportCase(const std::string& dir, int runs, double extraMb) {
    const std::string cli = benchutil::BesideMe("cdvault-cli"), old = dir + "/old.plb", target = dir + "/new.qdf";
    std::printf("data import-old by size (goal: peak < 3x the old file, time linear in it):\n");
    std::vector<double> sizes{10.0, 20.0, 40.0};
    if (extraMb > 0) sizes.push_back(extraMb);
    for (const double size : sizes) {
        const size_t fileSize = WriteGenerated(old, [size] { return GenerateOld(size); });
        std::vector<Measured> all;
        for (int r = 0; r < runs; ++r) {
            std::filesystem::remove(target);
            all.push_back(RunCli({cli, "data", "import-old", old, target}));
        }
        const Measured m = MedianOf(all);
        const double mb = fileSize / 1048576.0;
        std::printf("  old file %5.1f MB -> %5.1f MB: median wall %6.0f ms, cpu %6.0f ms (%.0f ms/MB), "
                    "peak %6.1f MB = %.2fx the old file\n",
                    mb, std::filesystem::file_size(target) / 1048576.0, m.wallMs, m.cpuMs, m.cpuMs / mb, m.peakMb,
                    m.peakMb / mb);
    }
    std::filesystem::remove(old);
    std::filesystem::remove(target);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/bench_databook_XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const std::string dir = tmpl;
    ListCase(dir, runs);
    ImportCase(dir, runs, argc > 2 ? std::atof(argv[2]) : 0.0);
    const std::string path = dir + "/book.qdf";
    const std::string bytes = Generate();
    std::ofstream(path, std::ios::binary) << bytes;
    std::printf("data file: %.2f MB, 200 categories, 10000 records\n", bytes.size() / 1048576.0);

    std::vector<double> open, show, both, edit, editSmall, bothCpu, editCpu;
    size_t shown = 0;
    for (int r = 0; r < runs; ++r) {
        const double c0 = CpuMs();
        auto t0 = Clock::now();
        TQuorinIniFile file(path, 2);
        std::atomic<bool> stop{false};
        LoadedTree tree = LoadCategoryTree(file, stop);
        auto t1 = Clock::now();
        auto rows = ReadRecords(*file.Snapshot(), tree.nodes[0].id, tree.nodes[0].type);
        auto t2 = Clock::now();
        bothCpu.push_back(CpuMs() - c0);
        open.push_back(Ms(t0, t1));
        show.push_back(Ms(t1, t2));
        both.push_back(Ms(t0, t2));
        shown = rows.size();

        // The editor's OK: one field changed, the category's section rewritten, the file replaced.
        rows[5].fields[0] = "改过的名字" + std::to_string(r);
        const double c3 = CpuMs();
        auto t3 = Clock::now();
        WriteRecords(file, tree.nodes[0].id, tree.nodes[0].type, rows);
        auto t4 = Clock::now();
        editCpu.push_back(CpuMs() - c3);
        edit.push_back(Ms(t3, t4));

        auto small = ReadRecords(*file.Snapshot(), 150, kTypeWeb);
        small[0].fields[0] = "小" + std::to_string(r);
        auto t5 = Clock::now();
        WriteRecords(file, 150, kTypeWeb, small);
        editSmall.push_back(Ms(t5, Clock::now()));
    }
    // The disk's share: the same number of bytes written to a new file, flushed and renamed.
    std::vector<double> disk;
    for (int r = 0; r < runs; ++r) {
        auto t0 = Clock::now();
        const std::string tmp = dir + "/probe.tmp";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) < 0 || ::fsync(fd) != 0) return 2;
        ::close(fd);
        std::rename(tmp.c_str(), (dir + "/probe").c_str());
        disk.push_back(Ms(t0, Clock::now()));
    }
    std::printf("records shown: %zu\n", shown);
    std::printf("open (parse + category tree): median %.1f ms\n", Median(open));
    std::printf("show largest category:        median %.1f ms\n", Median(show));
    std::printf("open + show together:         median %.1f ms (goal 150 ms), cpu %.1f ms\n", Median(both),
                Median(bothCpu));
    std::printf("edit 2000-record category + write: median %.1f ms (goal 50 ms), cpu %.1f ms\n", Median(edit),
                Median(editCpu));
    std::printf("edit 60-record category + write:   median %.1f ms\n", Median(editSmall));
    std::printf("disk alone (write %zu bytes, fsync, rename): median %.1f ms\n", bytes.size(), Median(disk));
    std::filesystem::remove_all(dir);
    return 0;
}
