/*
 * Runs one Wi-Fi connection test: it brings the device up, scans for the configured network name,
 * starts wpa_supplicant with a generated configuration, waits for the association and then samples
 * the signal until the link is lost or an exit is asked for. The steps pass their outcome on
 * through member flags, not return values, and each later step runs only when the earlier flag is
 * set. One result record is filled in along the way and sent repeatedly. The end step runs however
 * far the test came, and the network key is wiped from the buffers that held it here.
 */
#include "cb500nettest_wificonn.h"

#include "clock.h"
#include "netlog.h"
#include "unitpath.h"
#include "wext.h"
#include "wifi_scanline.h"
#include "wpa_config.h"
#include "wpa_ctrl.h"
#include "wpa_status.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kProbeTries = 10;
constexpr int kProbeTimeout = 15;
constexpr int kClientTries = 4;
// One poll a second, so about two minutes for the association.
constexpr int kStatusPolls = 120;
// Failed reads are a second apart, so the link counts as lost after about a minute without
// statistics.
constexpr int kStatsTries = 60;
constexpr int kMonitorMs = 3000;
constexpr int kSliceMs = 100;
constexpr size_t kRangeBytes = 1136;
constexpr size_t kStatsBytes = 64;

// mkdir -p of the directories above path's last component.
void makeParents(const std::string& path, mode_t mode)
{
    // The search starts at 1 to pass over the leading slash: "/tmp/var/etc/x" makes /tmp, /tmp/var
    // and /tmp/var/etc. Results are ignored because a directory that already exists makes mkdir
    // fail too; a real failure shows up when the file is created.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), mode);
}

// Tells whether a BSSID has been found: six zero bytes mean not yet.
bool allZero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

}  // namespace

CB500NetTest_WifiConn::CB500NetTest_WifiConn(int iPortID, unsigned uiReceiver) : CNetTest(iPortID, uiReceiver)
{
    KO_MODULE_READ(NETWIFI_DBGLEVEL);
    snprintf(m_szProcTitle, sizeof m_szProcTitle, "%s", "wifiscry-conn");
    memset(&m_stWiFiConnConfig, 0, sizeof m_stWiFiConnConfig);
    memset(&m_stWiFiConnStatus, 0, sizeof m_stWiFiConnStatus);
    m_bNetDevUP = m_bBSSIDValid = m_bAPConnected = m_bAPConnLost = 0;
    // A pid of zero or less means no supplicant is running, and a null client means no control
    // connection; the later steps test for both.
    m_pidWPASupplicant = -1;
    m_ctWPAClient = nullptr;
    memset(m_szConfFile, 0, sizeof m_szConfFile);
    memset(&m_stConnResult, 0, sizeof m_stConnResult);
}

CB500NetTest_WifiConn::~CB500NetTest_WifiConn()
{
    // A test deleted before its end step still leaves nothing behind.
    wpa_cli_close_connection(m_ctWPAClient);
    m_ctWPAClient = nullptr;
    wifiStopProgram(&m_pidWPASupplicant, NETWIFI_DBGLEVEL);
    // Holds the network key. OPENSSL_cleanse is used because a compiler may drop a plain memset on
    // an object about to go away.
    OPENSSL_cleanse(&m_stWiFiConnConfig, sizeof m_stWiFiConnConfig);
}

int CB500NetTest_WifiConn::applyTestSetting(const void* pTestArg, int iTestArgSize)
{
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "apply wifiscry connect test settings ...");
    // The record's copy in the base would keep the key: it is not made.
    CNetTest::applyTestSetting(nullptr, 0);
    // Wiped before the copies, which write no terminator themselves: the zeros left behind end the
    // shorter strings, and nothing of an earlier key remains.
    OPENSSL_cleanse(&m_stWiFiConnConfig, sizeof m_stWiFiConnConfig);
    stIPC_WIFICONN_setup s = settingRecord<stIPC_WIFICONN_setup>(pTestArg, iTestArgSize);
    memcpy(m_stWiFiConnConfig.essid, s.essid, strnlen(s.essid, sizeof s.essid - 1));
    // Unlike essid and enckey, which give up their last byte, mode and enctype may fill their
    // whole field and then have no terminator. Code that needs them as C strings copies them into
    // a buffer one byte longer.
    memcpy(m_stWiFiConnConfig.mode, s.mode, strnlen(s.mode, sizeof s.mode));
    m_stWiFiConnConfig.with_enc = s.with_enc;
    memcpy(m_stWiFiConnConfig.enctype, s.enctype, strnlen(s.enctype, sizeof s.enctype));
    memcpy(m_stWiFiConnConfig.enckey, s.enckey, strnlen(s.enckey, sizeof s.enckey - 1));
    // This local copy contains the key as well.
    OPENSSL_cleanse(&s, sizeof s);
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "wifiscry connect test settings have been applied!");
    return 0;
}

void CB500NetTest_WifiConn::sendResult()
{
    sendMeasResult(eIPC_rpt_WIFICONN_result, m_iPortID, &m_stConnResult, sizeof m_stConnResult);
}

int CB500NetTest_WifiConn::startTest()
{
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "start...");
    // Port and process id in the name keep tests running at the same time from sharing a
    // configuration. A non-empty name also tells removeConfig that there may be a file to delete.
    snprintf(m_szConfFile, sizeof m_szConfFile, "/tmp/var/etc/wpa_supp%d_%d", m_iPortID, static_cast<int>(getpid()));
    memset(&m_stWiFiConnStatus, 0, sizeof m_stWiFiConnStatus);
    memset(&m_stConnResult, 0, sizeof m_stConnResult);
    m_stConnResult.flag_valid = 1;
    m_stConnResult.flag_running = 1;
    strlcpy(m_stConnResult.essid, m_stWiFiConnConfig.essid, sizeof m_stConnResult.essid);
    // The status was cleared just above, so the first report carries an all-zero BSSID; the probe
    // fills in the real one.
    memcpy(m_stConnResult.bssid, m_stWiFiConnStatus.bssid, sizeof m_stConnResult.bssid);
    // One byte longer than the field, so the text is terminated even when the field is full.
    char mode[sizeof m_stWiFiConnConfig.mode + 1] = {};
    memcpy(mode, m_stWiFiConnConfig.mode, sizeof m_stWiFiConnConfig.mode);
    strlcpy(m_stConnResult.mode, mode, sizeof m_stConnResult.mode);
    m_stConnResult.with_enc = m_stWiFiConnConfig.with_enc;
    char enctype[sizeof m_stWiFiConnConfig.enctype + 1] = {};
    memcpy(enctype, m_stWiFiConnConfig.enctype, sizeof m_stWiFiConnConfig.enctype);
    strlcpy(m_stConnResult.enctype, enctype, sizeof m_stConnResult.enctype);
    sendResult();
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "done!");
    return 0;
}

bool CB500NetTest_WifiConn::IsWiFiPlugged() const { return wext::adapter().present(getBindDevName()); }

void CB500NetTest_WifiConn::pause(int ms, bool watchSupplicant)
{
    // Sleeps in slices so that an exit request, or the supplicant's end when watched, is noticed
    // within about 100 ms. 250 ms becomes 100, 100 and 50.
    for (int left = ms; left > 0 && !isExecExit(); left -= kSliceMs) {
        if (watchSupplicant && supplicantEnded())
            return;
        b500::clock().sleepMs(left < kSliceMs ? left : kSliceMs);
    }
}

bool CB500NetTest_WifiConn::supplicantEnded()
{
    // No process counts as ended, so a caller that asks again after the end was noticed still gets
    // true.
    if (m_pidWPASupplicant <= 0)
        return true;
    // Copied first because the call below gets a pointer to the member and may change it. The
    // saved pid lets the main loop name the process in its warning even when the end was first
    // noticed inside pause.
    const pid_t pid = m_pidWPASupplicant;
    if (!wifiProgramEnded(&m_pidWPASupplicant))
        return false;
    m_iEndedSupplicant = pid;
    return true;
}

int CB500NetTest_WifiConn::onMainLoop()
{
    NETLOG(NETLOG_INF, "wifiscry conn main loop entering ...");
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (!isExecExit())
        connStep_DevUP(sock);
    // Each step opens the way to the next: no device means no probe, no BSSID means no
    // association, and no association means no monitoring. All of these paths meet again at
    // connStep_End.
    if (m_bNetDevUP) {
        if (!isExecExit())
            connStep_Probe(sock);
        if (m_bBSSIDValid) {
            if (!isExecExit())
                connStep_AP();
            while (m_bAPConnected && !isExecExit() && !m_bAPConnLost) {
                // Checked before each sample. The pause below returns early when the supplicant
                // ends, and this check then turns that into a lost connection.
                if (supplicantEnded()) {
                    m_stConnResult.flag_fail = 1;
                    m_stConnResult.wifi_conn_state = eWiFi_conn_lost;
                    m_bAPConnLost = 1;
                    NETLOG(NETLOG_WRN, "WPA Supplicant app(pid=%d) terminated!", static_cast<int>(m_iEndedSupplicant));
                    break;
                }
                connStep_Monitor(sock);
                if (m_bAPConnLost)
                    break;
                pause(kMonitorMs, true);
            }
        }
    }
    // Runs on each path, also after an exit request, so the supplicant and its configuration do
    // not outlive the loop.
    connStep_End();
    if (sock >= 0)
        close(sock);
    // The closing report has the running and pass flags at zero, even after a successful
    // association, which connStep_AP reported when it happened. A failure stays visible in
    // flag_fail and wifi_conn_state.
    m_stConnResult.flag_running = 0;
    m_stConnResult.flag_pass = 0;
    sendResult();
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "done!");
    return 0;
}

int CB500NetTest_WifiConn::connStep_DevUP(int sock)
{
    m_bNetDevUP = wifiDevUp(sock, getBindDevName(), NETWIFI_DBGLEVEL) ? 1 : 0;
    return 0;
}

int CB500NetTest_WifiConn::connStep_ProbeScan(const char* line)
{
    // Lines of other kinds carry no access point and are passed over.
    if (wifiLineKind(line) != WifiLineKind::Cell)
        return -1;
    const char* rest = line + strlen(kWifiStatPrefix);
    NETLOG_MOD(NETWIFI_DBGLEVEL, 1, "%s", rest);
    WifiScanCell cell;
    int items = 0;
    bool hidden = false;
    wifiScanParse(rest, strlen(rest), &cell, &items, &hidden);
    // Only a named access point of exactly the configured name.
    if (hidden || items != kWifiFullItems || cell.cellNo <= 0 || strcmp(cell.essid, m_stWiFiConnConfig.essid) != 0)
        return 0;
    // The mode seen on the air replaces the configured one. Clearing the field and copying one
    // byte less than its size keeps it terminated. When several cells match, the last one parsed
    // wins, here and for the BSSID, frequency and channel.
    memset(m_stWiFiConnConfig.mode, 0, sizeof m_stWiFiConnConfig.mode);
    memcpy(m_stWiFiConnConfig.mode, cell.mode, strnlen(cell.mode, sizeof m_stWiFiConnConfig.mode - 1));
    for (int i = 0; i < 6; ++i)
        m_stWiFiConnStatus.bssid[i] = static_cast<uint8_t>(cell.mac[i]);
    strlcpy(m_stWiFiConnStatus.frequency, cell.frequency, sizeof m_stWiFiConnStatus.frequency);
    m_stWiFiConnStatus.channel = cell.channel;
    return 0;
}

int CB500NetTest_WifiConn::connStep_Probe(int)
{
    if (!allZero(m_stWiFiConnStatus.bssid, 6)) {
        m_bBSSIDValid = 1;
        NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "BSSID is configured, needn't probe!");
    }
    const char* dev = getBindDevName();
    for (int tryNo = 0; tryNo < kProbeTries && !m_bBSSIDValid; ++tryNo) {
        if (isExecExit())
            return 0;
        NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "start BSSID probe(try=%d) ...", tryNo);
        // Try number and process id give each scan an output file of its own, so an earlier try's
        // lines are not read again.
        const std::string out = wifiUnitPath("/tmp/kospec-wifiprobe-try%d-pid%d", tryNo, static_cast<int>(getpid()));
        int fd = wifiCreateFile(out, 0664);
        if (fd < 0) {
            NETLOG(NETLOG_ERR, "probe output cannot be created: %s", strerror(errno));
            // The failed try still counts, so the loop stays bounded.
            continue;
        }
        std::string why;
        pid_t pid = wifiStartProgram(kWifiScanProgram,
                                     {"wifi-scan", dev, "scan", "essid", m_stWiFiConnConfig.essid, "timeout",
                                      std::to_string(kProbeTimeout)},
                                     fd, &why);
        // A failed start is not fatal: the wait loop is skipped, the output is read and removed as
        // usual, and the next try follows.
        if (pid <= 0)
            NETLOG(NETLOG_ERR, "wifi-scan not started: %s", why.c_str());
        // Polled instead of waited for, so an exit request can stop the scan at once.
        while (pid > 0 && !wifiProgramEnded(&pid)) {
            if (isExecExit()) {
                wifiStopProgram(&pid, NETWIFI_DBGLEVEL);
                break;
            }
            b500::clock().sleepMs(kSliceMs);
        }
        WifiLineReader reader;
        off_t offset = 0;
        auto sink = [this](const char* line) { connStep_ProbeScan(line); };
        // Read only after the scan program is done with, so the loop just drains the file until
        // nothing more comes.
        while (wifiFollow(fd, &offset, reader, sink) > 0) {
        }
        reader.finish(sink);
        close(fd);
        // The sink stores a BSSID only for a matching cell, so a non-zero one means the network
        // was found. The result is only filled in here; it goes out with the next report.
        if (!allZero(m_stWiFiConnStatus.bssid, 6)) {
            m_bBSSIDValid = 1;
            strlcpy(m_stConnResult.essid, m_stWiFiConnConfig.essid, sizeof m_stConnResult.essid);
            memcpy(m_stConnResult.bssid, m_stWiFiConnStatus.bssid, sizeof m_stConnResult.bssid);
            strlcpy(m_stConnResult.mode, m_stWiFiConnConfig.mode, sizeof m_stConnResult.mode);
            strlcpy(m_stConnResult.frequency, m_stWiFiConnStatus.frequency, sizeof m_stConnResult.frequency);
            m_stConnResult.channel = m_stWiFiConnStatus.channel;
            m_stConnResult.with_enc = m_stWiFiConnConfig.with_enc;
            char enctype[sizeof m_stWiFiConnConfig.enctype + 1] = {};
            memcpy(enctype, m_stWiFiConnConfig.enctype, sizeof m_stWiFiConnConfig.enctype);
            strlcpy(m_stConnResult.enctype, enctype, sizeof m_stConnResult.enctype);
            const uint8_t* b = m_stWiFiConnStatus.bssid;
            NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "BSSID is probed as %.2X:%.2X:%.2X:%.2X:%.2X:%.2X", b[0], b[1], b[2], b[3],
                       b[4], b[5]);
        }
        // At debug level 1 and above the scan output is left on disk for inspection.
        if (NETWIFI_DBGLEVEL < 1)
            unlink(out.c_str());
    }
    NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "BSSID probe(m_bBSSIDValid=%d)!", m_bBSSIDValid);
    uint8_t range[kRangeBytes];
    // The maximum level tells applyQuality how to read later samples. If this query fails, the
    // maxima keep their present values, which startTest set to zero.
    if (wext::adapter().range(dev, range, sizeof range) == 0) {
        const uint8_t* q = range + wext::kRangeMaxQual;
        m_stWiFiConnStatus.max_qual_qual = q[0];
        m_stWiFiConnStatus.max_qual_level = q[1];
        m_stWiFiConnStatus.max_qual_noise = q[2];
        m_stWiFiConnStatus.max_qual_updated = q[3];
        NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "max_qual: qual=%d, level=%d, noise=%d, updated=0x%.2X", q[0], q[1], q[2], q[3]);
    }
    return 0;
}

void CB500NetTest_WifiConn::removeConfig()
{
    // An empty name means startTest has not run, so there is nothing to delete.
    if (!m_szConfFile[0])
        return;
    const std::string path = b500::unitPath(m_szConfFile);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    // This file holds the key, so it goes first, whatever the debug level; only then may a copy be
    // written in its place.
    unlink(path.c_str());
    if (NETWIFI_DBGLEVEL < 1)
        return;
    // Kept for inspection at the module's debug levels, without the key.
    char text[1024];
    size_t len = 0;
    WpaConfigInput in = {wpa_ctrl_dir(), m_stWiFiConnConfig.essid, m_stWiFiConnConfig.with_enc,
                         m_stWiFiConnConfig.enctype, m_stWiFiConnConfig.enckey};
    char enctype[sizeof m_stWiFiConnConfig.enctype + 1] = {};
    memcpy(enctype, m_stWiFiConnConfig.enctype, sizeof m_stWiFiConnConfig.enctype);
    // Replaces the raw field, which may lack a terminator.
    in.enctype = enctype;
    if (wpaBuildConfig(in, true, text, sizeof text, &len) != WpaConfigError::None)
        return;
    int fd = wifiCreateFile(path, 0600);
    if (fd >= 0) {
        ssize_t w = write(fd, text, len);
        (void)w;
        close(fd);
    }
}

int CB500NetTest_WifiConn::setWPAConfigure()
{
    char enctype[sizeof m_stWiFiConnConfig.enctype + 1] = {};
    memcpy(enctype, m_stWiFiConnConfig.enctype, sizeof m_stWiFiConnConfig.enctype);
    WpaConfigInput in = {wpa_ctrl_dir(), m_stWiFiConnConfig.essid, m_stWiFiConnConfig.with_enc, enctype,
                         m_stWiFiConnConfig.enckey};
    char text[1024];
    size_t len = 0;
    WpaConfigError e = wpaBuildConfig(in, false, text, sizeof text, &len);
    if (e != WpaConfigError::None) {
        NETLOG(NETLOG_ERR, "no supplicant configuration: %s", wpaConfigErrorText(e));
        return -1;
    }
    const std::string path = b500::unitPath(m_szConfFile);
    // The configuration's directories are made for the owner alone, while those above the control
    // directory are open to reading by others. The control directory itself is not made here.
    makeParents(path, 0700);
    makeParents(std::string(wpa_ctrl_dir()), 0755);
    // Mode 0600 because the text includes the key.
    int fd = wifiCreateFile(path, 0600);
    bool ok = fd >= 0 && write(fd, text, len) == static_cast<ssize_t>(len);
    // Saved before the cleanse and the close, which may change errno ahead of the message below.
    int err = errno;
    OPENSSL_cleanse(text, sizeof text);
    if (fd >= 0)
        close(fd);
    if (!ok) {
        NETLOG(NETLOG_ERR, "supplicant configuration(%s) not written: %s", m_szConfFile, strerror(err));
        // A file that was created but not fully written is removed, so no partial configuration
        // stays behind.
        if (fd >= 0)
            unlink(path.c_str());
        return -1;
    }
    return 0;
}

int CB500NetTest_WifiConn::connStep_AP()
{
    // The return value is 0 on failure too; the main loop learns the outcome from m_bAPConnected,
    // which stays zero here.
    if (setWPAConfigure() != 0)
        return 0;
    const char* dev = getBindDevName();
    if (m_pidWPASupplicant <= 0) {
        std::string why;
        m_pidWPASupplicant = wifiStartProgram(kWifiSupplicantProgram,
                                              {"wpa_supplicant", "-D", "wext", "-i", dev, "-c",
                                               b500::unitPath(m_szConfFile)},
                                              -1, &why);
        if (m_pidWPASupplicant <= 0) {
            NETLOG(NETLOG_ERR, "wpa_supplicant not started: %s", why.c_str());
            m_pidWPASupplicant = -1;
            return 0;
        }
        NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "wpa_supplicant run in proc(pid=%d) ...", static_cast<int>(m_pidWPASupplicant));
    }
    // A supplicant that has just started may not offer its control interface yet, hence up to four
    // tries a second apart, with no wait after the last. If none succeeds, the process is left for
    // connStep_End to stop.
    for (int tryNo = 0; tryNo < kClientTries && !m_ctWPAClient && !isExecExit(); ++tryNo) {
        m_ctWPAClient = wpa_cli_open_connection(dev);
        NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "tryed open wpa client(client=%p,try=%d)", static_cast<void*>(m_ctWPAClient),
                   tryNo);
        if (!m_ctWPAClient && tryNo + 1 < kClientTries)
            pause(1000, false);
    }
    if (!m_ctWPAClient)
        return 0;
    int state = m_iWpaState;
    for (int poll = 0; poll < kStatusPolls && state <= 6 && !isExecExit(); ++poll) {
        // Without the process no further state change can come, so the remaining polls are given
        // up.
        if (supplicantEnded()) {
            NETLOG(NETLOG_WRN, "wpa_supplicant ended before the association completed");
            break;
        }
        char reply[256];
        // When the command fails, the state of the previous poll stands and the next poll asks
        // again.
        if (wpa_cli_ctrl_command(m_ctWPAClient, "STATUS", reply, sizeof reply) == 0)
            wpaParseState(reply, strlen(reply), &state);
        m_iWpaState = state;
        // States 3 to 6 are reported one lower, as 2 to 5; state 4 becomes 3. Other values leave
        // the reported state as it was.
        if (state >= 3 && state <= 6)
            m_stConnResult.wifi_conn_state = state - 1;
        NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "wpa_state=%d, tries=%d", state, poll);
        // A state above 6 ends the loop, so success is reported below without another second's
        // wait.
        if (state <= 6) {
            sendResult();
            pause(1000, false);
        }
    }
    if (state > 6) {
        m_bAPConnected = 1;
        NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "AP connect success(wpa_state=%d)!", state);
        m_stConnResult.flag_pass = 1;
        sendResult();
    }
    return 0;
}

void CB500NetTest_WifiConn::applyQuality(const uint8_t q[4], int maxLevel, int* qual, int* level, int* noise)
{
    // Bit 0x10 marks the quality as invalid in Linux wireless extensions; the previous value is
    // then kept.
    if (!(q[3] & 0x10))
        *qual = q[0];
    *level = q[1];
    *noise = q[2];
    // Bit 0x08 marks dBm values; a level above the device's maximum is taken as dBm too. These are
    // signed numbers sent in an unsigned byte, so those above 63 drop by 256: 200 becomes -56 and
    // 161 becomes -95, while 50 stays 50. Level and noise are converted together, since one flag
    // covers both.
    if ((q[3] & 0x08) || q[1] > maxLevel) {
        if (*level > 63)
            *level -= 256;
        if (*noise > 63)
            *noise -= 256;
    }
}

int CB500NetTest_WifiConn::connStep_Monitor(int)
{
    const char* dev = getBindDevName();
    // One good sample ends the call, so only failures in a row add up, and each call starts
    // counting afresh.
    for (int tryNo = 0; tryNo < kStatsTries; ++tryNo) {
        if (isExecExit())
            return 0;
        // Checked on each try, so an unplugged adapter is reported as a missing device instead of
        // using up the retries and looking like a lost connection.
        if (!IsWiFiPlugged()) {
            m_bAPConnLost = 1;
            m_stConnResult.flag_fail = 1;
            m_stConnResult.wifi_conn_state = eWiFi_no_devices;
            NETLOG(NETLOG_WRN, "WiFi device lost!");
            return 0;
        }
        uint8_t stats[kStatsBytes];
        if (wext::adapter().stats(dev, stats, sizeof stats) != 0) {
            pause(1000, false);
            continue;
        }
        const uint8_t* q = stats + wext::kStatsQual;
        applyQuality(q, m_stWiFiConnStatus.max_qual_level, &m_stWiFiConnStatus.cur_qual_qual,
                     &m_stWiFiConnStatus.cur_qual_level, &m_stWiFiConnStatus.cur_qual_noise);
        NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "signal&quality: qual=%d, level=%d, noise=%d", m_stWiFiConnStatus.cur_qual_qual,
                   m_stWiFiConnStatus.cur_qual_level, m_stWiFiConnStatus.cur_qual_noise);
        m_stConnResult.cur_quality = m_stWiFiConnStatus.cur_qual_qual;
        m_stConnResult.cur_signal = m_stWiFiConnStatus.cur_qual_level;
        m_stConnResult.cur_noise = m_stWiFiConnStatus.cur_qual_noise;
        sendResult();
        return 0;
    }
    // Reached only when all the reads failed; the flag ends the main loop, and its closing report
    // carries this state.
    m_bAPConnLost = 1;
    m_stConnResult.flag_fail = 1;
    m_stConnResult.wifi_conn_state = eWiFi_conn_lost;
    NETLOG(NETLOG_WRN, "read signal&quality fail(retry=%d)!", kStatsTries);
    return 0;
}

int CB500NetTest_WifiConn::connStep_End()
{
    // The control connection is closed while the supplicant still runs, and the configuration is
    // deleted only after the process has been stopped.
    wpa_cli_close_connection(m_ctWPAClient);
    m_ctWPAClient = nullptr;
    if (m_pidWPASupplicant > 0) {
        // Kept for the messages, because wifiStopProgram gets a pointer to the member and may
        // change it.
        const int pid = m_pidWPASupplicant;
        NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "kill wpa_supplicant app(pid=%d) with SIGTERM ...", pid);
        NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "wait wpa_supplicant app(pid=%d) to terminate ...", pid);
        wifiStopProgram(&m_pidWPASupplicant, NETWIFI_DBGLEVEL);
        NETLOG_MOD(NETWIFI_DBGLEVEL, 0, "wpa_supplicant app(pid=%d) now terminated.", pid);
    }
    m_pidWPASupplicant = -1;
    removeConfig();
    return 0;
}
