// The HTTP get test inside the test process against scripted servers on
// loopback: head forms, body framing, broken and stalled connections,
// redirects, refused URLs and the stop.
#include "engine_fixture.h"
#include "test_env.h"
#include "transfer_adapters.h"
#include "transfer_records.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace transfertest;

namespace {

using HttpGet = OnLoopback<CB500NetTest_HttpGet>;

using Result = Collected<stIPC_HTTPGET_result>;

// Runs one get test to its end in this process and returns the collected reports. The sink is made
// before the run so that it is there when the first report is sent, and a url too long for
// url_path is cut by snprintf.
Result runUrl(const std::string& url, std::function<void(HttpGet&)> tune = nullptr)
{
    ReportSink sink;
    EXPECT_TRUE(sink.ok());
    stIPC_HTTPGET_setup s;
    memset(&s, 0, sizeof s);
    s.switch_on = 1;
    snprintf(s.url_path, sizeof s.url_path, "%s", url.c_str());
    HttpGet t;
    // Short waits keep a stalled server from holding a test for long. The caller's tune comes last
    // and so overrides these values.
    t.tune = [&](HttpGet& x) {
        x.m_stConfig.head_wait = {3, 0};
        x.m_stConfig.body_idle_limit = 3000000;
        if (tune)
            tune(x);
    };
    t.run(&s, sizeof s);
    return collectReports<stIPC_HTTPGET_result>(sink, eIPC_rpt_HTTPGET_result);
}

std::string peerUrl(const ScriptedPeer& p, const std::string& path = "/dir/file")
{
    return "http://127.0.0.1:" + std::to_string(p.port()) + path;
}

}  // namespace

class HttpEngine : public ::testing::Test {
protected:
    // A flag left set by one test would otherwise carry over into the next one.
    void TearDown() override { clearExitFlag(); }
};

struct HttpRow {
    const char* mode;
    int overall;
    int head;
    int download;
    uint32_t size;       // size_data when the download passed
    int connectDown;     // err_connectdown
    int recvError;       // err_connecterr
};

TEST_F(HttpEngine, ScriptedAnswers)
{
    // Where the head fails, the download step stays unknown. A 404 passes the head step, since its
    // head is well formed, but fails the download and the whole run. An early close and a stall
    // both fail the download and are told apart by the two error fields.
    const HttpRow rows[] = {
        {"noreason", em_step_pass, em_step_pass, em_step_pass, 10, 0, 0},     // its Content-Length holds
        {"emptyreason", em_step_fail, em_step_pass, em_step_fail, 0, 0, 0},   // a 404 all the same
        {"badstatus", em_step_fail, em_step_fail, em_step_unknown, 0, 0, 0},  // no HTTP/1.x status line
        {"barelf", em_step_pass, em_step_pass, em_step_pass, 4, 0, 0},        // lone LF line ends
        {"chunked", em_step_pass, em_step_pass, em_step_pass, 20, 0, 0},      // payload only, zero chunk ends
        {"badchunk", em_step_fail, em_step_pass, em_step_fail, 0, 0, 0},
        {"clte", em_step_pass, em_step_pass, em_step_pass, 5, 0, 0},          // chunked wins
        {"conflictcl", em_step_fail, em_step_fail, em_step_unknown, 0, 0, 0},
        {"interim", em_step_pass, em_step_pass, em_step_pass, 7, 0, 0},       // the 200 after the 103
        {"endlesshead", em_step_fail, em_step_fail, em_step_unknown, 0, 0, 0},
        {"bighead", em_step_fail, em_step_fail, em_step_unknown, 0, 0, 0},
        {"nulhead", em_step_pass, em_step_pass, em_step_pass, 4, 0, 0},
        {"earlyclose", em_step_fail, em_step_pass, em_step_fail, 0, 1, 0},
        {"stall", em_step_fail, em_step_pass, em_step_fail, 0, 0, 1},
        {"notfound", em_step_fail, em_step_pass, em_step_fail, 0, 0, 0},      // the resource was not fetched
        {"relative", em_step_pass, em_step_pass, em_step_pass, 3, 0, 0},
    };
    for (const HttpRow& row : rows) {
        ScriptedPeer peer("http", row.mode);
        ASSERT_TRUE(peer.ok()) << row.mode;
        auto t0 = std::chrono::steady_clock::now();
        Result r = runUrl(peerUrl(peer), [](HttpGet& x) {
            x.m_stConfig.head_wait = {1, 0};
            x.m_stConfig.body_idle_limit = 1000000;
        });
        auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(r.last.overall_step, row.overall) << row.mode;
        EXPECT_EQ(r.last.step_gethead, row.head) << row.mode;
        EXPECT_EQ(r.last.step_download, row.download) << row.mode;
        if (row.download == em_step_pass)
            EXPECT_EQ(r.last.size_data, row.size) << row.mode;
        EXPECT_EQ(r.last.err_connectdown, row.connectDown) << row.mode;
        EXPECT_EQ(r.last.err_connecterr, row.recvError) << row.mode;
        // A hang guard only: the default head wait and idle limit are 60 s.
        EXPECT_LT(took, std::chrono::seconds(30)) << row.mode;
        peer.finish(1000);
        // The passed steps do not show which page was fetched. The request line in the log shows
        // that the redirect led to /other with its query.
        if (std::string(row.mode) == "relative")
            EXPECT_NE(peer.log().find("GET /other?x=1 HTTP/1.1"), std::string::npos) << peer.log();
    }
}

TEST_F(HttpEngine, RequestCarriesPathQueryAndHost)
{
    ScriptedPeer peer("http", "interim");
    Result r = runUrl(peerUrl(peer, "/a?b#c"));
    EXPECT_EQ(r.last.overall_step, em_step_pass);
    peer.finish(1000);
    std::string log = peer.log();
    // The blank right after b shows that the fragment #c was not sent.
    EXPECT_NE(log.find("GET /a?b HTTP/1.1"), std::string::npos) << log;
    EXPECT_NE(log.find("Host: 127.0.0.1:" + std::to_string(peer.port())), std::string::npos) << log;
    EXPECT_NE(log.find("Connection: close"), std::string::npos) << log;
}

// Text from the command record reaches the log escaped: no raw byte of it.
TEST_F(HttpEngine, LogLinesEscapeTheRecordsText)
{
    // Bytes outside printable ASCII appear as a backslash and three decimal digits: 0xff is 255
    // and 0x1b is 027, where octal would give 377 and 033.
    const struct {
        const char* url;
        const char* logged;
    } cases[] = {
        {"http://h\xff\x01st/x", "h\\255\\001st"},
        {"http://a\x1b[2Jb/x", "a\\027[2Jb"},
    };
    for (const auto& c : cases) {
        std::string err;
        {
            b500test::StderrCapture capture;
            runUrl(c.url);
            err = capture.text();
        }
        EXPECT_NE(err.find(c.logged), std::string::npos) << err;
        // unsigned char keeps 0xff at 255; as a signed char it would be negative and the message
        // would print -1.
        for (unsigned char ch : err)
            ASSERT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << "raw byte " << int(ch) << " in\n" << err;
    }
}

TEST_F(HttpEngine, RefusedUrlsFailPreparation)
{
    // Refused for the scheme, a port over 65535, a blank in the path and again the scheme. The
    // unknown connect step shows that no connection was tried.
    for (const char* url : {"https://127.0.0.1/", "http://127.0.0.1:99999/", "http://127.0.0.1/a b", "ftp://h/x"}) {
        Result r = runUrl(url);
        EXPECT_EQ(r.last.step_prepare, em_step_fail) << url;
        EXPECT_EQ(r.last.step_connect, em_step_unknown) << url;
    }
}

TEST_F(HttpEngine, ClosedPortFailsConnect)
{
    // Here the URL is good, so the run gets as far as the connect step and fails there.
    Result r = runUrl("http://127.0.0.1:" + std::to_string(closedTcpPort()) + "/");
    EXPECT_EQ(r.last.step_connect, em_step_fail);
    EXPECT_EQ(r.last.err_connectfail, 1);
}

TEST_F(HttpEngine, StopDuringBodyEndsWithTheAbortReport)
{
    // The body stalls with its length unreached: only the stop (or the 60 s
    // idle limit) ends it. How fast it ends is measured by transfer_stop.
    ScriptedPeer peer("http", "stall");
    ReportSink sink;
    // Set up by hand and not through runUrl, since the test needs the raw reports with their
    // arrival times and leaves the wait limits at their defaults.
    stIPC_HTTPGET_setup s;
    memset(&s, 0, sizeof s);
    snprintf(s.url_path, sizeof s.url_path, "%s", peerUrl(peer).c_str());
    HttpGet t;
    auto t0 = std::chrono::steady_clock::now();
    int64_t fired = 0;
    {
        TimedStop stop(500);
        t.run(&s, sizeof s);
        // Read inside the block, while stop still exists; run has returned by then.
        fired = stop.firedUs();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30)) << "a hang guard only";
    auto reports = sink.drain(200);
    ASSERT_FALSE(reports.empty());
    auto last = reports.back().as<stIPC_HTTPGET_result>();
    EXPECT_EQ(last.flag_running, 0);
    EXPECT_EQ(last.flag_abort, 1);
    EXPECT_EQ(last.overall_step, em_step_fail);
    // Bytes received before the stop are still reported: the abort does not reset the count of
    // 5000.
    EXPECT_EQ(last.size_data, 5000u);
    // 0 is the start value of fired; without this check the comparison below would also hold for a
    // stop that never fired.
    ASSERT_GT(fired, 0);
    EXPECT_GE(reports.back().arrivalUs, fired) << "the final report follows the stop";
}
