/*
 * Carries a PPPoE connection over pppd: it takes the setup record, produces the command line and
 * peer script, follows the log lines and reports progress. onApplyNetConfig fills m_stPPPDConfig,
 * which buildPeerScript later reads along with the device name and the VLAN levels in place.
 * procPPPDLog moves discover_step, and readNetResult merges it with the steps in m_stPPPDStatus
 * into one overall step. Clearing runs the base class first, then resets the discovery fields kept
 * here.
 */
#include "cb500pppnetconnect_pppoe.h"

#include "netlog.h"
#include "unitpath.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CB500PPPNetConnect_PPPoE::CB500PPPNetConnect_PPPoE(int iPortID, unsigned uiReceiver)
    : CPPPDNetConnect(iPortID, uiReceiver), CB500NetConn_Helper()
{
    m_stPPPoEConfig.discover_trymax = 0;
    m_stPPPoEStatus.discover_step = eNET_step_unknown;
}

CB500PPPNetConnect_PPPoE::~CB500PPPNetConnect_PPPoE() = default;

int CB500PPPNetConnect_PPPoE::onClearNetConfig()
{
    CPPPDNetConnect::onClearNetConfig();
    m_stPPPoEConfig.discover_trymax = 0;
    return 0;
}

int CB500PPPNetConnect_PPPoE::onClearNetStatus()
{
    CPPPDNetConnect::onClearNetStatus();
    m_stPPPoEStatus.discover_step = eNET_step_unknown;
    return 0;
}

int CB500PPPNetConnect_PPPoE::onApplyNetConfig(const void* setup)
{
    if (!setup)
        return -1;
    stIPC_PPPoE_setup s;
    memcpy(&s, setup, sizeof s);
    stPPPDConfig& c = m_stPPPDConfig;
    m_eNetConfProto = eNET_proto_ppp_pppoe;
    applyVlanTags(&m_stNetConfVlan, s.with_vlan_tags, s.vlan_tags);
    // Without the flag lcp_mtu keeps its earlier value, so the number means something only
    // together with the flag.
    c.flag_manual_mtu = s.flag_manual_mtu ? 1 : 0;
    if (c.flag_manual_mtu)
        c.lcp_mtu = s.lcp_mtu;
    c.flag_manual_dns = s.flag_manual_dns ? 1 : 0;
    // Only 1 to 3 are cast to the enum; a 0 or a 4 becomes unknown.
    c.ppp_auth_type = s.ppp_auth_type >= 1 && s.ppp_auth_type <= 3 ? static_cast<ePPP_auth_type>(s.ppp_auth_type)
                                                                    : ePPP_auth_unknown;
    copyText(c.ppp_auth_user, sizeof c.ppp_auth_user, s.ppp_auth_user, sizeof s.ppp_auth_user);
    copyText(c.ppp_auth_pass, sizeof c.ppp_auth_pass, s.ppp_auth_pass, sizeof s.ppp_auth_pass);
    // Wipes the copy on the stack; the password lives on in the configuration for buildPeerScript.
    // A plain memset of a variable that is not read again could be optimised away.
    explicit_bzero(s.ppp_auth_pass, sizeof s.ppp_auth_pass);
    // The count is stored as given and only that many addresses are copied: with 1, dns2_addr is
    // left as it was.
    c.with_dns = s.with_dns;
    if (s.with_dns > 0)
        c.dns1_addr = s.dns1_addr;
    if (s.with_dns > 1)
        c.dns2_addr = s.dns2_addr;
    return 0;
}

int CB500PPPNetConnect_PPPoE::onApplyFixConfig(const void*) { return 0; }

int CB500PPPNetConnect_PPPoE::getPPPDExecVP(char* path, char** argv)
{
    // path must have room for 256 bytes and argv for four entries.
    snprintf(path, 256, "%s", b500::unitPath(kPppdPath).c_str());
    // "pppd call NAME" makes pppd read its options from the peer file of that name. The strings
    // are heap copies handed to the caller, also on -1, when some entries may be null.
    argv[0] = strdup("pppd");
    argv[1] = strdup("call");
    argv[2] = strdup(m_stPPPDConfig.pppd_sesname);
    argv[3] = nullptr;
    return argv[0] && argv[1] && argv[2] ? 0 : -1;
}

bool CB500PPPNetConnect_PPPoE::buildPeerScript(std::string* out) const
{
    PppdScriptConfig sc;
    sc.plugin = b500::unitPath(kPluginPath);
    sc.device = m_szNetDevName;
    const uint32_t levels = m_stNetStatVlan.vlan_tags <= kNetVlanLevels ? m_stNetStatVlan.vlan_tags : 0;
    // Each level appends its id: eth0 with levels 100 and 20 gives eth0.100.20. A level count
    // above kNetVlanLevels was taken as 0, which keeps the loop inside the array.
    for (uint32_t k = 0; k < levels; ++k)
        sc.device += "." + std::to_string(m_stNetStatVlan.vlan_identity[k]);
    sc.logfile = b500::unitPath(m_stPPPDConfig.pppd_logfile);
    sc.manualMtu = m_stPPPDConfig.flag_manual_mtu;
    sc.mtu = m_stPPPDConfig.lcp_mtu;
    sc.manualDns = m_stPPPDConfig.flag_manual_dns;
    sc.authType = m_stPPPDConfig.ppp_auth_type;
    sc.user = m_stPPPDConfig.ppp_auth_user;
    sc.password = m_stPPPDConfig.ppp_auth_pass;
    const bool ok = pppdBuildScript(sc, out);
    // Runs whether or not the script could be built. For an empty password element 0 may still be
    // addressed, and size 0 wipes nothing.
    explicit_bzero(&sc.password[0], sc.password.size());
    return ok;
}

int CB500PPPNetConnect_PPPoE::onWritePPPDScripts()
{
    std::string text;
    if (!buildPeerScript(&text)) {
        NETLOG(NETLOG_ERR, "peer script not written: device %s or a path cannot stand in it", m_szNetDevName);
        return -1;
    }
    // The result is held so that the text, which can carry the password, is wiped before
    // returning, even if the write failed.
    const int r = writePeerScript(text);
    explicit_bzero(&text[0], text.size());
    return r;
}

int CB500PPPNetConnect_PPPoE::procPPPDLog(const char* line)
{
    // The base class sees the line first, so any state it changes is already in place for a report
    // sent below.
    CPPPDNetConnect::procPPPDLog(line);
    enet_step_type& d = m_stPPPoEStatus.discover_step;
    auto starts = [line](const char* prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; };
    // Called after d is set, so that the new step is what gets saved and reported.
    auto saveAndReport = [this] {
        saveNetStatus();
        reportNetResult(1);
    };
    if (starts("pppoe(discovery err):")) {
        d = eNET_step_fail;
        NETLOG_MOD(NETPPP_DBGLEVEL, 0, "pppoe discover fail(%s)", line);
        saveAndReport();
    } else if (starts("pppoe(discovery info):")) {
        // The session and start lines are tested first, because the last branch would take them
        // for plain progress.
        if (starts("pppoe(discovery info): PPP session is")) {
            d = eNET_step_pass;
            NETLOG_MOD(NETPPP_DBGLEVEL, 0, "pppoe discover pass(%s)", line);
            saveAndReport();
        } else if (!strcmp(line, "pppoe(discovery info): start ...")) {
            d = eNET_step_init;
            NETLOG_MOD(NETPPP_DBGLEVEL, 0, "pppoe discover start(%s)", line);
            saveAndReport();
        } else if (d != eNET_step_inprogress) {
            // Repeated progress lines stay quiet: after a start, three of them give one change and
            // one report.
            d = eNET_step_inprogress;
            NETLOG_MOD(NETPPP_DBGLEVEL, 0, "pppoe discover in-progress(%s)", line);
            saveAndReport();
        }
    } else if (starts("Connected to ")) {
        unsigned m[6];
        // All six numbers must parse before the stored address is touched, so a cut-off line
        // leaves the old one in place. The words after the last number do not affect the count of
        // 6.
        if (sscanf(line, "Connected to %x:%x:%x:%x:%x:%x via interface", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) ==
            6) {
            for (int k = 0; k < 6; ++k)
                m_stPPPDStatus.ppp_peermac[k] = static_cast<uint8_t>(m[k]);
            const uint8_t* p = m_stPPPDStatus.ppp_peermac;
            NETLOG_MOD(NETPPP_DBGLEVEL, 0, "pppoe connected to server(%.2x:%.2x:%.2x:%.2x:%.2x:%.2x)", p[0], p[1], p[2],
                       p[3], p[4], p[5]);
        }
    }
    return 0;
}

// Discovery cannot run without the device it belongs on.
int CB500PPPNetConnect_PPPoE::onPPPDDeviceFail()
{
    m_stPPPoEStatus.discover_step = eNET_step_fail;
    return 0;
}

void* CB500PPPNetConnect_PPPoE::readNetResult(int, int* type, int* size)
{
    if (type)
        *type = 0;
    if (size)
        *size = 0;
    auto* r = static_cast<stIPC_PPPoE_result*>(calloc(1, sizeof(stIPC_PPPoE_result)));
    if (!r)
        return nullptr;
    const stPPPDStatus& s = m_stPPPDStatus;
    copyText(r->bind_devname, sizeof r->bind_devname, m_szBindDevName, sizeof m_szBindDevName);
    r->with_vlan_tags = reportVlanTags(m_stNetStatVlan, r->vlan_tags);
    r->modem_hangup = s.modem_hangup;
    r->discover_step = eNetStep2eMeasStep(m_stPPPoEStatus.discover_step);
    r->lcp_step = eNetStep2eMeasStep(s.lcpconf_step);
    r->chap_step = eNetStep2eMeasStep(s.lcpauth_chap_step);
    r->pap_step = eNetStep2eMeasStep(s.lcpauth_pap_step);
    r->ncp_step = eNetStep2eMeasStep(s.ncpconf_step);
    r->net_step = eNetStep2eMeasStep(s.inet4up_step);
    r->ip_addr = s.ipcp_inet4_our;
    r->rt_addr = s.ipcp_inet4_his;
    memcpy(r->rt_mac, s.ppp_peermac, sizeof r->rt_mac);
    if (s.ipcp_inet4_dns1.s_addr) {
        r->with_dns = 1;
        r->dns1_addr = s.ipcp_inet4_dns1;
    }
    if (s.ipcp_inet4_dns2.s_addr) {
        r->with_dns = r->with_dns + 1;
        r->dns2_addr = s.ipcp_inet4_dns2;
    }
    if (m_eNetProto != eNET_proto_ppp_pppoe) {
        r->overall_step = em_step_unknown;
    } else if (s.modem_hangup) {
        // A hangup outranks the steps, even if all of them passed.
        r->overall_step = em_step_fail;
    } else {
        const enet_step_type order[] = {m_stPPPoEStatus.discover_step, s.lcpconf_step, s.lcpauth_step,
                                        s.ncpconf_step};
        // The first step not passed decides: with discovery and LCP passed and lcpauth_step in
        // progress, the result is in progress whatever the NCP step says. A value still at -1
        // after the loop means all four passed, and then the IPv4 step decides.
        r->overall_step = -1;
        for (enet_step_type st : order)
            if (st != eNET_step_pass) {
                r->overall_step = eNetStep2eMeasStep(st);
                break;
            }
        if (r->overall_step == -1)
            r->overall_step = s.inet4up_step == eNET_step_pass ? em_step_pass : eNetStep2eMeasStep(s.inet4up_step);
    }
    if (type)
        *type = eIPC_rpt_PPPoE_result;
    if (size)
        *size = sizeof *r;
    return r;
}

int CB500PPPNetConnect_PPPoE::fixNetResult(int running, void* record, int, int size)
{
    return fixResult<stIPC_PPPoE_result>(running, record, size);
}

// PPPoE yields no conflict record. The type and size outputs are left untouched, so the caller
// must go by the null return.
void* CB500PPPNetConnect_PPPoE::readNetConflict(int*, int*) { return nullptr; }
int CB500PPPNetConnect_PPPoE::fixNetConflict(void*, int, int) { return 0; }
