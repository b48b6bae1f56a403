// engine_figures: what the running engine costs and how fast it answers, on
// the simulated module with the system clock and the chip answering at once.
// Each figure is printed with a reference measured in the same run and the
// ratio of the two.
//
//   B500_FAKEROOT=$PWD/build/sim-root build/bin/engine_figures [--quick]
//
//   idle engine       after INIT, no test, 60 s: CPU % of one core and
//                     wake-ups a second of all its threads
//                     (/proc/self/task/*/schedstat); reference: one thread
//                     sleeping 1 ms in a loop, measured in the same windows
//                     on the same core (12 windows of 5 s, medians)
//   event->callback   10,000 link-state events injected on link 3, from the
//                     simulator's enqueue to the callback; reference: the
//                     polling thread's 1 ms poll period
//   command round trip 10,000 PMD_STATUSGET through eng_sendMessage;
//                     reference: a POSIX-queue ping-pong between two threads
//   reporter pacing   300 cycles with a test on one pair in data: mean period,
//                     worst deviation from the 1 s grid, drift; reference: a
//                     clock_nanosleep(TIMER_ABSTIME) loop over the same time
// --quick shortens every phase for a smoke run.
//
// The engine's Ethernet OAM threads run on usb0. Without one (and as root)
// the program runs in a network namespace of its own with usb0 (one end of a
// veth pair), so those threads are part of the figures as on the unit;
// otherwise it says that they did not start.
#include "board_module.h"
#include "choices.h"
#include "clock.h"
#include "engine_hooks.h"
#include "idc_engine.h"
#include "line_counters.h"
#include "lib_dsl_chip_msg.h"
#include "module_sim.h"
#include "trx4_interface.h"
#include "trx4_wire.h"
#include "../quiet_stdout.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <mqueue.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

int64_t nowNs() { return b500::clock().monotonicNs(); }

using Quiet = benchutil::QuietStdout;

// CPU time and time slices of one thread (/proc/self/task/<tid>/schedstat:
// ns on a CPU, ns waiting, slices run).
struct Usage {
    double cpuS = 0;
    uint64_t slices = 0;
};

Usage taskUsage(const std::string& tid)
{
    Usage u;
    if (FILE* f = fopen(("/proc/self/task/" + tid + "/schedstat").c_str(), "r")) {
        unsigned long long run, wait, slices;
        if (fscanf(f, "%llu %llu %llu", &run, &wait, &slices) == 3) {
            u.cpuS = static_cast<double>(run) / 1e9;
            u.slices = slices;
        }
        fclose(f);
    }
    return u;
}

// Every thread of the process but the measuring one, by id.
std::map<std::string, Usage> threadUsage()
{
    std::map<std::string, Usage> all;
    const std::string self = std::to_string(gettid());
    if (DIR* d = opendir("/proc/self/task")) {
        while (struct dirent* e = readdir(d)) {
            if (e->d_name[0] == '.' || self == e->d_name)
                continue;
            all[e->d_name] = taskUsage(e->d_name);
        }
        closedir(d);
    }
    return all;
}

struct Load {
    double cpuPct, wakeups;
};

Load load(const Usage& a, const Usage& b, double seconds)
{
    return {100.0 * (b.cpuS - a.cpuS) / seconds, static_cast<double>(b.slices - a.slices) / seconds};
}

// The engine's threads and the reference loop (one bare thread sleeping
// 1 ms at a time), over the same window: a busy machine weighs on both
// alike. Several windows in turn; the medians are printed.
struct Idle {
    Load ours, reference;
};

// Puts every thread of the process on the CPU set (the engine's threads and
// the reference loop then run on the same core: same clock, same caches).
void pinAll(const cpu_set_t& set)
{
    if (DIR* d = opendir("/proc/self/task")) {
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                sched_setaffinity(atoi(e->d_name), sizeof set, &set);
        closedir(d);
    }
}

Idle measureIdle(double seconds, int windows)
{
    std::atomic<bool> stop{false};
    std::atomic<pid_t> refTid{0};
    std::thread ref([&] {
        refTid = gettid();
        while (!stop)
            usleep(1000);
    });
    while (refTid.load() == 0)
        usleep(1000);
    cpu_set_t before, one;
    sched_getaffinity(0, sizeof before, &before);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pinAll(one);
    const std::string refId = std::to_string(refTid.load());
    std::vector<double> cpu, wake, refCpu, refWake;
    for (int w = 0; w < windows; ++w) {
        const auto a = threadUsage();
        const int64_t t0 = nowNs();
        b500::clock().sleepNs(static_cast<int64_t>(seconds / windows * 1e9));
        const auto b = threadUsage();
        const double dt = static_cast<double>(nowNs() - t0) / 1e9;
        Usage ua, ub;
        for (const auto& [tid, u] : b) {
            auto before = a.find(tid);
            if (tid == refId || before == a.end())
                continue;
            ub.cpuS += u.cpuS;
            ub.slices += u.slices;
            ua.cpuS += before->second.cpuS;
            ua.slices += before->second.slices;
        }
        const Load o = load(ua, ub, dt);
        const Load r = load(a.at(refId), b.at(refId), dt);
        cpu.push_back(o.cpuPct);
        wake.push_back(o.wakeups);
        refCpu.push_back(r.cpuPct);
        refWake.push_back(r.wakeups);
    }
    stop = true;
    ref.join();
    pinAll(before);
    auto med = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {{med(cpu), med(wake)}, {med(refCpu), med(refWake)}};
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

struct Stats {
    double mean, p50, p99;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    return {sum / v.size(), v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

// --- event to callback --------------------------------------------------------------

std::atomic<int64_t> g_callbackNs{-1};

int onCallback(SHDSL_CALLBACK_ID id, void*, int)
{
    if (id == CALLBACK_LINK_STATS)
        g_callbackNs = nowNs();
    return 0;
}

// Until link events call back themselves, this hook on the polling thread
// gives the link-state event its callback, so the path from the chip to the
// GUI callback is measured all the same.
void deliverLinkState(unsigned short, unsigned char* buf, unsigned short)
{
    SHDSL_LINK_INFO li = {static_cast<int32_t>(trx4wire::getLe32(buf + 4)),
                          status_conv(static_cast<int>(trx4wire::getLe32(buf + 8)))};
    eng_callback(CALLBACK_LINK_STATS, &li, sizeof li);
}

// --- queue ping-pong reference ---------------------------------------------------------

std::vector<double> queuePingPong(int n)
{
    struct mq_attr attr = {};
    attr.mq_maxmsg = 10;
    attr.mq_msgsize = 132;
    const std::string a = "/engine_figures_a_" + std::to_string(getpid());
    const std::string b = "/engine_figures_b_" + std::to_string(getpid());
    mqd_t qa = mq_open(a.c_str(), O_CREAT | O_RDWR, 0600, &attr);
    mqd_t qb = mq_open(b.c_str(), O_CREAT | O_RDWR, 0600, &attr);
    mq_unlink(a.c_str());
    mq_unlink(b.c_str());
    std::vector<double> rt;
    if (qa == (mqd_t)-1 || qb == (mqd_t)-1)
        return rt;
    std::thread echo([&] {
        char buf[132];
        for (int i = 0; i < n; ++i) {
            ssize_t len = mq_receive(qa, buf, sizeof buf, nullptr);
            mq_send(qb, buf, len > 0 ? static_cast<size_t>(len) : 0, 0);
        }
    });
    char msg[52] = {}, buf[132];
    for (int i = 0; i < n; ++i) {
        const int64_t t0 = nowNs();
        mq_send(qa, msg, sizeof msg, 0);
        mq_receive(qb, buf, sizeof buf, nullptr);
        rt.push_back(static_cast<double>(nowNs() - t0) / 1e3);
    }
    echo.join();
    mq_close(qa);
    mq_close(qb);
    return rt;
}

// --- pacing -----------------------------------------------------------------------------

std::mutex g_cycleLock;
std::vector<int64_t> g_cycles;

void onCycle(EngReporterPoint point, int)
{
    if (point != ENG_REPORTER_CYCLE)
        return;
    std::lock_guard<std::mutex> g(g_cycleLock);
    g_cycles.push_back(nowNs());
}

struct Pace {
    double meanMs, worstMs, driftMs;
};

Pace pace(const std::vector<int64_t>& t)
{
    Pace p = {0, 0, 0};
    if (t.size() < 2)
        return p;
    const size_t n = t.size() - 1;
    p.meanMs = static_cast<double>(t.back() - t.front()) / n / 1e6;
    for (size_t k = 0; k < t.size(); ++k) {
        const double dev = static_cast<double>(t[k] - t.front() - static_cast<int64_t>(k) * b500::kNsPerSec) / 1e6;
        p.worstMs = std::max(p.worstMs, std::fabs(dev));
    }
    p.driftMs = static_cast<double>(t.back() - t.front() - static_cast<int64_t>(n) * b500::kNsPerSec) / 1e6;
    return p;
}

}  // namespace

// A usb0 in a network namespace of this thread (and of the threads it
// starts) when there is none; false when none can be made.
bool ensureUsb0()
{
    if (if_nametoindex("usb0") != 0)
        return true;
    return geteuid() == 0 && unshare(CLONE_NEWNET) == 0 &&
           system("ip link add usb0 type veth peer name usb0-line && ip link set usb0-line up && ip link set usb0 up") == 0 &&
           if_nametoindex("usb0") != 0;
}

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    const bool usb0 = ensureUsb0();
    if (!usb0) {
        printf("engine_figures: no usb0 and none can be made here (needs root): Ethernet OAM threads not started\n");
        eng_set_ccm_init_hook([] { return 0; });
    }
    if (!getenv("B500_FAKEROOT"))
        setenv("B500_FAKEROOT", B500_SIM_ROOT, 1);
    b500::setClock(std::make_shared<b500::SystemClock>());
    const double idleS = quick ? 6 : 60;
    const int events = quick ? 500 : 10000;
    const int commands = quick ? 500 : 10000;
    const size_t cycles = quick ? 8 : 300;

    board_unmap_for_test();
    auto module = std::make_shared<sim::ModuleSim>();
    board_attach_simulator(module);
    sim::IdcEngine* idc = sim::IdcEngine::of(*module);
    idc->setAckDelayNs(-1, 0);
    eng_reset_for_test();
    printf("engine_figures: simulated module, system clock, acknowledgements without delay%s\n",
           quick ? " (--quick)" : "");

    int rc;
    {
        Quiet q;
        rc = eng_init(onCallback, 1, 0);
    }
    if (rc != 0) {
        fprintf(stderr, "engine_figures: eng_init failed (%d)\n", rc);
        return 1;
    }

    // Idle engine.
    Idle idle;
    {
        Quiet q;
        idle = measureIdle(idleS, quick ? 6 : 12);
    }

    // Chip event to callback.
    bool hooked = false;
    std::vector<double> lat;
    {
        Quiet q;
        unsigned flip = 0;
        for (int i = 0; i < events; ++i) {
            g_callbackNs = -1;
            const int64_t t0 = nowNs();
            idc->forceState(3, (flip++ & 1) ? 20 : 4);
            while (g_callbackNs.load() < 0 && nowNs() - t0 < b500::kNsPerSec)
                std::this_thread::yield();
            if (g_callbackNs.load() < 0) {
                if (hooked || i > 0)
                    break;
                // Link events do not call back yet: deliver them from a hook.
                eng_set_event_hook(EVT_PMD_LINKSTATE, deliverLinkState);
                hooked = true;
                --i;
                continue;
            }
            lat.push_back(static_cast<double>(g_callbackNs.load() - t0) / 1e3);
        }
        eng_set_event_hook(EVT_PMD_LINKSTATE, nullptr);
    }
    if (lat.size() < static_cast<size_t>(events)) {
        fprintf(stderr, "engine_figures: only %zu of %d events came back\n", lat.size(), events);
        return 1;
    }

    // Command round trip.
    std::vector<double> rt;
    {
        Quiet q;
        for (int i = 0; i < commands; ++i) {
            CMD_PMD_StatusGet cmd = {0};
            ACK_PMD_StatusGet ack;
            const int64_t t0 = nowNs();
            if (eng_sendMessage(CMD_PMD_STATUSGET, reinterpret_cast<unsigned char*>(&cmd), sizeof cmd,
                                reinterpret_cast<unsigned char*>(&ack), sizeof ack, nullptr) != 0)
                break;
            rt.push_back(static_cast<double>(nowNs() - t0) / 1e3);
        }
    }
    if (rt.size() < static_cast<size_t>(commands)) {
        fprintf(stderr, "engine_figures: a command failed after %zu\n", rt.size());
        return 1;
    }

    // Reporter pacing with a test on pair 0 in data; the reference loop runs
    // at the same time on a thread of its own.
    {
        std::lock_guard<std::recursive_mutex> g(module->mutex());
        sim::LineReadout r;
        r.rateKbps = 5696;
        r.attn[0] = 25;
        r.attn[1] = 26;
        r.pbo[0] = 1;
        r.pbo[1] = 2;
        r.margin[0] = 12;
        r.margin[1] = 10;
        idc->setPortSubtype(0, sim::choices::kPortSubtypeCo);
        idc->counters().lineUp(0, r);
        idc->counters().setEocReady(0, true);
    }
    idc->forceState(0, 3);
    eng::g_curType.store(SHDSL_TYPE_STU_C);
    eng::f_bEOCReady[0].store(1);
    eng::f_bShowTime.store(1);
    eng::f_bShowError.store(1);
    std::vector<int64_t> ref;
    {
        Quiet q;
        pthread_mutex_lock(&eng::d_lock);
        eng::g_retrain.store(1);
        pthread_mutex_unlock(&eng::d_lock);
        eng_set_reporter_hook(onCycle);
        std::thread refThread([&] {
            struct timespec next;
            clock_gettime(CLOCK_MONOTONIC, &next);
            for (size_t k = 0; k < cycles; ++k) {
                next.tv_sec += 1;
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                ref.push_back(nowNs());
            }
        });
        refThread.join();
        for (;;) {
            {
                std::lock_guard<std::mutex> g(g_cycleLock);
                if (g_cycles.size() >= cycles)
                    break;
            }
            b500::clock().sleepMs(50);
        }
        eng_set_reporter_hook(nullptr);
        eng_close();
    }
    std::vector<int64_t> ours;
    {
        std::lock_guard<std::mutex> g(g_cycleLock);
        ours.assign(g_cycles.begin(), g_cycles.begin() + static_cast<long>(cycles));
    }

    const std::vector<double> pingPong = queuePingPong(commands);

    const Stats ev = stats(lat), cmd = stats(rt), ref1 = stats(pingPong);
    const Pace po = pace(ours), pr = pace(ref);
    printf("\n%-34s %14s %14s %8s\n", "figure", "ours", "reference", "ratio");
    printf("%-34s %13.2f%% %13.2f%% %8.2f\n", "idle CPU (one core)", idle.ours.cpuPct, idle.reference.cpuPct,
           ratio(idle.ours.cpuPct, idle.reference.cpuPct));
    printf("%-34s %14.0f %14.0f %8.2f\n", "idle wake-ups / s", idle.ours.wakeups, idle.reference.wakeups,
           ratio(idle.ours.wakeups, idle.reference.wakeups));
    printf("%-34s %11.1f us %11.1f us %8.2f\n", "event -> callback mean", ev.mean, 1000.0, ratio(ev.mean, 1000.0));
    printf("%-34s %11.1f us %11.1f us %8.2f\n", "event -> callback p50", ev.p50, 1000.0, ratio(ev.p50, 1000.0));
    printf("%-34s %11.1f us %11.1f us %8.2f\n", "event -> callback p99", ev.p99, 1000.0, ratio(ev.p99, 1000.0));
    printf("%-34s %11.1f us %11.1f us %8.2f\n", "command round trip mean", cmd.mean, ref1.mean, ratio(cmd.mean, ref1.mean));
    printf("%-34s %11.1f us %11.1f us %8.2f\n", "command round trip p99", cmd.p99, ref1.p99, ratio(cmd.p99, ref1.p99));
    printf("%-34s %11.3f ms %11.3f ms %8.4f\n", "reporter period mean", po.meanMs, pr.meanMs, ratio(po.meanMs, pr.meanMs));
    printf("%-34s %11.3f ms %11.3f ms %8.2f\n", "reporter worst deviation", po.worstMs, pr.worstMs, ratio(po.worstMs, pr.worstMs));
    printf("%-34s %11.3f ms %11.3f ms %8.2f\n", "reporter drift", po.driftMs, pr.driftMs, ratio(po.driftMs, pr.driftMs));
    printf("(%zu events%s, %zu commands, %zu cycles; event reference: the 1 ms poll period)\n", lat.size(),
           hooked ? " delivered by a hook on the polling thread" : "", rt.size(), ours.size());
    return 0;
}
