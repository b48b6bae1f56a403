/*
 * Runs a dial-up session by starting pppd and following the log it writes. connectNetDialUp()
 * polls the log file and feeds it to m_follower, each line goes to procDialUpLog(), and that
 * updates the PPP and dial-up status from which fillResult() builds the reports. The configuration
 * must be applied before connecting, because the session name made there names the log file, the
 * pppd peer and the command line that signalPppd() looks for.
 */
#include "cb500pppnetconnect_dialup.h"

#include "netlog.h"
#include "process.h"
#include "unitpath.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A record text: up to its first NUL, at most 63 characters.
void copyField(char* out, size_t size, const char* in, size_t inSize)
{
    // The input need not end in a NUL, hence the bounded length. A 70 character text going into a
    // 32 byte field is cut to 63, then to 31 plus the NUL. size must be at least 1, or size - 1
    // wraps around.
    size_t n = strnlen(in, inSize);
    if (n > 63)
        n = 63;
    if (n >= size)
        n = size - 1;
    memcpy(out, in, n);
    out[n] = '\0';
}

}  // namespace

CB500PPPNetConnect_DialUp::CB500PPPNetConnect_DialUp(int iPortID, uint32_t uiReceiver)
    : CPPPNetConnect(iPortID, uiReceiver)
{
    memset(&m_stB500DialUpConfig, 0, sizeof m_stB500DialUpConfig);
    memset(&m_stB500DialUpStatus, 0, sizeof m_stB500DialUpStatus);
}

CB500PPPNetConnect_DialUp::~CB500PPPNetConnect_DialUp() = default;

int CB500PPPNetConnect_DialUp::connectNet()
{
    connectNetGen();
    // Returns only when the session is over; the general disconnect then runs whatever came of it.
    connectNetDialUp();
    disconnectNetGen();
    return 0;
}

int CB500PPPNetConnect_DialUp::disconnectNet(int)
{
    disconnectNetGen();
    return 0;
}

int CB500PPPNetConnect_DialUp::onClearNetConfig()
{
    CPPPNetConnect::onClearNetConfig();
    memset(&m_stB500DialUpConfig, 0, sizeof m_stB500DialUpConfig);
    return 0;
}

int CB500PPPNetConnect_DialUp::onApplyNetConfig(const void* setup)
{
    if (!setup)
        return -1;
    // The fields are read in place, so setup must point to a whole, aligned record.
    const auto* s = static_cast<const stIPC_DialUp_setup*>(setup);
    stB500DialUpConfig& c = m_stB500DialUpConfig;
    // connectNetDialUp() copies this into m_eNetProto, and fillResult() reports a pass only if it
    // finds the dial-up protocol there.
    m_eNetConfProto = eNET_proto_ppp_dialup;
    // Port 3, for example, gets the name "dial-3" and the log file /var/log/pppd-dial-3.log.
    snprintf(c.dial_sesname, sizeof c.dial_sesname, "dial-%d", m_iPortID);
    onApplyDialModemConfig(setup);
    copyField(c.dial_apn, sizeof c.dial_apn, s->dial_apn, sizeof s->dial_apn);
    copyField(c.dial_username, sizeof c.dial_username, s->dial_username, sizeof s->dial_username);
    copyField(c.dial_password, sizeof c.dial_password, s->dial_password, sizeof s->dial_password);
    c.with_dns = s->with_dns;
    c.dns1_addr = s->dns1_addr;
    c.dns2_addr = s->dns2_addr;
    return 0;
}

int CB500PPPNetConnect_DialUp::onApplyFixConfig(const void*) { return 0; }

int CB500PPPNetConnect_DialUp::onClearNetStatus()
{
    CPPPNetConnect::onClearNetStatus();
    memset(&m_stB500DialUpStatus, 0, sizeof m_stB500DialUpStatus);
    return 0;
}

void CB500PPPNetConnect_DialUp::fillResult(int running, stIPC_DialUp_result* r) const
{
    memset(r, 0, sizeof *r);
    const stB500DialUpStatus& st = m_stB500DialUpStatus;
    const stPPPStatus& s = m_stPPPStatus;
    const stPPPoEDiscovery& d = m_stPPPoEDiscovery;
    r->flag_running = running ? 1 : st.flag_running;
    r->switch_on = running ? 1 : 0;
    // After the session the step keeps the 0 of the memset. While running it is a pass once IPv4
    // is up, and in progress until then.
    if (running)
        r->overall_step = s.inet4up_step == eNET_step_pass && m_eNetProto == eNET_proto_ppp_dialup ? em_step_pass
                                                                                                    : em_step_inprogress;
    copyField(r->bind_devname, sizeof r->bind_devname, m_szBindDevName, sizeof m_szBindDevName);
    r->modem_hangup = st.modem_hangup ? 1 : 0;
    // The steps are filled in only between pppd's start and exit lines; otherwise they stay 0.
    if (st.flag_running) {
        r->lcp_step = eNetStep2eMeasStep(s.lcpconf_step);
        // CHAP and PAP share lcpauth_step, so the started flags decide which of the two fields
        // shows it.
        if (d.chap_started)
            r->chap_step = eNetStep2eMeasStep(s.lcpauth_step);
        if (d.pap_started)
            r->pap_step = eNetStep2eMeasStep(s.lcpauth_step);
        r->ncp_step = eNetStep2eMeasStep(s.ncpconf_step);
        r->net_step = eNetStep2eMeasStep(s.inet4up_step);
    }
    r->ip_addr = s.ipcp_inet4_our;
    r->rt_addr = s.ipcp_inet4_his;
    // with_dns counts the addresses that are set, starting from the 0 of the memset.
    if (s.ipcp_inet4_dns1.s_addr) {
        r->dns1_addr = s.ipcp_inet4_dns1;
        ++r->with_dns;
    }
    if (s.ipcp_inet4_dns2.s_addr) {
        r->dns2_addr = s.ipcp_inet4_dns2;
        ++r->with_dns;
    }
}

void* CB500PPPNetConnect_DialUp::readNetResult(int running, int* type, int* size)
{
    NETLOG_MOD(DIALUP_DBGLEVEL, 1, "start ...");
    // The caller owns the record and frees it. When the allocation fails, type and size are both
    // set to 0.
    auto* r = static_cast<stIPC_DialUp_result*>(calloc(1, sizeof(stIPC_DialUp_result)));
    if (type)
        *type = r ? eIPC_rpt_DialUp_result : 0;
    if (size)
        *size = r ? static_cast<int>(sizeof *r) : 0;
    if (r)
        fillResult(running, r);
    NETLOG_MOD(DIALUP_DBGLEVEL, 1, "done!(ret=%d)", r ? 0 : 11);
    return r;
}

int CB500PPPNetConnect_DialUp::fixNetResult(int running, void* record, int, int size)
{
    // A record too short for the dial-up layout is left as it is, because the fields below could
    // lie outside it.
    if (!record || size < static_cast<int>(sizeof(stIPC_DialUp_result)))
        return 0;
    auto* r = static_cast<stIPC_DialUp_result*>(record);
    if (running && (r->overall_step == em_step_unknown || r->overall_step == em_step_init))
        r->overall_step = em_step_inprogress;
    r->switch_on = running ? 1 : 0;
    return 0;
}

int CB500PPPNetConnect_DialUp::onApplyDialModemConfig(const void*) { return -1; }
int CB500PPPNetConnect_DialUp::onWriteDialScripts() { return -1; }
int CB500PPPNetConnect_DialUp::onBindDialModem() { return -1; }

int CB500PPPNetConnect_DialUp::onDialUpBegin()
{
    initPPP();
    clearDiscovery();
    memset(&m_stB500DialUpStatus, 0, sizeof m_stB500DialUpStatus);
    return 0;
}

int CB500PPPNetConnect_DialUp::onDialUpEnd()
{
    // Kept across the wipe so that the final report, made after this call, can still tell that the
    // modem hung up.
    const int32_t hangup = m_stB500DialUpStatus.modem_hangup;
    onDialUpBegin();
    m_stB500DialUpStatus.modem_hangup = hangup;
    return 0;
}

int CB500PPPNetConnect_DialUp::disconnectNetDialUp() { return 0; }

int CB500PPPNetConnect_DialUp::procDialUpLog(const char* line)
{
    const pppdlog::Event e = pppdlog::parseLine(line);
    stPPPStatus& s = m_stPPPStatus;
    stB500DialUpStatus& st = m_stB500DialUpStatus;
    const stB500DialUpConfig& c = m_stB500DialUpConfig;
    char text[INET_ADDRSTRLEN];
    switch (e.kind) {
    case pppdlog::Kind::kStart:
        // This pid is only text from a log, so signalPppd() checks the process behind it before
        // sending anything.
        st.pppd_pid = static_cast<pid_t>(e.pid);
        NETLOG_MOD(DIALUP_DBGLEVEL, 0, "pppd %d started(%s)", st.pppd_pid, c.dial_sesname);
        st.flag_running = 1;
        break;
    case pppdlog::Kind::kConnect:
        snprintf(s.ppp_ifname, sizeof s.ppp_ifname, "ppp%d", e.unit);
        NETLOG_MOD(DIALUP_DBGLEVEL, 0, "ppp%d is used for dialup(device=%s)", e.unit, e.device);
        break;
    case pppdlog::Kind::kAuthOk:
        s.lcpauth_step = eNET_step_pass;
        saveNetStatus();
        reportNetResult(1);
        break;
    case pppdlog::Kind::kLocalIp:
        s.ipcp_inet4_our = e.addr;
        break;
    case pppdlog::Kind::kRemoteIp:
        s.ipcp_inet4_his = e.addr;
        break;
    case pppdlog::Kind::kDns1:
        s.ipcp_inet4_dns1 = e.addr;
        break;
    case pppdlog::Kind::kDns2:
        s.ipcp_inet4_dns2 = e.addr;
        break;
    case pppdlog::Kind::kUp:
        s.inet4up_step = eNET_step_pass;
        commitDevBindName();
        // Configured servers only fill gaps the peer left. With with_dns 1 and no server from the
        // peer, the first comes from the configuration and the second stays zero; with 2 both are
        // filled. This must precede the writes and the report below, which use the merged values.
        if (s.ipcp_inet4_dns1.s_addr == 0 && c.with_dns > 0)
            s.ipcp_inet4_dns1 = c.dns1_addr;
        if (s.ipcp_inet4_dns2.s_addr == 0 && c.with_dns > 1)
            s.ipcp_inet4_dns2 = c.dns2_addr;
        // One buffer serves all three addresses, so each must be written out before the next is
        // formatted.
        writeINET4Addr(&s.ipcp_inet4_his, text);
        writeSysCtrlConf("inet4_gw", text);
        writeINET4Addr(&s.ipcp_inet4_dns1, text);
        writeSysCtrlConf("inet4_dns1", text);
        writeINET4Addr(&s.ipcp_inet4_dns2, text);
        writeSysCtrlConf("inet4_dns2", text);
        saveNetStatus();
        reportNetResult(1);
        break;
    case pppdlog::Kind::kModemHangup:
        st.modem_hangup = 1;
        NETLOG_MOD(DIALUP_DBGLEVEL, 0, "modem hangup!");
        break;
    case pppdlog::Kind::kDown:
        // The addresses stay in place, so if the link comes up again without new address lines,
        // the earlier values are used.
        s.inet4up_step = eNET_step_unknown;
        commitDevBindName();
        break;
    case pppdlog::Kind::kExit:
        exitExec();
        s.lcpauth_step = eNET_step_unknown;
        s.inet4up_step = eNET_step_unknown;
        // Tells connectNetDialUp() that pppd has gone, so it sends no signal to a pid that may by
        // then belong to another process.
        st.flag_running = 0;
        NETLOG_MOD(DIALUP_DBGLEVEL, 0, "pppd exited!");
        break;
    case pppdlog::Kind::kOther:
        break;
    }
    return 0;
}

void CB500PPPNetConnect_DialUp::feedDialUpLog(const char* data, size_t len)
{
    const size_t dropped = m_follower.feed(data, len, [this](const char* line) {
        NETLOG_MOD(DIALUP_DBGLEVEL, 0, "pppd log: \"%s\"", pppdlog::loggable(line));
        procDialUpLog(line);
    });
    if (dropped)
        NETLOG(NETLOG_ERR, "pppd log: %zu bytes without a line end dropped", dropped);
}

bool CB500PPPNetConnect_DialUp::signalPppd()
{
    const pid_t pid = m_stB500DialUpStatus.pppd_pid;
    // kill() treats 0 and negative pids as groups of processes, and 1 is init, so none of these
    // may reach it, nor may the daemon's own pid.
    bool ours = pid > 1 && pid != getpid();
    if (ours) {
        // The command line must be our pppd's: "call" then our peer name.
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(pid));
        std::string cmd;
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[4096];
            ssize_t n;
            // A read may return only part of the command line, so the parts are joined until the
            // end; the size test bounds what is gathered.
            while ((n = read(fd, buf, sizeof buf)) > 0 && cmd.size() < 65536)
                cmd.append(buf, static_cast<size_t>(n));
            close(fd);
        }
        // Arguments in /proc cmdline are separated by NULs, and the search includes them on both
        // sides. The closing NUL keeps "dial-1" from matching "dial-10", and the leading one added
        // below makes "call" a whole argument. The NULs are added as single characters because a C
        // string would end at them.
        const std::string want = std::string("call") + '\0' + m_stB500DialUpConfig.dial_sesname + '\0';
        ours = cmd.find(std::string(1, '\0') + want) != std::string::npos;
    }
    if (!ours) {
        NETLOG(NETLOG_ERR, "pppd pid %d from the log is not our pppd: no signal sent", static_cast<int>(pid));
        return false;
    }
    NETLOG_MOD(DIALUP_DBGLEVEL, 0, "kill pppd execution as child process ...");
    return kill(pid, SIGTERM) == 0;
}

int CB500PPPNetConnect_DialUp::connectNetDialUp()
{
    stB500DialUpConfig& c = m_stB500DialUpConfig;
    m_eNetProto = m_eNetConfProto;
    // Wipes what an earlier session left, so the first report below shows a fresh one in progress.
    onDialUpBegin();
    saveNetStatus();
    reportNetResult(1);

    const std::string logPath = b500::unitPath(std::string("/var/log/pppd-") + c.dial_sesname + ".log");
    // A log left from an earlier session would be opened at once by the loop below, and its old
    // pid and addresses taken for this one's. It must go before pppd starts.
    unlink(logPath.c_str());
    onWriteDialScripts();
    onBindDialModem();

    NETLOG_MOD(DIALUP_DBGLEVEL, 0, "launch pppd execution in child process ...");
    // Executed from its path, named "pppd" as it is called on the unit.
    b500::SpawnOptions so;
    so.orphan = true;
    so.program = b500::unitPath("/usr/local/sbin/pppd");
    std::string why;
    // A failed start does not return early: no log appears, the wait runs out, and the session
    // ends through the common path with its final report.
    if (b500::spawnProcess({"pppd", "call", c.dial_sesname}, so, &why) < 0)
        NETLOG(NETLOG_ERR, "pppd not started: %s", why.c_str());

    // The log file appears once pppd runs: looked for each second, 10 s long.
    int fd = -1;
    // Up to eleven tries with ten pauses between them: the file is looked for at once, and the
    // last try breaks out before another pause.
    for (int waited = 0; waited <= 10 && !isExecExit(); ++waited) {
        fd = open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || waited == 10)
            break;
        NETLOG_MOD(DIALUP_DBGLEVEL, 0, "wait pppd log file to appear ...");
        pauseUs(1000000, true);
    }
    // A new follower holds no unfinished line from the session before.
    m_follower = pppdlog::Follower();
    while (fd >= 0 && !isExecExit()) {
        char buf[pppdlog::kBufferSize];
        const ssize_t n = read(fd, buf, sizeof buf);
        // At the end of the file read() gives 0, which here only means that pppd has written
        // nothing new, so the loop pauses and tries again from the same position.
        if (n > 0)
            feedDialUpLog(buf, static_cast<size_t>(n));
        else
            pauseUs(1000000, true);
    }
    // Reached with pppd still running when the session was ended from this side. It must come
    // before onDialUpEnd(), which clears the pid and the session's flags.
    if (m_stB500DialUpStatus.flag_running && m_stB500DialUpStatus.pppd_pid > 0)
        signalPppd();
    onDialUpEnd();
    saveNetStatus();
    reportNetResult(0);
    commitDevBindName();
    if (fd >= 0)
        close(fd);
    NETLOG_MOD(DIALUP_DBGLEVEL, 0, "done!");
    return 0;
}
