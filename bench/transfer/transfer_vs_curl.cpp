// FTP get and put and HTTP get of netagent against curl, over a veth wire
// and over loopback, in network namespaces of the program's own (root only).
//
//   transfer_vs_curl [runs] [block]   default 3 runs per case (medians shown),
//                                     ours with the default block size
//
// Ours: data_size / data_time (HTTP: size_data / time_data) of the final
// report. curl: size / (time_total - time_pretransfer). CPU seconds per GiB:
// the agent's reaped job (ours), curl itself (curl).
#include "transfer_testbed.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace transfertest;

namespace {

constexpr uint64_t kGiB = 1ull << 30;

// Takes the middle of the sorted copy, or the upper of the two middle values for an even count:
// four runs give the third smallest. An empty list gives 0, which is what main prints for a case
// whose runs all failed.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU seconds of the agent's reaped children (its jobs).
double agentChildCpu(pid_t agent)
{
    std::ifstream in("/proc/" + std::to_string(agent) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name in parentheses can itself hold spaces and parentheses, so the split starts
    // two characters past the last ')', at the state letter. That makes f[0] field 3, and field n
    // is f[n - 3].
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> f;
    for (std::string w; fields >> w;)
        f.push_back(w);
    // After the name: state is field 3; cutime and cstime are fields 16 and 17.
    if (f.size() < 15)
        return 0;
    // Fields 16 and 17 are therefore f[13] and f[14], counted in clock ticks: at 100 ticks a
    // second, 150 + 50 ticks are 2.0 s. The kernel adds a child only once it has been waited for,
    // and the sum is cumulative, so ours() takes the difference of two readings.
    return (std::stod(f[13]) + std::stod(f[14])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// User plus system time of this program's own children that have been waited for. The value is
// cumulative, so curl() reads it before and after its run and earlier children drop out.
double childCpu()
{
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Both runners return this with ok still false when a run fails. main then leaves the run out, so
// the zeros don't pull the medians down.
struct Sample {
    double bytesPerSec = 0;
    double cpuPerGiB = 0;
    bool ok = false;
};

struct Case {
    const char* name;
    const char* path;  // "veth" or "lo"
    int port;          // agent port
    std::string host;
    enum { FtpGet, FtpPut, HttpGet } kind;
};

int g_block = 0;  // bytes per read or write of ours; 0: the test's default

Sample ours(TransferTestbed& bed, const Case& c, int run)
{
    std::vector<std::string> args;
    int type = 20114;
    std::string size = "size_data", time = "time_data";
    if (c.kind == Case::HttpGet) {
        args = {"httpget", "--port", std::to_string(c.port), "--url", "http://" + c.host + "/2G"};
        type = 20116;
    } else {
        bool put = c.kind == Case::FtpPut;
        args = {put ? "ftpput" : "ftpget", "--port", std::to_string(c.port), "--host", c.host, "--path",
                put ? "/incoming/ours" + std::to_string(run) : "/pub/2G", "--user", "anonymous",
                "--password-file", bed.passwordFile(), "--passive"};
        if (put)
            args.insert(args.end(), {"--size", std::to_string(kGiB)});
        // The report type and its field names depend on the test. FTP reports are read by
        // data_size and data_time, while HTTP keeps the names set at the top.
        type = put ? 20115 : 20114;
        size = "data_size";
        time = "data_time";
    }
    if (g_block > 0)
        args.insert(args.end(), {"--blocksize", std::to_string(g_block)});
    double cpu0 = agentChildCpu(bed.agent().pid());
    auto r = bed.cli(args, 600000);
    double cpu = agentChildCpu(bed.agent().pid()) - cpu0;
    auto lines = linesOfType(parseCliLines(r.out), type);
    Sample s;
    if (r.exitCode != 0 || lines.empty()) {
        fprintf(stderr, "ours %s %s failed:\n%s%s\n", c.name, c.path, r.out.c_str(), r.err.c_str());
        return s;
    }
    double bytes = static_cast<double>(lines.back().num(size));
    double ms = static_cast<double>(lines.back().num(time));
    // The time field is in milliseconds: 2147483648 bytes in 2000 ms are 1073741824 bytes/s, shown
    // as 1073.7 MB/s. A time of 0 gives rate 0 instead of a division by zero.
    s.bytesPerSec = ms > 0 ? bytes * 1000 / ms : 0;
    // Dividing by the size in GiB makes the 1 GiB put comparable with the 2 GiB gets: 1.5 CPU
    // seconds for 2 GiB count as 0.75.
    s.cpuPerGiB = cpu / (bytes / kGiB);
    s.ok = true;
    return s;
}

Sample curl(TransferTestbed& bed, TransferPeers& servers, const Case& c, int run)
{
    std::vector<std::string> args = {"curl", "-s", "-S", "--disable-epsv"};
    if (c.kind == Case::HttpGet)
        args.insert(args.end(), {"-o", "/dev/null", "http://" + c.host + "/2G"});
    else if (c.kind == Case::FtpGet)
        args.insert(args.end(), {"-o", "/dev/null", "ftp://" + c.host + "/pub/2G"});
    else
        args.insert(args.end(), {"-T", servers.root() + "/pub/1G",
                                 "ftp://" + c.host + "/incoming/curl" + std::to_string(run)});
    // curl writes these four numbers to stdout when it is done. The body of a get goes to
    // /dev/null, so they stand there alone for the sscanf below.
    args.insert(args.end(), {"-w", "%{size_download} %{size_upload} %{time_total} %{time_pretransfer}"});
    double cpu0 = childCpu();
    b500::ProcessOptions o;
    o.timeoutMs = 600000;
    auto r = bed.agentNs().run(args, o);
    double cpu = childCpu() - cpu0;
    Sample s;
    double down = 0, up = 0, total = 0, pre = 0;
    // A total no larger than the pretransfer time is refused as well, because their difference is
    // the divisor of the rate.
    if (!r.ok() || sscanf(r.out.c_str(), "%lf %lf %lf %lf", &down, &up, &total, &pre) != 4 || total <= pre) {
        fprintf(stderr, "curl %s %s failed: %s %s\n", c.name, c.path, r.out.c_str(), r.err.c_str());
        return s;
    }
    double bytes = c.kind == Case::FtpPut ? up : down;
    s.bytesPerSec = bytes / (total - pre);
    s.cpuPerGiB = cpu / (bytes / kGiB);
    s.ok = true;
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that isn't a number, so such an argument, like a negative one, ends up
    // as one run; for the block size it ends up as 0, the default.
    int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    g_block = argc > 2 ? std::max(0, atoi(argv[2])) : 0;
    std::string why = b500test::netnsUnavailable();
    if (!why.empty()) {
        printf("transfer_vs_curl: %s\n", why.c_str());
        return 0;
    }
    TransferTestbed bed;
    if (!bed.up({}, &why)) {
        fprintf(stderr, "transfer_vs_curl: %s\n", why.c_str());
        return 1;
    }
    // Each set of servers needs both files: 2G is what both tools download, 1G is what curl
    // uploads.
    for (TransferPeers* p : {&bed.peers(), &bed.local()})
        if (!p->sparseFile("2G", 2 * kGiB, &why) || !p->sparseFile("1G", kGiB, &why)) {
            fprintf(stderr, "transfer_vs_curl: %s\n", why.c_str());
            return 1;
        }
    if (!bed.peers().startFtp("192.0.2.2", 21, false, &why) || !bed.peers().startHttp({"192.0.2.2"}, 80, &why) ||
        !bed.local().startFtp("127.0.0.1", 21, false, &why) || !bed.local().startHttp({"127.0.0.1"}, 80, &why)) {
        fprintf(stderr, "transfer_vs_curl: %s\n", why.c_str());
        return 1;
    }
    const Case cases[] = {
        {"ftp get 2 GiB (PASV)", "veth", 1, "192.0.2.2", Case::FtpGet},
        {"ftp put 1 GiB", "veth", 1, "192.0.2.2", Case::FtpPut},
        {"http get 2 GiB", "veth", 1, "192.0.2.2", Case::HttpGet},
        {"ftp get 2 GiB (PASV)", "lo", 2, "127.0.0.1", Case::FtpGet},
        {"ftp put 1 GiB", "lo", 2, "127.0.0.1", Case::FtpPut},
        {"http get 2 GiB", "lo", 2, "127.0.0.1", Case::HttpGet},
    };
    printf("%-22s %-5s %12s %12s %7s %14s %14s\n", "case", "path", "ours MB/s", "curl MB/s", "ratio",
           "ours CPU s/GiB", "curl CPU s/GiB");
    for (const Case& c : cases) {
        TransferPeers& servers = std::string(c.path) == "lo" ? bed.local() : bed.peers();
        std::vector<double> o, u, oc, uc;
        for (int i = 0; i < runs; ++i) {
            Sample a = ours(bed, c, i);
            Sample b = curl(bed, servers, c, i);
            if (a.ok) {
                o.push_back(a.bytesPerSec);
                oc.push_back(a.cpuPerGiB);
            }
            if (b.ok) {
                u.push_back(b.bytesPerSec);
                uc.push_back(b.cpuPerGiB);
            }
            // The uploads of a run go before the next one starts, so they don't pile up on disk.
            // In the get cases neither file exists and the failed unlink is ignored.
            unlink((servers.root() + "/incoming/ours" + std::to_string(i)).c_str());
            unlink((servers.root() + "/incoming/curl" + std::to_string(i)).c_str());
        }
        // Both medians are rates, so a ratio above 1 means ours is faster: 1200 against 1000 MB/s
        // prints 1.20. Without a good curl run the ratio is printed as 0.
        double mo = median(o), mu = median(u);
        printf("%-22s %-5s %12.1f %12.1f %7.2f %14.3f %14.3f\n", c.name, c.path, mo / 1e6, mu / 1e6,
               mu > 0 ? mo / mu : 0.0, median(oc), median(uc));
        fflush(stdout);
    }
    return 0;
}
