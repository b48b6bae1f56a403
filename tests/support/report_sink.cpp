/*
 * Collects the reports that agent objects send when they run inside a test process. ReportSink
 * opens the IPC channel on a loopback port and sends it a probe from its own UDP socket, so that
 * later reports go to that socket, where drain() reads and checks them. runObject() runs an object
 * on a second thread while the calling thread drains the sink and decides when to stop. forkJob()
 * runs a body in a child process instead.
 */
#include "report_sink.h"

#include "b500ipc.h"
#include "cnetbase.h"
#include "cnettest.h"
#include "test_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace b500test {

namespace {

int64_t monoMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

sockaddr_in loopback(int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Standard output and error of the process into files for a while.
class StdioCapture {
public:
    explicit StdioCapture(const std::string& dir) : out_(dir + "/stdout"), err_(dir + "/stderr")
    {
        // Text buffered before the capture must leave now, or it would land in the capture files.
        fflush(stdout);
        fflush(stderr);
        savedOut_ = dup(1);
        savedErr_ = dup(2);
        int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        close(o);
        close(e);
    }
    void finish(std::string* out, std::string* err)
    {
        // Flushed while 1 and 2 still point at the files, so that the last buffered text is
        // captured.
        fflush(stdout);
        fflush(stderr);
        dup2(savedOut_, 1);
        dup2(savedErr_, 2);
        close(savedOut_);
        close(savedErr_);
        *out = b500test::readFile(out_);
        *err = b500test::readFile(err_);
    }

private:
    std::string out_, err_;
    int savedOut_ = -1, savedErr_ = -1;
};

}  // namespace

ReportSink::ReportSink()
{
    int port = freeLoopbackPort(SOCK_DGRAM);
    if (manager_.initIPC(port) != 0)
        return;
    client_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self = loopback(0);
    // Asks for 4 MiB, so that a burst of reports can wait between two drains; the kernel may grant
    // less.
    int big = 4 << 20;
    setsockopt(client_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    int on = 1;
    // Makes the kernel attach its receive time to each datagram; drain() finds it in the control
    // data.
    setsockopt(client_, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    bind(client_, reinterpret_cast<sockaddr*>(&self), sizeof self);
    // A probe from the client makes it the reply address of the channel.
    uint8_t probe[B500_IPC_HEADER_SIZE];
    b500IpcBuild(probe, sizeof probe, eIPC_cmd_NETPORT_probe, 1, 0x51, nullptr, 0);
    sockaddr_in agent = loopback(port);
    sendto(client_, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
    uint8_t buf[B500_IPC_MAX_PAYLOAD];
    int size = 0, type = 0;
    // Takes the probe off the channel again. The sink counts as ok when that read succeeds and
    // yields the probe type.
    ok_ = CNetBase::recvTestCommand(2000000, &type, nullptr, nullptr, buf, &size) == 0 &&
          type == eIPC_cmd_NETPORT_probe;
    startMs_ = monoMs();
}

ReportSink::~ReportSink()
{
    manager_.closeIPC();
    if (client_ >= 0)
        close(client_);
}

std::vector<AgentReport> ReportSink::drain(int ms)
{
    std::vector<AgentReport> out;
    const int64_t end = monoMs() + ms;
    for (;;) {
        int64_t left = end - monoMs();
        pollfd p = {client_, POLLIN, 0};
        // A negative timeout would make poll wait without end, hence the clamp to 0. The deadline
        // ends the waiting, not the reading: datagrams already queued are still taken, also with
        // ms = 0.
        if (poll(&p, 1, static_cast<int>(left > 0 ? left : 0)) != 1)
            return out;
        uint8_t buf[B500_IPC_MAX_SIZE];
        char control[CMSG_SPACE(sizeof(timeval))];
        iovec iov = {buf, sizeof buf};
        msghdr msg = {};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(client_, &msg, 0);
        int64_t stampUs = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMP) {
                timeval tv;
                // Copied out because the control data need not be aligned for a timeval.
                memcpy(&tv, CMSG_DATA(c), sizeof tv);
                stampUs = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
            }
        B500IpcHeader h;
        // A datagram that fails the header check is dropped, and reading goes on.
        if (n <= 0 || b500IpcCheck(buf, static_cast<size_t>(n), &h) != 0)
            continue;
        AgentReport r;
        r.type = h.type;
        r.port = h.port_id;
        // This is the time of reading: a late drain shifts atMs, while arrivalUs stays at the real
        // arrival.
        r.atMs = monoMs() - startMs_;
        r.arrivalUs = stampUs;
        r.payload.assign(h.payload, h.payload + h.payload_size);
        out.push_back(std::move(r));
    }
}

ObjectRun runObject(ReportSink& sink, const std::function<CNetTest*()>& make, const void* setup, int size,
                    const std::function<bool(const AgentReport&)>& stopWhen, const std::function<void()>& stop,
                    int boundMs)
{
    ObjectRun r;
    // Throws away reports left from before, which would otherwise count for this run.
    sink.drain(0);
    b500test::TempDir logs;
    StdioCapture capture(logs.path());
    std::atomic<bool> done{false};
    bool stopped = false;
    const auto t0 = std::chrono::steady_clock::now();
    // Written by the job thread and read after join(), so it needs no lock.
    std::chrono::steady_clock::time_point tEnd;
    std::thread job([&] {
        CNetTest* t = make();
        t->init();
        t->applyTestSetting(setup, size);
        t->startTest();
        t->onMainLoop();
        delete t;
        tEnd = std::chrono::steady_clock::now();
        done = true;
    });
    while (!done) {
        // Each pass waits up to 50 ms, which is also about how late the end or the time limit is
        // noticed.
        for (AgentReport& rep : sink.drain(50)) {
            if (!stopped && stopWhen(rep)) {
                stop();
                stopped = true;
            }
            r.reports.push_back(std::move(rep));
        }
        // Shares the stopped flag with the branch above, so stop() is called at most once, and
        // timedOut is set only if no report asked for the stop first. From then on the loop waits
        // for the object to end.
        if (!stopped && std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(boundMs)) {
            r.timedOut = true;
            stop();
            stopped = true;
        }
    }
    job.join();
    // Reports sent just before the object ended may still be on their way.
    for (AgentReport& rep : sink.drain(200))
        r.reports.push_back(std::move(rep));
    capture.finish(&r.out, &r.err);
    r.seconds = std::chrono::duration<double>(tEnd - t0).count();
    return r;
}

pid_t forkJob(const std::string& filesDir, const std::function<void()>& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        // TempDir reads TMPDIR, so the child's directories land below filesDir, where the caller
        // can remove them even after killing the child.
        setenv("TMPDIR", filesDir.c_str(), 1);
        body();
        // Skips the atexit handlers and static destructors inherited from the parent, which would
        // act on things the parent still uses.
        _exit(0);
    }
    return pid;
}

}  // namespace b500test
