/*
 * Runs the helpers that stand beside an engine under test: a Python child process as its peer and
 * a thread that sets the exit flag after a delay. Child and test share a temporary directory,
 * through which the child hands over first its port and then its log. The destructors kill and
 * reap the child and join the thread, so neither outlives its object.
 */
#include "engine_fixture.h"

#include "test_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

namespace transfertest {

namespace {

int64_t monoMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

ScriptedPeer::ScriptedPeer(const std::string& kind, const std::string& mode)
{
    const char* src = getenv("B500_SOURCE_DIR");
    std::string script = std::string(src ? src : ".") + "/tests/transfer/scripted_peer.py";
    b500::SpawnOptions o;
    o.stderrPath = dir_.file("stderr");
    std::string why;
    pid_ = b500::spawnProcess({"/usr/bin/python3", script, kind, mode, dir_.path()}, o, &why);
    if (pid_ < 0)
        return;
    // The script writes its port once it listens.
    for (int i = 0; i < 500 && port_ == 0; ++i) {
        // Up to 500 rounds of 10 ms, about 5 s. Without a port by then, port_ stays 0 and ok() is
        // false.
        std::string text = b500test::readFile(dir_.file("port"));
        if (!text.empty())
            port_ = atoi(text.c_str());
        else
            usleep(10000);
    }
}

ScriptedPeer::~ScriptedPeer()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string ScriptedPeer::log() const
{
    return b500test::readFile(dir_.file("log"));
}

void ScriptedPeer::finish(int timeoutMs)
{
    const int64_t end = monoMs() + timeoutMs;
    while (pid_ > 0 && monoMs() < end) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // Marks the child as reaped, so the destructor won't signal a pid that may since
            // belong to another process.
            pid_ = -1;
            return;
        }
        usleep(10000);
    }
}

TimedStop::TimedStop(int ms)
    : thread_([this, ms]() {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          timeval tv;
          gettimeofday(&tv, nullptr);
          // Stored before the flag is set, so nothing the flag causes can precede this time.
          fired_ = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
          CNetBase::exitExec();
      })
{
}

TimedStop::~TimedStop()
{
    thread_.join();
}

int closedTcpPort()
{
    return b500test::freeLoopbackPort(SOCK_STREAM);
}

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace transfertest
