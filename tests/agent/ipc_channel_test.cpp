// The command channel on a free loopback port, without the loop.

#include "ckq500netman.h"
#include "cnetbase.h"
#include "ko.h"
#include "netipc.h"
#include "netsignal.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Waits for a datagram that is on its way: long, as a guard against a hang.
constexpr int kWaitMs = 30000;
// recvTestCommand takes microseconds while poll takes milliseconds. 30000 * 1000 is 30,000,000,
// which fits an int.
constexpr int kWaitUs = kWaitMs * 1000;

int freeUdpPort() { return b500test::freeLoopbackPort(SOCK_DGRAM); }

// A client socket on loopback.
struct Client {
    int fd = -1;
    Client()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is 0, so the kernel picks a free one. Binding at once lets
        // port() give the number before anything is sent.
        bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    }
    ~Client() { close(fd); }
    void send(int port, const std::vector<uint8_t>& bytes)
    {
        struct sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    }
    // One datagram within ms, or empty.
    std::vector<uint8_t> receive(int ms)
    {
        // A timeout and a poll error both give an empty result, so an empty vector means only that
        // no datagram was read.
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return {};
        // 2000 bytes are more than the largest report of 1400, so a report that was too long would
        // show its extra bytes instead of being cut to the expected size.
        std::vector<uint8_t> buf(2000);
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buf;
    }
    uint16_t port() const
    {
        struct sockaddr_in a = {};
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
};

// Builds a whole datagram: a header of 32 bytes and then the payload, so 96 bytes of payload make
// 128. The cookie is what a report later carries back as its receiver.
std::vector<uint8_t> command(int type, int port, uint32_t cookie, const std::vector<uint8_t>& payload = {})
{
    std::vector<uint8_t> d(32 + payload.size());
    b500IpcBuild(d.data(), d.size(), type, port, cookie, payload.data(), payload.size());
    return d;
}

// Opens the channel on a free port for each test. The tests then use the static CNetBase calls,
// which work on the one socket that the manager opened and netIpcSocket() returns.
class Channel : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = freeUdpPort();
        ASSERT_EQ(manager.initIPC(port), 0);
    }
    void TearDown() override
    {
        manager.closeIPC();
        // Tests raise both log levels, and both are globals, so they are put back here for the
        // next test.
        __kova_log_level = 0;
        NETIPC_DBGLEVEL = -1;
    }
    // Receives one command; the step code from the log's last done line.
    int receive(int timeoutUs, int* type = nullptr, std::vector<uint8_t>* payload = nullptr)
    {
        uint8_t buf[B500_IPC_MAX_PAYLOAD];
        int size = 0;
        int t = 0;
        // The result is 0 for an accepted command and -1 otherwise. The step codes are not
        // returned; tests that need them search the captured log.
        int rc = CNetBase::recvTestCommand(timeoutUs, &t, nullptr, nullptr, buf, &size);
        if (type)
            *type = t;
        if (payload)
            payload->assign(buf, buf + size);
        return rc;
    }

    CKQ500NetManager manager;
    int port = 0;
};

TEST_F(Channel, SocketIsCloseOnExec)
{
    int fd = netIpcSocket();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // A second open succeeds without touching the socket, which the unchanged descriptor below
    // confirms. A test that wants new settings must therefore close the channel first.
    EXPECT_EQ(manager.initIPC(port), 0) << "an open channel stays as it is";
    EXPECT_EQ(netIpcSocket(), fd);
}

TEST_F(Channel, ReportsCarryUpTo1368Bytes)
{
    Client c;
    // A report goes to the sender of the last accepted command, so one command has to be received
    // before any report can be sent.
    c.send(port, command(eIPC_cmd_NETPORT_probe, 3, 0xCAFE));
    ASSERT_EQ(receive(kWaitUs), 0);

    // One byte over the limit, so the same buffer serves the largest report, 1368 bytes, and the
    // refused one of 1369.
    std::vector<uint8_t> payload(1369, 0x5A);
    ASSERT_EQ(CNetBase::sendMeasResult(eIPC_rpt_TRACE_result, 3, 0xCAFE, payload.data(), 1368), 0);
    auto got = c.receive(kWaitMs);
    // 32 bytes of header and 1368 of payload make 1400.
    ASSERT_EQ(got.size(), 1400u);
    B500IpcHeader h;
    ASSERT_EQ(b500IpcCheck(got.data(), got.size(), &h), 0);
    EXPECT_EQ(h.type, eIPC_rpt_TRACE_result);
    EXPECT_EQ(h.receiver, 0xCAFEu);
    EXPECT_EQ(h.port_id, 3);
    EXPECT_EQ(std::vector<uint8_t>(h.payload, h.payload + 1368), std::vector<uint8_t>(1368, 0x5A));

    // The step lines need both levels raised. This is done only now, so that the log holds just
    // the two refused reports.
    kovalog_set_level("dbg1");
    NETIPC_DBGLEVEL = KO_DBG0;
    b500test::StderrCapture cap;
    EXPECT_EQ(CNetBase::sendMeasResult(eIPC_rpt_TRACE_result, 3, 0xCAFE, payload.data(), 1369), -1);
    // A size of 4 without a payload pointer is refused as well, and at another step than the size
    // over the limit.
    EXPECT_EQ(CNetBase::sendMeasResult(eIPC_rpt_TRACE_result, 3, 0xCAFE, nullptr, 4), -1);
    std::string log = cap.text();
    EXPECT_NE(log.find("done! (ret=2)"), std::string::npos) << log;
    EXPECT_NE(log.find("done! (ret=1)"), std::string::npos) << log;
    EXPECT_TRUE(c.receive(100).empty()) << "nothing is sent";
}

TEST_F(Channel, NoReportBeforeAnAcceptedCommand)
{
    kovalog_set_level("dbg1");
    NETIPC_DBGLEVEL = KO_DBG0;
    Client c;
    // 20 bytes are less than the 32 of a header, so the datagram is rejected and its sender does
    // not become the reply address.
    c.send(port, std::vector<uint8_t>(20, 0));
    b500test::StderrCapture cap;
    EXPECT_EQ(receive(kWaitUs), -1) << "20 bytes are no command";
    EXPECT_EQ(CNetBase::sendMeasResult(eIPC_rpt_NETPORT_closed, 3, 1, nullptr, 0), -1);
    std::string log = cap.text();
    // The receiving side logs "done!(ret=" without a space and the sending side "done! (ret=" with
    // one. The two texts thus tell which call ended at which step.
    EXPECT_NE(log.find("done!(ret=13)"), std::string::npos) << log;
    EXPECT_NE(log.find("done! (ret=6)"), std::string::npos) << log;
    EXPECT_TRUE(c.receive(100).empty());
}

TEST_F(Channel, AReportTheSocketRefusesIsLoggedAndFails)
{
    Client c;
    // The accepted command provides a reply address, so the later failure comes from the socket
    // and not from a missing receiver.
    c.send(port, command(eIPC_cmd_NETPORT_probe, 1, 7));
    ASSERT_EQ(receive(kWaitUs), 0);
    // Shut for writing, the socket refuses every datagram (EPIPE).
    shutdown(netIpcSocket(), SHUT_WR);
    kovalog_set_level("dbg1");
    NETIPC_DBGLEVEL = KO_DBG0;
    b500test::StderrCapture cap;
    EXPECT_EQ(CNetBase::sendMeasResult(eIPC_rpt_NETPORT_closed, 1, 7, nullptr, 0), -1);
    std::string log = cap.text();
    EXPECT_NE(log.find("err(netipc.cpp"), std::string::npos) << log;
    // 20102 is the number of eIPC_rpt_NETPORT_closed, the type sent above. The address and port in
    // the line are those of the client the report was meant for.
    EXPECT_NE(log.find("report(type=20102, port=1) to 127.0.0.1:" + std::to_string(c.port()) + " not sent"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("done! (ret=21)"), std::string::npos) << log;
    EXPECT_EQ(log.find("sent to"), std::string::npos) << "no success line: " << log;
    EXPECT_TRUE(c.receive(100).empty());
}

TEST_F(Channel, RejectedDatagramKeepsTheReplyAddress)
{
    Client good, bad;
    good.send(port, command(eIPC_cmd_NETPORT_probe, 1, 7));
    ASSERT_EQ(receive(kWaitUs), 0);
    // A complete command in which one header byte is then overwritten, so it is rejected for its
    // content and not for its length.
    auto tagged = command(eIPC_cmd_NETPORT_probe, 1, 8);
    tagged[6] = 'X';
    bad.send(port, tagged);
    ASSERT_EQ(receive(kWaitUs), -1);
    // The rejected datagram came last, yet the address is still that of the accepted one.
    // Otherwise any stray sender could draw the reports to itself.
    EXPECT_EQ(ntohs(netIpcReplyAddress().sin_port), good.port());

    ASSERT_EQ(CNetBase::sendMeasResult(eIPC_rpt_NETPORT_closed, 1, 7, nullptr, 0), 0);
    // A report without payload is just the header, 32 bytes.
    EXPECT_EQ(good.receive(kWaitMs).size(), 32u);
    EXPECT_TRUE(bad.receive(100).empty());
}

TEST_F(Channel, PayloadAndTypeReachTheCaller)
{
    Client c;
    std::vector<uint8_t> payload(96, 0);
    payload[0] = 1;
    c.send(port, command(eIPC_cmd_PING, 2, 9, payload));
    int type = 0;
    std::vector<uint8_t> got;
    ASSERT_EQ(receive(kWaitUs, &type, &got), 0);
    EXPECT_EQ(type, eIPC_cmd_PING);
    // Comparing the vectors checks the reported size as well as the bytes.
    EXPECT_EQ(got, payload);
}

TEST_F(Channel, ReceiveLinesNeedOneLevelMoreThanTheModule)
{
    // The module level stays at dbg0 in both rows and only the global level changes, so the
    // difference in the log comes from the global level alone.
    struct Row {
        const char* global;
        bool receiveLines;
    } rows[] = {{"dbg0", false}, {"dbg1", true}};
    for (const Row& r : rows) {
        setenv("NETIPC_DBGLEVEL", "dbg0", 1);
        // The variable takes effect when the channel opens, and an open channel ignores another
        // initIPC. Without the close, the setting would not be picked up.
        manager.closeIPC();
        ASSERT_EQ(manager.initIPC(port), 0);
        unsetenv("NETIPC_DBGLEVEL");
        kovalog_set_level(r.global);
        Client c;
        c.send(port, command(eIPC_cmd_NETPORT_probe, 1, 7));
        b500test::StderrCapture cap;
        ASSERT_EQ(receive(kWaitUs), 0);
        std::string log = cap.text();
        // This line appears at both levels, which shows that the module's own logging is on even
        // where the start and done lines are missing.
        EXPECT_NE(log.find("received from 127.0.0.1"), std::string::npos) << r.global << log;
        // Either line counts as shown, so the dbg0 row passes only when both are absent.
        bool shown = log.find("recvTestCommand) start ...") != std::string::npos ||
                     log.find("done!(ret=0)") != std::string::npos;
        EXPECT_EQ(shown, r.receiveLines) << r.global << log;
    }
}

TEST_F(Channel, WakeUpWithoutDatagramIsStep12)
{
    ASSERT_EQ(netWakeOpen(), 0);
    kovalog_set_level("dbg1");
    NETIPC_DBGLEVEL = KO_DBG0;
    // The signal is given before the wait begins and must stay pending, so that the receive below
    // returns at once instead of waiting its 60 seconds.
    netWakeSignal(SIGTERM);
    b500test::StderrCapture cap;
    // A minute's wait that ends within the hang guard was ended by the wake-up.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(receive(60000000), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_NE(cap.text().find("done!(ret=12)"), std::string::npos);
    // Taking the signal also clears it, so the second call finds nothing.
    EXPECT_TRUE(netWakeTake(SIGTERM));
    EXPECT_FALSE(netWakeTake(SIGTERM));
}

// Does not use the Channel fixture, whose SetUp would already have opened a channel and so made
// initIPC succeed.
TEST(ChannelOpen, FailuresAndTheirSteps)
{
    CKQ500NetManager manager;
    int port = freeUdpPort();
    // This socket occupies the port on all local addresses, as sin_addr stays zero, so the channel
    // cannot bind to it while holder is open.
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(bind(holder, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);

    kovalog_set_level("dbg0");
    setenv("NETIPC_DBGLEVEL", "dbg0", 1);
    b500test::StderrCapture cap;
    EXPECT_EQ(manager.initIPC(port), -1);
    EXPECT_EQ(netIpcSocket(), -1);
    // Port 0 is refused as an argument and not passed on to let the kernel choose. The taken port
    // and this one end at different steps, 23 and 2.
    EXPECT_EQ(manager.initIPC(0), -1);
    std::string log = cap.text();
    unsetenv("NETIPC_DBGLEVEL");
    NETIPC_DBGLEVEL = -1;
    __kova_log_level = 0;
    EXPECT_NE(log.find("done! (ret=23)"), std::string::npos) << log;
    EXPECT_NE(log.find("done! (ret=2)"), std::string::npos) << log;
    EXPECT_EQ(CNetBase::recvTestCommand(1000, nullptr, nullptr, nullptr, nullptr, nullptr), -1) << "no socket";
    // Once the port is free, the same manager opens it, so a failed initIPC leaves nothing behind
    // that blocks a later one.
    close(holder);
    EXPECT_EQ(manager.initIPC(port), 0);
    manager.closeIPC();
}

}  // namespace
