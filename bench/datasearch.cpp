// Personal data batch search over 100 data files of 2,000 records each (about 40 MB of GBK
// text), in this process and through `cdvault-cli data search`, set beside `grep -F -i -c` over
// the same files for the same text; then a 10 MB data file whose values are long runs of the
// bytes a reader looks for.
// Usage: bench_datasearch [WORK_FOLDER]  (default: a new folder under /tmp, removed afterwards)
#include "benchutil.h"
#include "core/common/encoding.h"
#include "core/databook/datasearch.h"
#include "grepcount.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>


namespace {

constexpr int kFiles = 100;
constexpr int kCategories = 20;
constexpr int kRecordsPerCategory = 100; // 2,000 records per file

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char* kSurnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
const char* kWords[] = {"新闻", "软件", "下载", "论坛", "音乐", "电影", "学习", "工作", "朋友", "同学"};

// Categories cycle through contacts, web addresses and serial keys.
std::string Generate(int file) {
    std::string s = "[DataOption]\r\nLastSelInd=0\r\n[addrclass]\r\ncount=" + std::to_string(kCategories) + "\r\n";
    auto typeOf = [](int c) { return c % 3 == 0 ? 3 : c % 3 == 1 ? 1 : 5; };
    for (int c = 0; c < kCategories; ++c) {
        const std::string k = std::to_string(c) + ".";
        s += k + "htype=" + std::to_string(typeOf(c)) + "\r\n" + k + "hassociate=" + std::to_string(c) + "\r\n" + k +
             "hCategoryName=" + kWords[c % 10] + "分类" + std::to_string(c) + "\r\n" + k + "hlevel=0\r\n";
    }
    for (int c = 0; c < kCategories; ++c) {
        s += "[" + std::to_string(c) + "]\r\ncount=" + std::to_string(kRecordsPerCategory) + "\r\n";
        for (int i = 0; i < kRecordsPerCategory; ++i) {
            const std::string k = std::to_string(i) + ".";
            const int n = file * 1000 + c * kRecordsPerCategory + i;
            const std::string who = std::string(kSurnames[n % 10]) + kWords[(n / 10) % 10] + std::to_string(n);
            switch (typeOf(c)) {
            case 3:
                s += k + "hyourname=" + who + "\r\n" + k + "hhomepage=http://www.example" + std::to_string(n) +
                     ".cn/~user\r\n" + k + "hemail=user" + std::to_string(n) + "@example.com.cn\r\n" + k +
                     "hshouji1=139" + std::to_string(10000000 + n) + "\r\n" + k + "hxiaomingtong1=0571" +
                     std::to_string(8000000 + n) + "\r\n" + k + "hphone1=0571-" + std::to_string(86000000 + n) +
                     "\r\n" + k + "hqq1=" + std::to_string(100000 + n * 7) + "\r\n" + k + "hgonghang=9558" +
                     std::to_string(1000000000 + n) + "\r\n" + k + "hjianghang=\r\n" + k + "hnonghang=\r\n" + k +
                     "hshengfengzhengTrue=33010" + std::to_string(100000000 + n) + "\r\n" + k +
                     "hshengfengzhengFalse=" + who + "的备注，电话联系\r\n";
                break;
            case 1:
                s += k + "HName=" + who + "的主页\r\n" + k + "HAdrr=http://www.site" + std::to_string(n) +
                     ".com.cn/" + kWords[n % 10] + "/index.html\r\n" + k + "HImageVerify=17\r\n";
                break;
            default:
                s += k + "hSoftKeyname=Office " + kWords[n % 10] + std::to_string(n) + "\r\n" + k +
                     "hversion=2003 SP" + std::to_string(n % 4) + "\r\n" + k + "hversiontype=Professional\r\n" + k +
                     "hcdkey=ABCDE-" + std::to_string(10000 + n % 90000) + "-FGHIJ-KLMNO-PQRST\r\n" + k +
                     "hmemo=" + who + "买的正版\r\n";
            }
        }
    }
    return vantaro::Utf8ToGb18030(s);
}

long RunGrep(const std::vector<std::string>& files, const std::string& pattern, const std::string& outFile,
             double& ms) {
    // The bytes of the pattern are the files' bytes: no locale may reinterpret them, and -i folds
    // A-Z only, as the search does.
    std::string c = "LC_ALL=C";
    char* envp[] = {c.data(), nullptr};
    return GrepCount(files, pattern, outFile, ms, envp, true);
}

// One record per shape, 2 MB each: the text found at every other byte, a line of one letter,
// runs of quotes and of "=", and lines ended by CR alone.
std::string LongValues() {
    const std::size_t n = 2 * 1024 * 1024;
    auto repeat = [n](std::string_view unit) {
        std::string out;
        out.reserve(n + unit.size());
        while (out.size() < n) out += unit;
        return out;
    };
    std::string s = "[addrclass]\r\ncount=1\r\n0.htype=1\r\n0.hassociate=0\r\n0.hCategoryName=long\r\n[0]\r\ncount=5\r\n";
    const std::string values[] = {repeat("x="), repeat("X"), repeat("\""), repeat("="), repeat("x\r")};
    for (int i = 0; i < 5; ++i) s += std::to_string(i) + ".HName=" + values[i] + "\r\n";
    return s;
}

struct Counter : vantaro::TDataSearchObserver {
    std::size_t hits = 0;
    void HitsFound(const std::string&, const std::string&, const vantaro::TDataHits& batch) override {
        hits += batch.size();
    }
};

double ChildrenCpuMs() {
    struct rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The command line's time, its processor time (its threads' together) in cpuMs, its output
// counted in lines.
double RunCli(const std::string& cli, const std::string& text, const std::vector<std::string>& files,
              const std::string& outFile, long& lines, double& cpuMs) {
    std::vector<std::string> args{cli, "data", "search", "--", text};
    args.insert(args.end(), files.begin(), files.end());
    const double before = ChildrenCpuMs();
    const double s = benchutil::Run(args, outFile).first;
    cpuMs = ChildrenCpuMs() - before;
    std::ifstream in(outFile);
    std::string line;
    lines = 0;
    while (std::getline(in, line)) ++lines;
    return s * 1000;
}

} // namespace

int main(int argc, char** argv) {
    std::string work;
    bool keep = argc > 1;
    if (keep) {
        work = argv[1];
        ::mkdir(work.c_str(), 0755);
    } else {
        char tmpl[] = "/tmp/vantaro_bench_datasearch_XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        work = tmpl;
    }
    const std::string cli = benchutil::BesideMe("cdvault-cli");
    const bool haveCli = ::access(cli.c_str(), X_OK) == 0;
    std::vector<vantaro::TDataSearchLine> lines;
    std::vector<std::string> files;
    std::uintmax_t total = 0;
    for (int i = 0; i < kFiles; ++i) {
        lines.push_back({work + "/book" + std::to_string(i) + ".qdf", true});
        files.push_back(lines.back().path);
        struct stat st {};
        if (::stat(lines.back().path.c_str(), &st) != 0) {
            std::ofstream(lines.back().path, std::ios::binary) << Generate(i);
            ::stat(lines.back().path.c_str(), &st);
        }
        total += static_cast<std::uintmax_t>(st.st_size);
    }
    std::printf("%d data files x %d records, %.1f MB\n", kFiles, kCategories * kRecordsPerCategory,
                total / 1048576.0);

    // A rare text (one person), a text of a few thousand hits, one in nearly every contact (ASCII
    // values, printed as they are) and one in nearly every record (values decoded for every hit).
    const std::vector<const char*> texts{"陈音乐12345", "赵音乐", "Example", "的"};
    std::atomic<bool> stop{false};
    const int runs = 7; // the machine may be shared: compare medians
    for (const char* text : texts) {
        std::vector<double> searchMs, cliMs, cliCpuMs, grepMs;
        std::size_t hits = 0;
        long grepCount = 0, cliLines = 0;
        const std::string pattern = vantaro::Utf8ToGb18030(text);
        for (int run = 0; run < runs; ++run) {
            Counter counter;
            auto start = Clock::now();
            auto outcome = vantaro::SearchDataFiles(lines, text, stop, counter);
            searchMs.push_back(Ms(Clock::now() - start));
            hits = counter.hits;
            if (!outcome.failures.empty()) std::printf("failures: %zu\n", outcome.failures.size());
            if (haveCli) {
                double cpu = 0;
                cliMs.push_back(RunCli(cli, text, files, work + "/cli.out", cliLines, cpu));
                cliCpuMs.push_back(cpu);
            }
            double g = 0;
            grepCount = RunGrep(files, pattern, work + "/grep.count", g);
            grepMs.push_back(g);
        }
        const double grep = Median(grepMs);
        std::printf("text \"%s\": hits %zu, grep -F -i -c lines %ld\n", text, hits, grepCount);
        std::printf("  search in process : median %7.1f ms  %.2fx grep\n", Median(searchMs), Median(searchMs) / grep);
        if (haveCli)
            std::printf("  cdvault-cli       : median %7.1f ms  %.2fx grep (%ld lines; processor time %.1f ms, "
                        "its threads together)\n",
                        Median(cliMs), Median(cliMs) / grep, cliLines, Median(cliCpuMs));
        std::printf("  grep -F -i -c     : median %7.1f ms\n", grep);
    }
    std::printf("goals: cdvault-cli under 2x grep for the text of a few thousand hits (赵音乐), under 3x for the "
                "text in nearly every record (的)\n");

    // Long values: every line read once, whatever it holds.
    const std::string longFile = work + "/long.qdf";
    std::ofstream(longFile, std::ios::binary) << LongValues();
    std::printf("one data file of five 2 MB values (x=x=..., XXXX..., quotes, '=' runs, CR-only lines)\n");
    for (const char* text : {"X", "\"", "="}) {
        std::vector<double> searchMs, cliMs, grepMs;
        std::size_t hits = 0;
        long cliLines = 0;
        for (int run = 0; run < 5; ++run) {
            Counter counter;
            auto start = Clock::now();
            vantaro::SearchDataFiles({{longFile, true}}, text, stop, counter);
            searchMs.push_back(Ms(Clock::now() - start));
            hits = counter.hits;
            double cpu = 0;
            if (haveCli) cliMs.push_back(RunCli(cli, text, {longFile}, work + "/cli.out", cliLines, cpu));
            double g = 0;
            RunGrep({longFile}, text, work + "/grep.count", g);
            grepMs.push_back(g);
        }
        const double grep = Median(grepMs);
        std::printf("text \"%s\": hits %zu\n  search in process : median %7.1f ms  %.2fx grep\n", text, hits,
                    Median(searchMs), Median(searchMs) / grep);
        if (haveCli) std::printf("  cdvault-cli       : median %7.1f ms  %.2fx grep\n", Median(cliMs), Median(cliMs) / grep);
        std::printf("  grep -F -i -c     : median %7.1f ms\n", grep);
    }
    if (!keep) std::filesystem::remove_all(work);
    return 0;
}
