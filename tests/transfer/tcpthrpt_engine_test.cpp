// The TCP throughput test inside the test process on loopback: the client
// against a sink of the test, the server with sources of the test (eight at
// once, a ninth, slot reuse), failures and the stop.
#include "engine_fixture.h"
#include "tcpthroughput_adapter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <string.h>

using namespace transfertest;

namespace {

using Tcp = OnLoopback<CB500NetTest_TcpThrpt>;
using Clock = std::chrono::steady_clock;

sockaddr_in lo(int port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A sink on loopback that reads (or, stalled, never reads) until stopped or
// the peer closes. It can also hold off its reading for a while at first,
// and it checks that the stream is the client's buffer of digits ('0' + i % 10
// over the buffer's 131,072 bytes) over and over.
class Sink {
public:
    explicit Sink(bool read, int holdOffMs = 0) : read_(read), holdOffMs_(holdOffMs)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = lo(0);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 4);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this]() { serve(); });
    }
    ~Sink()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    uint64_t bytes() const { return bytes_; }
    // Bytes that were not the next of the pattern.
    uint64_t outOfPattern() const { return outOfPattern_; }
    // Waits (bounded) until the peer closed and everything was read.
    bool waitClosed(int ms)
    {
        for (int i = 0; i < ms / 10 && !closed_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return closed_;
    }

private:
    void serve()
    {
        int conn = -1;
        char buf[1 << 16];
        uint64_t offset = 0;
        while (!stop_) {
            pollfd p = {conn >= 0 ? conn : fd_, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            if (conn < 0) {
                conn = accept(fd_, nullptr, nullptr);
                // The hold-off: the connection fills up and the client's
                // sends run into their time-out.
                std::this_thread::sleep_for(std::chrono::milliseconds(holdOffMs_));
                continue;
            }
            if (!read_)
                continue;
            ssize_t n = recv(conn, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            uint64_t wrong = 0;
            for (ssize_t i = 0; i < n; ++i, ++offset)
                wrong += buf[i] != static_cast<char>('0' + offset % 131072 % 10);
            outOfPattern_ += wrong;
            bytes_ += static_cast<uint64_t>(n);
        }
        if (conn >= 0)
            close(conn);
        closed_ = true;
    }
    bool read_;
    int holdOffMs_;
    std::atomic<bool> closed_{false};
    std::atomic<uint64_t> outOfPattern_{0};
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> bytes_{0};
    std::thread thread_;
};

stIPC_TCPTHRPT_setup clientSetup(int port, int seconds)
{
    stIPC_TCPTHRPT_setup s;
    memset(&s, 0, sizeof s);
    s.switch_on = 1;
    s.use_client = 1;
    strcpy(s.client_remhost, "127.0.0.1");
    s.client_remport = static_cast<uint32_t>(port);
    s.client_testtime = seconds;
    return s;
}

std::vector<stIPC_TCPTHRPT_result> results(const std::vector<Report>& reports)
{
    std::vector<stIPC_TCPTHRPT_result> out;
    for (const Report& r : reports)
        if (r.type == eIPC_rpt_TCPTHRPT_result) {
            EXPECT_EQ(r.payload.size(), 176u);
            out.push_back(r.as<stIPC_TCPTHRPT_result>());
        }
    return out;
}

std::vector<stIPC_TCPTHRPT_srvses> sessions(const std::vector<Report>& reports)
{
    std::vector<stIPC_TCPTHRPT_srvses> out;
    for (const Report& r : reports)
        if (r.type == eIPC_rpt_TCPTHRPT_srvses) {
            EXPECT_EQ(r.payload.size(), 168u);
            out.push_back(r.as<stIPC_TCPTHRPT_srvses>());
        }
    return out;
}

}  // namespace

class TcpThrpt : public ::testing::Test {
protected:
    void TearDown() override { clearExitFlag(); }
};

TEST_F(TcpThrpt, ClientReportsOnceASecondAndEndsOnTime)
{
    Sink sink(true);
    ReportSink reports;
    auto s = clientSetup(sink.port(), 3);
    Tcp t;
    auto t0 = Clock::now();
    t.run(&s, sizeof s);
    auto took = Clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::seconds(20)) << "a hang guard only";
    auto rs = results(reports.drain(300));
    ASSERT_GE(rs.size(), 4u);
    EXPECT_EQ(rs.front().flag_running, 1);
    EXPECT_EQ(rs.front().clientret.client_stat.flag_totvalid, 0) << "the start report has no statistics";
    EXPECT_EQ(rs.front().clientret.client_stat.flag_curvalid, 0);
    EXPECT_EQ(rs.front().clientret.client_stat.flag_tcpivalid, 0);
    int running = 0;
    for (const auto& r : rs)
        running += r.flag_running;
    EXPECT_GE(running, 3);  // the start and about one a second
    EXPECT_LE(running, 5);
    const auto& last = rs.back();
    EXPECT_EQ(last.flag_running, 0);
    EXPECT_EQ(last.flag_failed, 0);
    EXPECT_EQ(last.flag_abort, 0);
    EXPECT_EQ(last.flag_srvmode, 0);
    EXPECT_EQ(last.clientret.server_port, sink.port());
    const st_TCPTHRPT_sesstat& st = last.clientret.client_stat;
    EXPECT_EQ(st.flag_totvalid, 1);
    EXPECT_GT(st.size_tran, 0u);
    EXPECT_GE(st.time_tot_endms, 2900u);
    // The 32-bit speed is the rate from the 64-bit count, or saturated.
    uint64_t avg = st.size_tran * 1000 / st.time_tot_endms;
    EXPECT_EQ(st.speed_avg, avg > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(avg));
}

// Sends that the stalled start cuts short go on where they stopped: the peer
// gets every counted byte, in the buffer's order.
TEST_F(TcpThrpt, PeerGetsEveryCountedByteInOrderAfterAStalledStart)
{
    Sink sink(true, 1500);
    ReportSink reports;
    auto s = clientSetup(sink.port(), 3);
    Tcp t;
    t.run(&s, sizeof s);
    ASSERT_TRUE(sink.waitClosed(20000)) << "a hang guard only";
    auto rs = results(reports.drain(300));
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs.back().flag_failed, 0);
    EXPECT_GT(sink.bytes(), 131072u);
    EXPECT_EQ(sink.bytes(), rs.back().clientret.client_stat.size_tran);
    EXPECT_EQ(sink.outOfPattern(), 0u);
}

TEST_F(TcpThrpt, ClientTimeZeroSendsAtMostOneBuffer)
{
    Sink sink(true);
    ReportSink reports;
    auto s = clientSetup(sink.port(), 0);
    Tcp t;
    t.run(&s, sizeof s);
    auto rs = results(reports.drain(300));
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs.back().flag_failed, 0);
    EXPECT_LE(rs.back().clientret.client_stat.size_tran, 131072u);
}

TEST_F(TcpThrpt, RefusedPortFailsConnectWithAbort)
{
    ReportSink reports;
    auto s = clientSetup(closedTcpPort(), 5);
    Tcp t;
    t.run(&s, sizeof s);
    auto rs = results(reports.drain(300));
    ASSERT_FALSE(rs.empty());
    const auto& last = rs.back();
    EXPECT_EQ(last.flag_running, 0);
    EXPECT_EQ(last.flag_failed, 1);
    EXPECT_EQ(last.flag_abort, 1);
    EXPECT_EQ(last.clientret.err_connect, 1);
    EXPECT_EQ(last.clientret.err_send, 0);
}

TEST_F(TcpThrpt, StalledSinkStopsWithoutSendError)
{
    Sink sink(false);
    ReportSink reports;
    auto s = clientSetup(sink.port(), 30);
    Tcp t;
    auto t0 = Clock::now();
    {
        TimedStop stop(1500);
        t.run(&s, sizeof s);
    }
    // A hang guard, below the 30 s test time: the blocked send let the stop through.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(20));
    auto rs = results(reports.drain(300));
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs.back().flag_running, 0);
    EXPECT_EQ(rs.back().flag_abort, 1);
    EXPECT_EQ(rs.back().clientret.err_send, 0);
    EXPECT_EQ(rs.back().flag_failed, 0);
}

TEST_F(TcpThrpt, ServerTakesEightRejectsANinthAndReusesTheHighestFinishedSlot)
{
    ReportSink reports;
    int port = closedTcpPort();
    stIPC_TCPTHRPT_setup s;
    memset(&s, 0, sizeof s);
    s.switch_on = 1;
    s.server_locport = static_cast<uint32_t>(port);
    Tcp t;
    t.init();
    t.applyTestSetting(&s, sizeof s);
    t.startTest();
    ASSERT_FALSE(CNetBase::isExecExit()) << "the server listens";

    // The sources run in a thread of their own while the server loop runs
    // here; each step waits for the reports that show the server saw the last.
    std::atomic<int> rejectedSeen{0};
    std::vector<Report> all;
    // Drains reports until one from index from on satisfies want (bounded).
    auto waitReport = [&](const std::function<bool(const Report&)>& want, size_t from = 0) {
        for (int i = 0; i < 300; ++i) {
            for (size_t k = from; k < all.size(); ++k)
                if (want(all[k]))
                    return;
            auto more = reports.drain(50);
            all.insert(all.end(), more.begin(), more.end());
        }
        ADD_FAILURE() << "no such report within 15 s";
    };
    auto running = [](int n) {
        return [n](const Report& r) {
            return r.type == eIPC_rpt_TCPTHRPT_result && r.as<stIPC_TCPTHRPT_result>().serverret.srvses_runnum == n;
        };
    };
    // A new session's first report carries no interval and no bytes.
    auto isNewSession = [](const stIPC_TCPTHRPT_srvses& x) {
        return x.flag_running && x.srvses_stat.flag_curvalid == 0 && x.srvses_stat.size_tran == 0 &&
               x.srvses_stat.time_tot_endms == 0;
    };
    // A session's final report, or a new session's first (index -1: any).
    auto sessionReport = [&](int index, bool final) {
        return [=](const Report& r) {
            if (r.type != eIPC_rpt_TCPTHRPT_srvses)
                return false;
            auto x = r.as<stIPC_TCPTHRPT_srvses>();
            return (index < 0 || x.srvses_index == index) && (final ? x.flag_running == 0 : isNewSession(x));
        };
    };
    std::thread sources([&]() {
        auto connectOne = [&]() {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a = lo(port);
            connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            return fd;
        };
        int fds[8];
        for (int& fd : fds)
            fd = connectOne();
        std::vector<char> block(65536, 'z');
        for (int round = 0; round < 10; ++round)
            for (int fd : fds)
                send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        waitReport(running(8));
        // A ninth is closed by the server at once.
        int ninth = connectOne();
        char c;
        pollfd p = {ninth, POLLIN, 0};
        if (poll(&p, 1, 15000) == 1 && recv(ninth, &c, 1, 0) <= 0)
            rejectedSeen = 1;
        close(ninth);
        // Sessions 3 and 5 end; the next connection takes 5, the one after 3.
        size_t mark = all.size();
        close(fds[3]);
        close(fds[5]);
        waitReport(sessionReport(3, true), mark);
        waitReport(sessionReport(5, true), mark);
        mark = all.size();
        int again = connectOne();
        waitReport(sessionReport(-1, false), mark);
        mark = all.size();
        int again2 = connectOne();
        waitReport(sessionReport(-1, false), mark);
        // A session that opens and closes at once.
        mark = all.size();
        close(again2);
        waitReport(running(7), mark);
        CNetBase::exitExec();
        waitReport([](const Report& r) {
            return r.type == eIPC_rpt_TCPTHRPT_result && r.as<stIPC_TCPTHRPT_result>().flag_running == 0;
        });
        for (int i = 0; i < 8; ++i)
            if (i != 3 && i != 5)
                close(fds[i]);
        close(again);
    });
    t.onMainLoop();
    sources.join();

    auto rest = reports.drain(300);
    all.insert(all.end(), rest.begin(), rest.end());
    auto rs = results(all);
    auto ss = sessions(all);
    EXPECT_EQ(rejectedSeen.load(), 1);

    int maxRunning = 0;
    for (const auto& r : rs) {
        EXPECT_EQ(r.flag_srvmode, 1);
        EXPECT_EQ(r.serverret.srvses_number, 8);
        maxRunning = std::max(maxRunning, r.serverret.srvses_runnum);
    }
    EXPECT_EQ(maxRunning, 8);
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs.front().serverret.server_stat.flag_totvalid, 0) << "listening starts without statistics";
    EXPECT_EQ(rs.back().flag_running, 0);
    EXPECT_EQ(rs.back().serverret.srvses_runnum, 0);
    EXPECT_EQ(rs.back().serverret.server_port, port);

    // The first report of every new session, in order of creation.
    std::vector<int> created;
    int finals[8] = {};
    for (const auto& r : ss) {
        if (isNewSession(r))
            created.push_back(r.srvses_index);
        if (!r.flag_running)
            ++finals[r.srvses_index];
    }
    ASSERT_GE(created.size(), 10u);
    EXPECT_EQ(std::vector<int>(created.begin(), created.begin() + 8), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(created[8], 5) << "the highest finished slot first";
    EXPECT_EQ(created[9], 3);
    for (int i = 0; i < 8; ++i)
        EXPECT_GE(finals[i], 1) << "session " << i << " sent its final report";
    // The server's final report is the last of all.
    EXPECT_EQ(all.back().type, eIPC_rpt_TCPTHRPT_result);
}
