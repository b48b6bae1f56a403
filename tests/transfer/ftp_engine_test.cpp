// The FTP get and put tests inside the test process against scripted
// servers on loopback: login variants, data modes, completion replies,
// broken connections, stops, and what the reports say.
#include "engine_fixture.h"
#include "netlog.h"
#include "transfer_adapters.h"
#include "transfer_records.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace transfertest;

namespace {

using FtpGet = OnLoopback<CB500NetTest_FtpGet>;
using FtpPut = OnLoopback<CB500NetTest_FtpPut>;

stIPC_FTPGET_setup getSetup(bool passive = true, bool active = false)
{
    // Everything not set here is zero: no IPv6, no line rate and no block size of its own.
    stIPC_FTPGET_setup s;
    memset(&s, 0, sizeof s);
    s.switch_on = 1;
    s.with_passive = passive;
    s.with_active = active;
    strcpy(s.srv_host, "127.0.0.1");
    strcpy(s.file_path, "/pub/file");
    strcpy(s.username, "anonymous");
    strcpy(s.password, "s3cret");
    return s;
}

using Outcome = Collected<stIPC_FTPGET_result>;

// Put reports are read through the get record as well. That works as long as both have the same
// layout; collectReports() checks only that the payload size matches.
Outcome collect(ReportSink& sink, int type)
{
    return collectReports<stIPC_FTPGET_result>(sink, type);
}

// Runs an FTP get against a scripted server in mode; tune adjusts waits.
Outcome runGet(const std::string& mode, stIPC_FTPGET_setup s, ScriptedPeer* peerOut = nullptr,
               std::function<void(FtpGet&)> tune = nullptr)
{
    ReportSink sink;
    EXPECT_TRUE(sink.ok());
    ScriptedPeer local("ftp", mode);
    // A test that needs the peer's log after the run passes its own peer, because local is gone
    // once this function returns.
    ScriptedPeer& peer = peerOut ? *peerOut : local;
    EXPECT_TRUE(peer.ok());
    FtpGet t;
    int port = peer.port();
    // Runs between applyTestSetting(), which would put the control port back to 21 and the waits
    // to their fixed values, and the start. The caller's tune comes last, so it can override the 5
    // s reply wait set here.
    t.tune = [&](FtpGet& x) {
        x.m_stConfig.ctrl_port = port;
        x.m_stConfig.ctrl_reply_wait = 5000000;
        if (tune)
            tune(x);
    };
    t.run(&s, sizeof s);
    return collect(sink, eIPC_rpt_FTPGET_result);
}

}  // namespace

class FtpEngine : public ::testing::Test {
protected:
    void TearDown() override { clearExitFlag(); }
};

TEST_F(FtpEngine, PassiveGetPassesWithSizeAndRates)
{
    Outcome o = runGet("get", getSetup());
    const auto& r = o.last;
    EXPECT_EQ(r.overall_step, em_step_pass);
    EXPECT_EQ(r.datatran_step, em_step_pass);
    EXPECT_EQ(r.data_size, 300000u);
    EXPECT_EQ(r.dst_addr4.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(r.flag_abort, 0);
    EXPECT_GE(o.running, 1) << "a running report at the start";
    EXPECT_EQ(r.with_rx_linerate, 0) << "no line rate unless asked";
}

TEST_F(FtpEngine, SplitMultiLineWelcomeAndJoinedCompletionReplies)
{
    // 150 and 226 in one segment after an unknown size: the 226 is taken
    // from the buffer, the session ends without the 60 s wait.
    stIPC_FTPGET_setup s = getSetup();
    Outcome o = runGet("multiline", s, nullptr, [](FtpGet& x) { x.m_stConfig.ctrl_reply_wait = 60000000; });
    EXPECT_EQ(o.last.ctrlauth_step, em_step_pass);
    EXPECT_EQ(o.last.overall_step, em_step_pass);
    EXPECT_EQ(o.last.data_size, 300000u);
}

TEST_F(FtpEngine, WelcomeOtherThan220EndsBeforeUser)
{
    ScriptedPeer peer("ftp", "welcome421");
    Outcome o = runGet("welcome421", getSetup(), &peer);
    EXPECT_EQ(o.last.ctrlconn_step, em_step_fail);
    EXPECT_EQ(o.last.overall_step, em_step_fail);
    // A failed step alone would not tell whether a login had been tried. The server's own log
    // shows that no USER was sent.
    EXPECT_EQ(peer.log().find("USER"), std::string::npos);
}

TEST_F(FtpEngine, RefusedPassiveFallsBackToActive)
{
    // Both modes are allowed here, so a refused passive command isn't final: the engine goes on to
    // active mode within the same session.
    Outcome o = runGet("pasvrefused", getSetup(true, true));
    EXPECT_EQ(o.last.ctrlauth_step, em_step_pass) << "login reads pass again";
    EXPECT_EQ(o.last.overall_step, em_step_pass);
    EXPECT_EQ(o.last.data_size, 300000u);
}

TEST_F(FtpEngine, PassiveAddressOfAnotherHostStillGoesToTheServer)
{
    Outcome o = runGet("otherhost", getSetup());
    EXPECT_EQ(o.last.overall_step, em_step_pass);
    // The full size shows that data really came over the connection, although the passive reply
    // named an address that is not the server's.
    EXPECT_EQ(o.last.data_size, 300000u);
}

TEST_F(FtpEngine, ActiveModeClosesForeignDataConnections)
{
    ScriptedPeer peer("ftp", "foreign");
    Outcome o = runGet("foreign", getSetup(false, true), &peer);
    EXPECT_EQ(o.last.overall_step, em_step_pass);
    // The pass above only shows that the right connection was used in the end. That the stranger's
    // was closed is seen from the peer's side alone, hence its log.
    EXPECT_NE(peer.log().find("foreign closed"), std::string::npos) << peer.log();
}

TEST_F(FtpEngine, ActiveModeWithoutConnectionFailsDataConnect)
{
    Outcome o = runGet("noconnect", getSetup(false, true));
    EXPECT_EQ(o.last.dataconn_step, em_step_fail);
    EXPECT_EQ(o.last.err_connectfail, 1);
}

TEST_F(FtpEngine, EarlyCompletionWithKnownSizeReadsOn)
{
    Outcome o = runGet("early226", getSetup());
    EXPECT_EQ(o.last.datatran_step, em_step_pass);
    // The 226 arrives ahead of the end of the data. As the size is known, the engine must read
    // until all of it is in; a smaller count would mean it took the reply as the end.
    EXPECT_EQ(o.last.data_size, 300000u);
}

TEST_F(FtpEngine, RefusedRetrFailsTransferCommand)
{
    Outcome o = runGet("retr425", getSetup());
    EXPECT_EQ(o.last.ctrlget_step, em_step_fail);
    EXPECT_EQ(o.last.overall_step, em_step_fail);
}

TEST_F(FtpEngine, ControlClosedMidGetDoesNotSpin)
{
    double cpu0 = cpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    Outcome o = runGet("ctrlclose", getSetup());
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpuSeconds() - cpu0;
    // A loop that spins on the closed control socket would use about as much CPU as wall time.
    // Over 2 s the limit is 0.05 * 2 + 0.3 = 0.4 s, where spinning would need nearly 2 s. The 0.3
    // s covers start-up work in short runs, and the scripted server doesn't count, being a process
    // of its own.
    EXPECT_LT(cpu, 0.05 * wall + 0.3) << "cpu " << cpu << " s over " << wall << " s";
    EXPECT_EQ(o.last.datatran_step, em_step_pass) << "the data connection still ended the transfer";
    EXPECT_EQ(o.last.data_size, 300000u);
}

TEST_F(FtpEngine, StalledDataFailsWithConnectDown)
{
    Outcome o = runGet("stall", getSetup(), nullptr, [](FtpGet& x) {
        // 0.7 s without data and 1 s without a reply replace the 60 s waits, so the stall is
        // noticed quickly. The 1000 bytes that came before it must still be reported.
        x.m_stConfig.data_wait = 700000;
        x.m_stConfig.ctrl_reply_wait = 1000000;
    });
    EXPECT_EQ(o.last.datatran_step, em_step_fail);
    EXPECT_EQ(o.last.err_connectdown, 1);
    EXPECT_EQ(o.last.data_size, 1000u);
}

TEST_F(FtpEngine, PutSendsWholeBlocksAndJudgesTheCompletion)
{
    struct Row {
        const char* mode;
        int size;
        int step;
    } rows[] = {{"put", 1000000, em_step_pass}, {"stor552", 1000000, em_step_fail}, {"put", 0, em_step_pass}};
    for (const Row& row : rows) {
        ReportSink sink;
        ScriptedPeer peer("ftp", row.mode);
        ASSERT_TRUE(peer.ok());
        stIPC_FTPPUT_setup s;
        memset(&s, 0, sizeof s);
        s.switch_on = 1;
        s.with_passive = 1;
        strcpy(s.srv_host, "127.0.0.1");
        strcpy(s.file_path, "/up/file");
        strcpy(s.username, "anonymous");
        strcpy(s.password, "x");
        s.file_size = row.size;
        s.data_sendsize = 65536;
        FtpPut t;
        int port = peer.port();
        t.tune = [&](FtpPut& x) { x.m_stConfig.ctrl_port = port; };
        t.run(&s, sizeof s);
        Outcome o = collect(sink, eIPC_rpt_FTPPUT_result);
        // The engine sends whole blocks, so the size is rounded up: 1000000 bytes make 16 blocks,
        // or 1048576 bytes. A size of 0 still sends one block of 65536. The count is the same for
        // the refused upload, whose data went out in full before the server's final reply made the
        // step fail.
        uint64_t blocks = (static_cast<uint64_t>(row.size) + 65535) / 65536;
        EXPECT_EQ(o.last.data_size, (blocks ? blocks : 1) * 65536) << row.mode << " " << row.size;
        EXPECT_EQ(o.last.datatran_step, row.step) << row.mode;
        // The log is complete only when the script has ended; reading it earlier could miss the
        // stored line.
        peer.finish();
        EXPECT_NE(peer.log().find("stored " + std::to_string(o.last.data_size)), std::string::npos) << peer.log();
    }
}

TEST_F(FtpEngine, NeitherModeFailsDataConnectAtOnce)
{
    ScriptedPeer peer("ftp", "get");
    auto t0 = std::chrono::steady_clock::now();
    Outcome o = runGet("get", getSetup(false, false), &peer);
    // Far below the 15 s data connect time-out: no connect was tried.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(12));
    EXPECT_EQ(o.last.dataconn_step, em_step_fail);
    EXPECT_EQ(o.last.err_connectfail, 1);
    EXPECT_EQ(o.last.overall_step, em_step_fail);
}

TEST_F(FtpEngine, LineBreaksInSettingsFailPreparation)
{
    // CR LF, a lone LF and a lone CR must each be refused.
    for (const char* path : {"/a\r\nDELE /b", "/a\nb", "/a\rb"}) {
        ReportSink sink;
        stIPC_FTPGET_setup s = getSetup();
        snprintf(s.file_path, sizeof s.file_path, "%s", path);
        // No peer is started and the port is left alone, as preparation has to fail before any
        // connect. The connect step staying unknown, not failed, confirms that it was never
        // reached.
        FtpGet t;
        t.run(&s, sizeof s);
        Outcome o = collect(sink, eIPC_rpt_FTPGET_result);
        EXPECT_EQ(o.last.step_prepare, em_step_fail);
        EXPECT_EQ(o.last.ctrlconn_step, em_step_unknown) << "nothing was sent";
    }
}

TEST_F(FtpEngine, PasswordNeverReachesLogOrReport)
{
    // Every line of the module: global level dbg4, module level err.
    int saved = __kova_log_level;
    __kova_log_level = 7;
    setenv("FTPTEST_DBGLEVEL", "err", 1);
    b500test::StderrCapture err;
    Outcome o = runGet("get", getSetup());
    // Taken before the levels are restored, while the capture still holds the output of the whole
    // run.
    std::string log = err.text();
    __kova_log_level = saved;
    unsetenv("FTPTEST_DBGLEVEL");
    EXPECT_EQ(o.last.overall_step, em_step_pass);
    // Guards the next check: if nothing had been logged, the missing password would prove nothing.
    EXPECT_NE(log.find("PASS"), std::string::npos) << "the command itself is logged";
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    for (const Report& r : o.reports) {
        // Searches the raw bytes of each report, running ones included, so that text in a field no
        // other check reads is found too.
        std::string bytes(r.payload.begin(), r.payload.end());
        EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
    }
}

TEST_F(FtpEngine, StopDuringControlPhaseEndsWithTheAbortReport)
{
    // The server never sends its welcome: the engine sits in the 60 s reply
    // wait, and only the stop can end it. How fast it ends is measured by
    // the transfer_stop benchmark.
    ScriptedPeer peer("http", "endlesshead");  // accepts and stays silent on FTP
    ReportSink sink;
    stIPC_FTPGET_setup s = getSetup();
    FtpGet t;
    int port = peer.port();
    // Changes only the port. The 5 s reply wait of runGet() would let the engine end by itself,
    // and the test would no longer depend on the stop.
    t.tune = [&](FtpGet& x) { x.m_stConfig.ctrl_port = port; };
    int64_t fired = 0;
    auto t0 = std::chrono::steady_clock::now();
    {
        TimedStop stop(300);
        t.run(&s, sizeof s);
        // Read inside the block, because stop ends with it. Its destructor joins the thread, so
        // the flag can't be set later, during another test.
        fired = stop.firedUs();
    }
    // A hang guard only: the welcome wait and the QUIT wait are 60 s each.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    Outcome o = collect(sink, eIPC_rpt_FTPGET_result);
    EXPECT_EQ(o.last.flag_running, 0);
    EXPECT_EQ(o.last.flag_abort, 1);
    EXPECT_EQ(o.last.overall_step, em_step_fail);
    EXPECT_EQ(o.last.ctrlconn_step, em_step_fail) << "the welcome never came";
    // A 0 would mean that the run was over before the 300 ms had passed. The comparison below
    // would then hold for any report and show nothing.
    ASSERT_GT(fired, 0);
    EXPECT_GE(o.reports.back().arrivalUs, fired) << "the final report follows the stop";
}
