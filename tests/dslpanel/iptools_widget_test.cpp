// The IP-tools page as the agent's client: the ping command it sends for
// port 1, the reports it lists, and Stop.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "b500ipc.h"
#include "ciptoolswidget.h"
#include "gui_artifacts.h"
#include "pingtrace_records.h"

namespace {

// A stand-in agent: one UDP socket on a free loopback port.
class FakeAgent {
public:
    FakeAgent()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~FakeAgent() { close(fd_); }
    int port() const { return port_; }
    // The next command, waiting up to ms while the GUI keeps running.
    bool receive(B500IpcHeader* h, std::vector<uint8_t>* bytes, int ms)
    {
        if (!QTest::qWaitFor([&] {
                pollfd p{fd_, POLLIN, 0};
                return poll(&p, 1, 0) == 1;
            }, ms))
            return false;
        bytes->resize(1500);
        socklen_t len = sizeof from_;
        ssize_t n = recvfrom(fd_, bytes->data(), bytes->size(), 0, reinterpret_cast<sockaddr*>(&from_), &len);
        bytes->resize(n > 0 ? size_t(n) : 0);
        return b500IpcCheck(bytes->data(), bytes->size(), h) == 0;
    }
    void report(uint32_t cookie, int32_t step, int32_t sent, int32_t recv)
    {
        stIPC_PING_result r{};
        r.overall_step = step;
        r.pkt_sent = sent;
        r.pkt_recv = recv;
        r.rtp_avg = 1500;
        uint8_t buf[256];
        size_t n = b500IpcBuild(buf, sizeof buf, eIPC_rpt_PING_result, 1, cookie, &r, sizeof r);
        sendto(fd_, buf, n, 0, reinterpret_cast<sockaddr*>(&from_), sizeof from_);
    }

private:
    int fd_ = -1;
    int port_ = 0;
    sockaddr_in from_{};
};

TEST(IpToolsPage, PingRunsOnPortOneAndListsReports)
{
    FakeAgent agent;
    CIPToolsWidget::setAgentEndpoint(QStringLiteral("127.0.0.1:%1").arg(agent.port()));
    CIPToolsWidget page(QStringLiteral("usb0"), 3, true);
    page.targetEdit()->setText(QStringLiteral("192.0.2.7"));
    page.countBox()->setValue(3);
    page.startButton()->click();
    ASSERT_TRUE(page.running());
    EXPECT_EQ(page.startButton()->text(), QStringLiteral("Stop"));

    B500IpcHeader h{};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(agent.receive(&h, &bytes, 2000));
    EXPECT_EQ(h.type, eIPC_cmd_PING);
    EXPECT_EQ(h.port_id, 1);
    ASSERT_EQ(h.payload_size, int32_t(sizeof(stIPC_PING_setup)));
    stIPC_PING_setup s;
    std::memcpy(&s, h.payload, sizeof s);
    EXPECT_EQ(s.switch_on, 1);
    EXPECT_STREQ(s.dst_host, "192.0.2.7");
    EXPECT_EQ(s.ping_number, 3);

    agent.report(h.receiver, 4, 1, 1);
    agent.report(h.receiver, 6, 3, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.running(); }, 2000));
    ASSERT_EQ(page.reportList()->count(), 3);
    EXPECT_EQ(page.reportList()->item(1)->text(), QStringLiteral("running: sent 1, received 1, lost 0, rtt 0.0/1.5/0.0 ms"));
    EXPECT_TRUE(page.reportList()->item(2)->text().startsWith(QStringLiteral("done: sent 3")));
    EXPECT_EQ(page.startButton()->text(), QStringLiteral("Start"));
    b500test::saveGrab(&page, QStringLiteral("dslpanel"), QStringLiteral("iptools-ping"));

    // Stop while running sends the command with its switch off.
    page.startButton()->click();
    ASSERT_TRUE(agent.receive(&h, &bytes, 2000));
    page.startButton()->click();
    ASSERT_TRUE(agent.receive(&h, &bytes, 2000));
    std::memcpy(&s, h.payload, sizeof s);
    EXPECT_EQ(s.switch_on, 0);
    EXPECT_FALSE(page.running());

    // No target: nothing is sent.
    page.targetEdit()->clear();
    page.startButton()->click();
    EXPECT_FALSE(page.running());
    EXPECT_FALSE(agent.receive(&h, &bytes, 100));
}

}  // namespace
