// Personal data file: opening a generated book of 200 categories and 10,000 records (about
// 2 MB of GBK text) and showing its largest category, then one record edit written to disk.
#include "core/common/encoding.h"
#include "core/databook/datafile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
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

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    char tmpl[] = "/tmp/bench_databook_XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const std::string dir = tmpl;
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
