// The agent's report channel inside a test process: the channel on a free
// loopback port, aimed at a client socket of the test, so every report an
// agent object of this process sends lands in the client. For tests that run
// test and connection objects without the agent around them.
#pragma once

#include "ckq500netman.h"

#include <stdint.h>
#include <string.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class CNetTest;

namespace b500test {

// One report as the client received it.
struct AgentReport {
    int type = 0;
    int port = 0;
    int64_t atMs = 0;      // since the sink opened
    int64_t arrivalUs = 0; // the kernel's receive time stamp (wall clock, microseconds)
    std::vector<uint8_t> payload;

    template <class T>
    T as() const
    {
        T t;
        memset(&t, 0, sizeof t);
        memcpy(&t, payload.data(), payload.size() < sizeof t ? payload.size() : sizeof t);
        return t;
    }
};

class ReportSink {
public:
    ReportSink();
    ~ReportSink();
    bool ok() const { return ok_; }
    // Every report that arrives within ms (0: what is there now).
    std::vector<AgentReport> drain(int ms = 0);

private:
    CKQ500NetManager manager_;
    int client_ = -1;
    int64_t startMs_ = 0;
    bool ok_ = false;
};

// The outcome of running one agent object.
struct ObjectRun {
    std::vector<AgentReport> reports;
    std::string out;     // what the object printed
    std::string err;     // its log lines
    double seconds = 0;  // from the start to the object's end
    bool timedOut = false;
};

// Runs an agent object as a job does (init, setting, start, main loop,
// delete) on a thread of its own, with this process's standard output and
// error in files, while the calling thread collects its reports. stopWhen
// sees each report; when it says so (or after boundMs) stop() is called once
// (it asks the object to stop as the stop command would).
ObjectRun runObject(ReportSink& sink, const std::function<CNetTest*()>& make, const void* setup, int size,
                    const std::function<bool(const AgentReport&)>& stopWhen, const std::function<void()>& stop,
                    int boundMs);

// Runs body (a runObject, say) in a child process that ends with _exit, for
// tests that kill the job outright: the child's temporary files go into
// filesDir, which the caller owns and removes. The child's pid, or -1.
pid_t forkJob(const std::string& filesDir, const std::function<void()>& body);

}  // namespace b500test
