/*
 * Runs one scan as a child process and turns its text output into result records. startTest names
 * the output file and sends the first record; onMainLoop then brings the interface up, starts the
 * program writing to that file and reads the file as it grows, until a final line, the program's
 * end or the exit flag. Lines pass through scanStep_Scan into m_stScanResult, the one record all
 * reports are sent from. startTest has to run before onMainLoop, because it sets m_szOutFile and
 * clears the record.
 */
#include "cb500nettest_wifiscan.h"

#include "clock.h"
#include "netlog.h"
#include "unitpath.h"
#include "wifi_scanline.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Wait between two looks at the output file when nothing new was there; it also bounds how late an
// idle loop notices the exit flag.
constexpr int kFollowPollMs = 100;

}  // namespace

CB500NetTest_WifiScan::CB500NetTest_WifiScan(int iPortID, unsigned uiReceiver) : CNetTest(iPortID, uiReceiver)
{
    KO_MODULE_READ(NETWIFI_DBGLEVEL);
    snprintf(m_szProcTitle, sizeof m_szProcTitle, "%s", "wifiscry-scan");
    memset(&m_stWifiScanConfig, 0, sizeof m_stWifiScanConfig);
    m_bNetDevUP = 0;
    m_pidWifiScan = -1;
    m_iScanOut = -1;
    m_bOutFinish = 0;
    memset(m_szOutFile, 0, sizeof m_szOutFile);
    memset(&m_stScanResult, 0, sizeof m_stScanResult);
}

CB500NetTest_WifiScan::~CB500NetTest_WifiScan()
{
    // A test deleted before its end step still leaves nothing behind.
    wifiStopProgram(&m_pidWifiScan, NETWIFI_DBGLEVEL);
    if (m_iScanOut >= 0)
        close(m_iScanOut);
}

int CB500NetTest_WifiScan::applyTestSetting(const void* pTestArg, int iTestArgSize)
{
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "apply wifi scan test settings ...");
    CNetTest::applyTestSetting(pTestArg, iTestArgSize);
    memset(&m_stWifiScanConfig, 0, sizeof m_stWifiScanConfig);
    stIPC_WIFISCAN_setup s = settingRecord<stIPC_WIFISCAN_setup>(pTestArg, iTestArgSize);
    // A time_out of 0 or -5 becomes 15; 1 and above is taken as it is.
    m_stWifiScanConfig.time_out = s.time_out < 1 ? 15 : s.time_out;
    // strnlen stops at the 24 bytes of the field, so a name filling it without a NUL is still
    // copied whole, and the zeroed 64-byte target terminates it.
    memcpy(m_stWifiScanConfig.spec_essid, s.spec_essid, strnlen(s.spec_essid, sizeof s.spec_essid));
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "wifi test test settings have been applied!");
    return 0;
}

void CB500NetTest_WifiScan::sendResult()
{
    sendMeasResult(eIPC_rpt_WIFISCAN_result, m_iPortID, &m_stScanResult, sizeof m_stScanResult);
}

int CB500NetTest_WifiScan::startTest()
{
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "start...");
    // The process id keeps the files of tests running in different processes apart. The name is
    // stored without the unit root; unitPath is applied wherever the file is created or unlinked.
    snprintf(m_szOutFile, sizeof m_szOutFile, "/tmp/kospec-wifiscan-%d", static_cast<int>(getpid()));
    memset(&m_stScanResult, 0, sizeof m_stScanResult);
    m_stScanResult.flag_valid = 1;
    m_stScanResult.flag_running = 1;
    sendResult();
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "done!");
    return 0;
}

std::vector<std::string> CB500NetTest_WifiScan::scanArguments() const
{
    std::vector<std::string> argv = {"wifi-scan", getBindDevName(), "scan"};
    // With the name "my lab" and 15 seconds the arguments are: wifi-scan, device, scan, essid, "my
    // lab", timeout, 15. The name is one vector element, so its blank does not split it.
    if (m_stWifiScanConfig.spec_essid[0]) {
        argv.push_back("essid");
        argv.push_back(m_stWifiScanConfig.spec_essid);
    }
    argv.push_back("timeout");
    argv.push_back(std::to_string(m_stWifiScanConfig.time_out));
    return argv;
}

int CB500NetTest_WifiScan::onMainLoop()
{
    NETLOG(NETLOG_INF, "wifiscry scan main loop entering ...");
    if (!isExecExit())
        scanStep_DevUP();
    if (m_bNetDevUP) {
        if (!isExecExit())
            scanStep_Start();
        if (m_iScanOut >= 0) {
            // Follows the output until a final line, or until the program
            // ended and all it wrote was read.
            WifiLineReader reader;
            off_t offset = 0;
            // One read can carry lines beyond the final one; the check drops them, so they cannot
            // change the record after its outcome is set.
            auto sink = [this](const char* line) {
                if (!m_bOutFinish)
                    scanStep_Scan(line);
            };
            bool ended = m_pidWifiScan <= 0;
            while (!isExecExit() && !m_bOutFinish) {
                ssize_t n = wifiFollow(m_iScanOut, &offset, reader, sink);
                // Drains the file before looking at the program, so its state is only checked once
                // no more output is at hand.
                if (n > 0)
                    continue;
                if (ended) {
                    reader.finish(sink);
                    break;
                }
                // Copied for the log line, since wifiProgramEnded sets the member to -1.
                pid_t pid = m_pidWifiScan;
                if (wifiProgramEnded(&m_pidWifiScan)) {
                    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "wifi-scan app(pid=%d) terminated!", static_cast<int>(pid));
                    // The program may have written between the empty read above and its exit.
                    // Leaving the loop here would lose those lines, so the loop ends only at the
                    // next read that brings nothing.
                    ended = true;  // one more look at what it wrote last
                    continue;
                }
                b500::clock().sleepMs(kFollowPollMs);
            }
        }
    }
    // Reached on each path, also when the interface stayed down or the exit flag was set. Without
    // a final line, flag_pass and flag_fail both keep the 0 from startTest.
    scanStep_End();
    m_stScanResult.flag_running = 0;
    // Only the index is cleared: after a last access point line with cell number 7, the final
    // record has ap_number 7, ap_index 0 and still that cell's ap_data.
    m_stScanResult.ap_index = 0;
    sendResult();
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "done!");
    return 0;
}

int CB500NetTest_WifiScan::scanStep_DevUP()
{
    if (m_bNetDevUP)
        return 0;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_bNetDevUP = wifiDevUp(s, getBindDevName(), NETWIFI_DBGLEVEL) ? 1 : 0;
    if (s >= 0)
        close(s);
    return 0;
}

int CB500NetTest_WifiScan::scanStep_Start()
{
    // A second start would overwrite the pid and descriptor of the first, which could then no
    // longer be stopped or closed.
    if (m_pidWifiScan > 0 || m_iScanOut >= 0)
        return 0;
    const std::string out = b500::unitPath(m_szOutFile);
    int fd = wifiCreateFile(out, 0664);
    if (fd < 0) {
        NETLOG(NETLOG_ERR, "scan result file(%s) cannot be created: %s", m_szOutFile, strerror(errno));
        return 0;
    }
    std::string why;
    m_pidWifiScan = wifiStartProgram(kWifiScanProgram, scanArguments(), fd, &why);
    if (m_pidWifiScan <= 0) {
        NETLOG(NETLOG_ERR, "wifi-scan not started: %s", why.c_str());
        m_pidWifiScan = -1;
        close(fd);
        // Removed here because scanStep_End unlinks the file only when m_iScanOut is set, which
        // has not happened yet.
        unlink(out.c_str());
        return 0;
    }
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "wifi-scan run in proc(pid=%d) ...", static_cast<int>(m_pidWifiScan));
    m_iScanOut = fd;
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "scan result file(%s) opened.", m_szOutFile);
    return 0;
}

int CB500NetTest_WifiScan::scanStep_Scan(const char* line)
{
    switch (wifiLineKind(line)) {
    case WifiLineKind::Cell:
        __read_result_from_scan(line + strlen(kWifiStatPrefix), &m_stScanResult);
        sendResult();
        break;
    case WifiLineKind::Pass:
    case WifiLineKind::Fail: {
        const bool pass = wifiLineKind(line) == WifiLineKind::Pass;
        m_stScanResult.flag_running = 0;
        m_stScanResult.flag_pass = pass ? 1 : 0;
        m_stScanResult.flag_abort = 0;
        m_stScanResult.flag_fail = pass ? 0 : 1;
        // Ends the loop in onMainLoop. Nothing is sent from here; the outcome goes out with the
        // final record, after the program was stopped.
        m_bOutFinish = 1;
        break;
    }
    case WifiLineKind::Other:
        break;
    }
    return 0;
}

int CB500NetTest_WifiScan::__read_result_from_scan(const char* line, stIPC_WIFISCAN_result* result)
{
    NETLOG_MOD(NETWIFI_DBGLEVEL, 1, "%s", line);
    WifiScanCell cell;
    int items = 0;
    if (wifiScanParse(line, strlen(line), &cell, &items, nullptr)) {
        result->ap_number = cell.cellNo;
        result->ap_index = cell.cellNo;
        wifiScanFill(cell, &result->ap_data);
    }
    NETLOG_MOD(NETWIFI_DBGLEVEL, 1, "ret=%d", items);
    return 0;
}

int CB500NetTest_WifiScan::scanStep_End()
{
    // The program is stopped before its file is closed and unlinked. Both members go back to -1
    // when done, which makes a repeated call, or the destructor after it, do nothing.
    if (m_pidWifiScan > 0) {
        NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "wait wifi-scan app(pid=%d) to term ...", static_cast<int>(m_pidWifiScan));
        wifiStopProgram(&m_pidWifiScan, NETWIFI_DBGLEVEL);
    }
    if (m_iScanOut >= 0) {
        close(m_iScanOut);
        m_iScanOut = -1;
        // Kept for inspection at the module's debug levels.
        if (NETWIFI_DBGLEVEL < 1)
            unlink(b500::unitPath(m_szOutFile).c_str());
    }
    return 0;
}
