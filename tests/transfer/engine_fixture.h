// Running a transfer test object inside the test process: the agent's report
// channel on a loopback port with a client that collects the reports, the
// object bound to "lo", scripted peers (scripted_peer.py) and a timed stop.
#pragma once

#include "b500ipc.h"
#include "ckq500netman.h"
#include "report_sink.h"
#include "cnetbase.h"
#include "netsignal.h"
#include "process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace transfertest {

// The reports of objects of this process (the shared sink).
using Report = b500test::AgentReport;
using ReportSink = b500test::ReportSink;

// An object of the test bound to the loopback device, with its protected
// state open to the test.
template <class T>
class OnLoopback : public T {
public:
    OnLoopback() : T(1, 0x51) {}
    int init() override
    {
        T::init();
        snprintf(this->m_szBindDevName, sizeof this->m_szBindDevName, "%s", "lo");
        return 0;
    }
    using T::m_stConfig;
    // init, the setting, start and main loop: the job's sequence.
    void run(const void* setup, int size)
    {
        init();
        this->applyTestSetting(setup, size);
        tune(*this);
        this->startTest();
        this->onMainLoop();
    }
    // Applied after the setting, before the start (short waits).
    std::function<void(OnLoopback&)> tune = [](OnLoopback&) {};
};

// A scripted FTP or HTTP peer on 127.0.0.1 (python3 scripted_peer.py).
class ScriptedPeer {
public:
    ScriptedPeer(const std::string& kind, const std::string& mode);
    ~ScriptedPeer();
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // The control lines or request lines the peer received.
    std::string log() const;
    // Waits (bounded) for the script to end.
    void finish(int timeoutMs = 5000);

private:
    b500test::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Sets the exit flag after ms, as the stop command's SIGTERM does.
class TimedStop {
public:
    explicit TimedStop(int ms);
    ~TimedStop();
    // The wall clock (microseconds) when the flag was set; 0 before.
    int64_t firedUs() const { return fired_; }

private:
    std::atomic<int64_t> fired_{0};
    std::thread thread_;
};

// The reports of one run, all of the type and size of Rec, and the last of
// them; a run sends exactly one final report.
template <class Rec>
struct Collected {
    std::vector<Report> reports;
    Rec last;
    int running = 0;
    int finals = 0;
};

template <class Rec>
Collected<Rec> collectReports(ReportSink& sink, int type)
{
    Collected<Rec> c;
    c.reports = sink.drain(200);
    memset(&c.last, 0, sizeof c.last);
    for (const Report& r : c.reports) {
        EXPECT_EQ(r.type, type);
        EXPECT_EQ(r.payload.size(), sizeof(Rec));
        c.last = r.as<Rec>();
        ++(c.last.flag_running ? c.running : c.finals);
    }
    EXPECT_EQ(c.finals, 1) << "exactly one final report";
    return c;
}

// Clears the exit flag after a test stopped an object.
inline void clearExitFlag() { g_bNetAppExitFlag = 0; }

// A loopback TCP port that nothing listens on (just released).
int closedTcpPort();

// CPU seconds this process used so far (user and system).
double cpuSeconds();

}  // namespace transfertest
