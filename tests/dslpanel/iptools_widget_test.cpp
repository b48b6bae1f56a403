// The IP-tools page as the agent's client: it opens port 1 on its interface,
// then sends the ping job for port 1, lists the reports, and always ends back
// at Start, with the result in words or the reason why there is none; the
// agent's silence is measured from its last report of the job. First against
// a scripted agent on a loopback socket (with short bounds), then against
// netagent in a network namespace of the test (the page's socket and
// interface look-up made there).
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "agent_under_test.h"
#include "b500ipc.h"
#include "ciptoolswidget.h"
#include "gui_artifacts.h"
#include "netns.h"
#include "pingtrace_records.h"

namespace {

// Bounds against a hang, beyond the page's own deadlines.
constexpr int kSlackMs = 3000;

// The page's bounds, short for the scripted agent: the cases wait for them
// in real time. The DNS client's bound stays long: no case waits it out.
CIPToolsWidget::Bounds shortBounds()
{
    CIPToolsWidget::Bounds b;
    b.openAnswerMs = 500;
    b.silenceMs = 1500;
    b.olderJobMs = 500;
    b.resolveMs = 60000;
    b.neighbourMs = 500;
    return b;
}

class ShortBounds {
public:
    ShortBounds() : saved_(CIPToolsWidget::bounds()) { CIPToolsWidget::setBounds(shortBounds()); }
    ~ShortBounds() { CIPToolsWidget::setBounds(saved_); }

private:
    CIPToolsWidget::Bounds saved_;
};

QString lastLine(const CIPToolsWidget& page)
{
    QListWidget* list = page.reportList();
    return list->count() ? list->item(list->count() - 1)->text() : QString();
}

QStringList lines(const CIPToolsWidget& page)
{
    QStringList out;
    for (int i = 0; i < page.reportList()->count(); ++i)
        out << page.reportList()->item(i)->text();
    return out;
}

// Back at Start, with the page's last word as expected.
void expectEndedWith(const CIPToolsWidget& page, const QString& last)
{
    EXPECT_FALSE(page.running());
    EXPECT_EQ(page.startButton()->text(), QStringLiteral("Start"));
    EXPECT_EQ(lastLine(page), last) << lines(page).join('\n').toStdString();
}

// A scripted agent: one UDP socket on a free loopback port.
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
        CIPToolsWidget::setAgentEndpoint(QStringLiteral("127.0.0.1:%1").arg(port_));
    }
    ~FakeAgent()
    {
        close(fd_);
        CIPToolsWidget::setAgentEndpoint(QStringLiteral("127.0.0.1:6011"));
    }
    // The next command, waiting up to ms while the GUI keeps running. h
    // points into bytes.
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
    void answer(int32_t type, uint32_t cookie, int32_t port = 1, const void* payload = nullptr, size_t size = 0)
    {
        uint8_t buf[256];
        size_t n = b500IpcBuild(buf, sizeof buf, type, port, cookie, payload, size);
        sendto(fd_, buf, n, 0, reinterpret_cast<sockaddr*>(&from_), sizeof from_);
    }
    void report(uint32_t cookie, int32_t step, int32_t sent, int32_t recv, int32_t port = 1)
    {
        stIPC_PING_result r{};
        r.overall_step = step;
        r.pkt_sent = sent;
        r.pkt_recv = recv;
        r.rtp_avg = 1500;
        report(cookie, r, port);
    }
    void report(uint32_t cookie, const stIPC_PING_result& r, int32_t port = 1)
    {
        answer(eIPC_rpt_PING_result, cookie, port, &r, sizeof r);
    }

private:
    int fd_ = -1;
    int port_ = 0;
    sockaddr_in from_{};
};

// The open command of the page: port 1, its interface, no alias, no switch.
void expectOpen(const B500IpcHeader& h, const char* iface)
{
    EXPECT_EQ(h.type, eIPC_cmd_NETPORT_open);
    EXPECT_EQ(h.port_id, 1);
    ASSERT_EQ(h.payload_size, int32_t(sizeof(stIPC_NETPORT_setting)));
    stIPC_NETPORT_setting s;
    std::memcpy(&s, h.payload, sizeof s);
    EXPECT_STREQ(s.net_dev, iface);
    EXPECT_EQ(s.net_alias, 0);
    EXPECT_EQ(s.net_eswitch, 0);
}

stIPC_PING_setup pingOf(const B500IpcHeader& h)
{
    stIPC_PING_setup s{};
    EXPECT_EQ(h.type, eIPC_cmd_PING);
    EXPECT_EQ(h.port_id, 1);
    EXPECT_EQ(h.payload_size, int32_t(sizeof s));
    if (h.payload_size == int32_t(sizeof s))
        std::memcpy(&s, h.payload, sizeof s);
    return s;
}

// Start on the page, answer its open and take its ping command; the
// cookie of the page's reports.
uint32_t startedPing(CIPToolsWidget& page, FakeAgent& agent, const char* target, int count)
{
    page.targetEdit()->setText(QString::fromLatin1(target));
    page.countBox()->setValue(count);
    page.startButton()->click();
    B500IpcHeader h{};
    std::vector<uint8_t> bytes;
    if (!agent.receive(&h, &bytes, 2000)) {
        ADD_FAILURE() << "no open command";
        return 0;
    }
    expectOpen(h, "lo");
    agent.answer(eIPC_rpt_NETPORT_opened, h.receiver);
    if (!agent.receive(&h, &bytes, 2000)) {
        ADD_FAILURE() << "no ping command";
        return 0;
    }
    EXPECT_EQ(pingOf(h).switch_on, 1);
    return h.receiver;
}

// Waits until the page lists n lines (bounded).
bool waitLines(const CIPToolsWidget& page, int n)
{
    return QTest::qWaitFor([&] { return page.reportList()->count() >= n; }, 2000);
}

// No further command reaches the agent: the page stopped nothing.
void expectNoStop(FakeAgent& agent)
{
    B500IpcHeader h{};
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(agent.receive(&h, &bytes, 200)) << "command " << h.type;
}

// A ping job of the page on "lo" against the scripted agent, with short
// bounds.
class IpToolsPageJob : public ::testing::Test {
protected:
    // Starts the ping; the cookie of its reports is cookie_.
    void start(const char* target, int count)
    {
        cookie_ = startedPing(page_, agent_, target, count);
        ASSERT_NE(cookie_, 0u);
    }
    bool waitEnded()
    {
        return QTest::qWaitFor([&] { return !page_.running(); }, 2000);
    }

    ShortBounds bounds_;
    const int silence_ = CIPToolsWidget::bounds().silenceMs;
    FakeAgent agent_;
    CIPToolsWidget page_{QStringLiteral("lo"), 3, true};
    uint32_t cookie_ = 0;
};

// The page works on "lo" here: it exists wherever the test runs.
TEST(IpToolsPage, OpensItsPortThenPingsAndListsReports)
{
    FakeAgent agent;
    CIPToolsWidget page(QStringLiteral("lo"), 3, true);
    page.targetEdit()->setText(QStringLiteral("192.0.2.7"));
    page.countBox()->setValue(3);
    page.startButton()->click();
    ASSERT_TRUE(page.running());
    EXPECT_EQ(page.startButton()->text(), QStringLiteral("Stop"));

    B500IpcHeader h{};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(agent.receive(&h, &bytes, 2000));
    expectOpen(h, "lo");
    // Nothing more until the port is open.
    std::vector<uint8_t> early;
    B500IpcHeader none{};
    EXPECT_FALSE(agent.receive(&none, &early, 200));
    agent.answer(eIPC_rpt_NETPORT_opened, h.receiver);

    ASSERT_TRUE(agent.receive(&h, &bytes, 2000));
    stIPC_PING_setup s = pingOf(h);
    EXPECT_EQ(s.switch_on, 1);
    EXPECT_STREQ(s.dst_host, "192.0.2.7");
    EXPECT_EQ(s.ping_number, 3);

    // A report of another port is not this page's.
    agent.report(h.receiver, 6, 9, 9, 2);
    agent.report(h.receiver, 4, 1, 1);
    agent.report(h.receiver, 6, 3, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.running(); }, 2000));
    ASSERT_EQ(page.reportList()->count(), 3) << lines(page).join('\n').toStdString();
    EXPECT_EQ(page.reportList()->item(0)->text(), QStringLiteral("Ping 192.0.2.7, 3 requests"));
    EXPECT_EQ(page.reportList()->item(1)->text(), QStringLiteral("running: sent 1, received 1, lost 0, rtt 0.0/1.5/0.0 ms"));
    EXPECT_TRUE(page.reportList()->item(2)->text().startsWith(QStringLiteral("done: sent 3")));
    EXPECT_EQ(page.startButton()->text(), QStringLiteral("Start"));
    b500test::saveGrab(&page, QStringLiteral("dslpanel"), QStringLiteral("iptools-ping"));

    // Stop while running sends the command with its switch off.
    page.startButton()->click();
    ASSERT_TRUE(agent.receive(&h, &bytes, 2000));
    expectOpen(h, "lo");
    agent.answer(eIPC_rpt_NETPORT_opened, h.receiver);
    ASSERT_TRUE(agent.receive(&h, &bytes, 2000));
    EXPECT_EQ(pingOf(h).switch_on, 1);
    page.startButton()->click();
    ASSERT_TRUE(agent.receive(&h, &bytes, 2000));
    EXPECT_EQ(pingOf(h).switch_on, 0);
    expectEndedWith(page, QStringLiteral("stopped"));

    // No target: nothing is sent.
    page.targetEdit()->clear();
    page.startButton()->click();
    EXPECT_FALSE(page.running());
    EXPECT_FALSE(agent.receive(&h, &bytes, 100));
}

// Every way a Start can go without a result ends back at Start with the
// reason, within the open's bound or the job's deadline.
struct EndCase {
    const char* name;
    const char* iface;
    int openAnswer;     // 0: none
    bool answersJob;    // false: the job is dropped, as for a port never opened
    const char* last;
    int withinMs;
};

const EndCase kEndCases[] = {
    {"SilentAgent", "lo", 0, false, "No answer from netagent", shortBounds().openAnswerMs},
    {"OpenRefused", "lo", eIPC_rpt_NETPORT_closed, false, "netagent did not open port 1 on lo",
     shortBounds().openAnswerMs},
    {"NoSuchInterface", "nosuch0", eIPC_rpt_NETPORT_opened, false, "Interface nosuch0 does not exist",
     shortBounds().openAnswerMs},
    {"JobDropped", "lo", eIPC_rpt_NETPORT_opened, false, "No answer from netagent",
     shortBounds().olderJobMs + shortBounds().silenceMs},
};

class IpToolsPageEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(IpToolsPageEnds, BackAtStartWithTheReason)
{
    const EndCase& c = GetParam();
    ShortBounds bounds;
    FakeAgent agent;
    CIPToolsWidget page(QString::fromLatin1(c.iface), 3, true);
    page.countBox()->setValue(1);
    page.startButton()->click();
    ASSERT_TRUE(page.running());

    B500IpcHeader h{};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(agent.receive(&h, &bytes, 2000));
    expectOpen(h, c.iface);
    if (c.openAnswer)
        agent.answer(c.openAnswer, h.receiver);
    const bool jobSent = c.openAnswer == eIPC_rpt_NETPORT_opened && std::strcmp(c.iface, "lo") == 0;
    if (jobSent) {
        ASSERT_TRUE(agent.receive(&h, &bytes, 2000));
        EXPECT_EQ(pingOf(h).switch_on, 1);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.running(); }, c.withinMs + kSlackMs));
    expectEndedWith(page, QString::fromLatin1(c.last));
    EXPECT_EQ(page.reportList()->count(), 2) << lines(page).join('\n').toStdString();
    // A job past its deadline is stopped, so none runs on unseen; without
    // an open port no job is sent at all.
    bool more = agent.receive(&h, &bytes, 200);
    EXPECT_EQ(more, jobSent);
    if (more)
        EXPECT_EQ(pingOf(h).switch_on, 0);
    b500test::saveGrab(&page, QStringLiteral("dslpanel"), QStringLiteral("iptools-") + QLatin1String(c.name));
}

INSTANTIATE_TEST_SUITE_P(Cases, IpToolsPageEnds, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

// The final report in words: what failed, or the counts of a ping that sent.
struct WordsCase {
    const char* name;
    const char* target;
    bool resolving;     // an in-progress report before the lookup comes first
    stIPC_PING_result report;
    const char* last;
};

stIPC_PING_result finalReport(int32_t step, int32_t sent, int32_t recv, int32_t miss, int32_t dnsFail = 0,
                              int32_t unreach = 0)
{
    stIPC_PING_result r{};
    r.overall_step = step;
    r.dns_fail = dnsFail;
    r.pkt_sent = sent;
    r.pkt_recv = recv;
    r.pkt_miss = miss;
    r.pkt_unreach = unreach;
    if (recv) {
        r.rtp_min = 1000;
        r.rtp_avg = 1500;
        r.rtp_max = 2000;
    }
    if (sent)
        r.test_time = {100, sent};
    return r;
}

const WordsCase kWordsCases[] = {
    {"DnsFail", "nosuch.invalid", true, finalReport(5, 0, 0, 0, 1), "failed: cannot resolve nosuch.invalid"},
    {"InvalidParam", "192.0.2.7", false, finalReport(1, 0, 0, 0), "failed: netagent refused the ping settings"},
    {"NotAvailable", "192.0.2.7", false, finalReport(2, 0, 0, 0), "failed: ping is not available on lo"},
    {"StartFailed", "192.0.2.7", false, finalReport(5, 0, 0, 0), "failed: netagent could not start the ping on lo"},
    {"StoppedBeforeSendingLiteral", "192.0.2.7", false, finalReport(3, 0, 0, 0), "stopped before the first request"},
    {"StoppedBeforeSendingName", "host.example", true, finalReport(0, 0, 0, 0), "stopped before the first request"},
    {"AllLost", "192.0.2.7", false, finalReport(5, 3, 0, 3), "failed: sent 3, received 0, lost 3, rtt 0.0/0.0/0.0 ms"},
    {"Unreachable", "192.0.2.7", false, finalReport(5, 3, 1, 2, 0, 2),
     "failed: sent 3, received 1, lost 2, unreachable 2, rtt 1.0/1.5/2.0 ms"},
    {"Passed", "192.0.2.7", false, finalReport(6, 3, 3, 0), "done: sent 3, received 3, lost 0, rtt 1.0/1.5/2.0 ms"},
};

class IpToolsPageWords : public IpToolsPageJob, public ::testing::WithParamInterface<WordsCase> {};

TEST_P(IpToolsPageWords, FinalReportInWords)
{
    const WordsCase& c = GetParam();
    start(c.target, 3);
    QStringList want{QStringLiteral("Ping %1, 3 requests").arg(QLatin1String(c.target))};
    if (c.resolving) {
        agent_.report(cookie_, 4, 0, 0);
        want << QStringLiteral("running: resolving %1").arg(QLatin1String(c.target));
        ASSERT_TRUE(waitLines(page_, 2));
    }
    agent_.report(cookie_, c.report);
    want << QString::fromLatin1(c.last);
    ASSERT_TRUE(waitEnded()) << lines(page_).join('\n').toStdString();
    expectEndedWith(page_, QString::fromLatin1(c.last));
    EXPECT_EQ(lines(page_), want);
    // The job ended by itself: nothing to stop.
    expectNoStop(agent_);
    b500test::saveGrab(&page_, QStringLiteral("dslpanel"), QStringLiteral("iptools-words-") + QLatin1String(c.name));
}

INSTANTIATE_TEST_SUITE_P(Cases, IpToolsPageWords, ::testing::ValuesIn(kWordsCases),
                         [](const ::testing::TestParamInfo<WordsCase>& i) { return std::string(i.param.name); });

// The bound in force after each step of a job, with the page's own bounds:
// long while the agent may be silent by design (the older job's stop, the
// DNS client's rounds, the neighbour look-up), short once the job measures.
TEST(IpToolsPage, DeadlineMovesWithEachReport)
{
    const CIPToolsWidget::Bounds b = CIPToolsWidget::bounds();
    EXPECT_EQ(b.resolveMs, 62000);  // 2 x (1 + 2 + 4 + 8 + 16) s
    struct Step {
        const char* name;
        int32_t sent;
        int32_t timeStart;
        bool resolved;
        int boundMs;
    };
    struct Case {
        const char* target;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"host.example",
         {{"lookup", 0, 0, false, b.silenceMs + b.neighbourMs + b.resolveMs},
          {"resolved", 0, 0, true, b.silenceMs + b.neighbourMs},
          {"firstRequest", 1, 100, true, b.silenceMs},
          {"measuring", 5, 100, true, b.silenceMs}}},
        {"192.0.2.7",
         {{"start", 0, 0, false, b.silenceMs + b.neighbourMs},
          {"firstRequest", 1, 100, true, b.silenceMs}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        FakeAgent agent;
        CIPToolsWidget page(QStringLiteral("lo"), 3, true);
        EXPECT_EQ(page.deadlineMs(), 0);
        page.targetEdit()->setText(QString::fromLatin1(c.target));
        page.countBox()->setValue(100);
        page.startButton()->click();
        EXPECT_EQ(page.deadlineMs(), b.openAnswerMs);
        B500IpcHeader h{};
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(agent.receive(&h, &bytes, 2000));
        agent.answer(eIPC_rpt_NETPORT_opened, h.receiver);
        ASSERT_TRUE(agent.receive(&h, &bytes, 2000));
        EXPECT_EQ(page.deadlineMs(), b.olderJobMs + b.silenceMs);
        int shown = page.reportList()->count();
        for (const Step& st : c.steps) {
            SCOPED_TRACE(st.name);
            stIPC_PING_result r{};
            r.overall_step = 4;
            r.pkt_sent = st.sent;
            r.test_time.time_start = st.timeStart;
            if (st.resolved)
                inet_pton(AF_INET, "192.0.2.7", &r.dst_addr4);
            agent.report(h.receiver, r);
            ASSERT_TRUE(waitLines(page, ++shown));
            EXPECT_EQ(page.deadlineMs(), st.boundMs);
        }
        page.startButton()->click();
        EXPECT_EQ(page.deadlineMs(), 0);
    }
}

// A job that keeps reporting is never cut short, however long it takes
// beyond its requests; the page ends with its final report and stops nothing.
TEST_F(IpToolsPageJob, ReportingPastTheSilenceBoundRunsToItsEnd)
{
    start("192.0.2.7", 1);
    const auto begin = std::chrono::steady_clock::now();
    int shown = 1;
    // Reports every sixth of the bound, for three bounds.
    for (int i = 0; i < 18; ++i) {
        agent_.report(cookie_, 4, 1, 0);
        ASSERT_TRUE(waitLines(page_, ++shown));
        QTest::qWait(silence_ / 6);
        ASSERT_TRUE(page_.running()) << i << "\n" << lines(page_).join('\n').toStdString();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(3 * silence_));
    agent_.report(cookie_, 6, 1, 1);
    ASSERT_TRUE(waitEnded());
    EXPECT_TRUE(lastLine(page_).startsWith(QStringLiteral("done: sent 1, received 1, lost 0")))
        << lines(page_).join('\n').toStdString();
    expectNoStop(agent_);
}

// While the agent resolves a name it is silent for longer than the bound of
// a measuring job, and the page waits for the lookup's end.
TEST_F(IpToolsPageJob, LookupOutlastsTheSilenceBound)
{
    start("slow.example", 4);
    agent_.report(cookie_, 4, 0, 0);
    ASSERT_TRUE(waitLines(page_, 2));
    QTest::qWait(2 * silence_);
    ASSERT_TRUE(page_.running()) << lines(page_).join('\n').toStdString();
    agent_.report(cookie_, finalReport(5, 0, 0, 0, 1));
    ASSERT_TRUE(waitEnded());
    EXPECT_EQ(lines(page_), QStringList({"Ping slow.example, 4 requests", "running: resolving slow.example",
                                         "failed: cannot resolve slow.example"}));
    expectNoStop(agent_);
}

// An agent that falls silent while the job measures is caught one bound after
// its last report, and the job is stopped.
TEST_F(IpToolsPageJob, SilenceAfterTheLastReportIsNoAnswer)
{
    start("192.0.2.7", 100);
    std::chrono::steady_clock::time_point last;
    for (int i = 1; i <= 3; ++i) {
        QTest::qWait(silence_ / 3);
        agent_.report(cookie_, 4, i, i);
        ASSERT_TRUE(waitLines(page_, 1 + i));
        last = std::chrono::steady_clock::now();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page_.running(); }, silence_ + kSlackMs));
    // Qt's coarse timers may fire up to 5% early.
    EXPECT_GE(std::chrono::steady_clock::now() - last, std::chrono::milliseconds(silence_ * 8 / 10));
    expectEndedWith(page_, QStringLiteral("No answer from netagent"));
    B500IpcHeader h{};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(agent_.receive(&h, &bytes, 2000));
    EXPECT_EQ(pingOf(h).switch_on, 0);
}

// The GUI thread in a namespace of the test, so the page's socket, the
// agent it reaches at 127.0.0.1:6011 and the interface it looks up are all
// there, as they share one network on the unit.
class ThreadInNamespace {
public:
    explicit ThreadInNamespace(b500test::NetNs& ns)
    {
        home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        entered_ = home_ >= 0 && setns(ns.fd(), CLONE_NEWNET) == 0;
    }
    ~ThreadInNamespace()
    {
        if (entered_)
            setns(home_, CLONE_NEWNET);
        if (home_ >= 0)
            close(home_);
    }
    bool entered() const { return entered_; }

private:
    int home_ = -1;
    bool entered_ = false;
};

class IpToolsPageWithAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = b500test::netnsUnavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        agentNs_ = std::make_unique<b500test::NetNs>("agent");
        ASSERT_TRUE(agentNs_->ok()) << agentNs_->error();
    }
    void TearDown() override
    {
        if (agent_)
            agent_->stop();
    }
    void startAgent()
    {
        agent_ = std::make_unique<b500test::AgentUnderTest>(*agentNs_);
        std::string why;
        ASSERT_TRUE(agent_->start(&why)) << why;
    }
    // Start on the page (on usb0, as the main window builds it) inside the
    // agent's namespace; waits until it is back at Start.
    void runPage(CIPToolsWidget& page, const QString& target, int count)
    {
        ThreadInNamespace in(*agentNs_);
        ASSERT_TRUE(in.entered()) << strerror(errno);
        page.targetEdit()->setText(target);
        page.countBox()->setValue(count);
        page.startButton()->click();
        ASSERT_TRUE(page.running());
        // The page's own bounds end it when the agent does not: a target that
        // needs no lookup, a request a second.
        const CIPToolsWidget::Bounds b = CIPToolsWidget::bounds();
        const int endMs = b.openAnswerMs + b.olderJobMs + b.neighbourMs + 2 * b.silenceMs + count * 1000;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page.running(); }, endMs + kSlackMs))
            << lines(page).join('\n').toStdString();
    }
    // usb0 wired to a peer at 192.0.2.2.
    void wireUsb0(b500test::NetNs& peer)
    {
        std::string why;
        ASSERT_TRUE(peer.ok()) << peer.error();
        ASSERT_TRUE(b500test::addVeth(*agentNs_, "usb0", peer, "q0", &why)) << why;
        ASSERT_TRUE(agentNs_->addAddress("usb0", "192.0.2.1/24", "", &why)) << why;
        ASSERT_TRUE(peer.addAddress("q0", "192.0.2.2/24", "", &why)) << why;
    }

    std::unique_ptr<b500test::NetNs> agentNs_;
    std::unique_ptr<b500test::AgentUnderTest> agent_;
};

TEST_F(IpToolsPageWithAgent, KilledAgentIsNoAnswer)
{
    startAgent();
    ASSERT_EQ(kill(agent_->pid(), SIGKILL), 0);
    agent_->stop();
    CIPToolsWidget page(QStringLiteral("usb0"), 3, true);
    runPage(page, QStringLiteral("127.0.0.1"), 4);
    expectEndedWith(page, QStringLiteral("No answer from netagent"));
    EXPECT_EQ(lines(page), QStringList({"Ping 127.0.0.1, 4 requests", "No answer from netagent"}));
    b500test::saveGrab(&page, QStringLiteral("dslpanel"), QStringLiteral("iptools-agent-killed"));
}

TEST_F(IpToolsPageWithAgent, AgentWithoutTheInterface)
{
    startAgent();
    CIPToolsWidget page(QStringLiteral("usb0"), 3, true);
    runPage(page, QStringLiteral("127.0.0.1"), 4);
    expectEndedWith(page, QStringLiteral("Interface usb0 does not exist"));
    EXPECT_EQ(page.reportList()->count(), 2) << lines(page).join('\n').toStdString();
    // The agent was asked: port 1 is open there.
    EXPECT_EQ(agent_->probe(1, 5000), std::optional<int>(eIPC_rpt_NETPORT_opened));
    b500test::saveGrab(&page, QStringLiteral("dslpanel"), QStringLiteral("iptools-no-usb0"));
}

TEST_F(IpToolsPageWithAgent, PeerBehindUsb0Answers)
{
    b500test::NetNs peer("peer");
    ASSERT_NO_FATAL_FAILURE(wireUsb0(peer));
    startAgent();
    CIPToolsWidget page(QStringLiteral("usb0"), 3, true);
    runPage(page, QStringLiteral("192.0.2.2"), 2);
    const QStringList got = lines(page);
    ASSERT_GE(got.size(), 3) << got.join('\n').toStdString();
    EXPECT_EQ(got.front(), QStringLiteral("Ping 192.0.2.2, 2 requests"));
    // The replies as they come, then the result.
    EXPECT_TRUE(got.filter(QStringLiteral("running: sent 1, received 1, lost 0")).size() >= 1)
        << got.join('\n').toStdString();
    EXPECT_TRUE(got.back().startsWith(QStringLiteral("done: sent 2, received 2, lost 0, rtt ")))
        << got.join('\n').toStdString();
    EXPECT_FALSE(page.running());
    b500test::saveGrab(&page, QStringLiteral("dslpanel"), QStringLiteral("iptools-usb0-peer"));
}

// The port has no DNS server: the agent's lookup fails at once, and the page
// says so in words.
TEST_F(IpToolsPageWithAgent, NameThatDoesNotResolve)
{
    b500test::NetNs peer("peer");
    ASSERT_NO_FATAL_FAILURE(wireUsb0(peer));
    startAgent();
    CIPToolsWidget page(QStringLiteral("usb0"), 3, true);
    runPage(page, QStringLiteral("nosuch.invalid"), 2);
    expectEndedWith(page, QStringLiteral("failed: cannot resolve nosuch.invalid"));
    EXPECT_EQ(lines(page), QStringList({"Ping nosuch.invalid, 2 requests", "running: resolving nosuch.invalid",
                                        "failed: cannot resolve nosuch.invalid"}));
    b500test::saveGrab(&page, QStringLiteral("dslpanel"), QStringLiteral("iptools-unresolved"));
}

}  // namespace
