/*
 * Takes a port set-up record, applies it to the network device and builds the result record sent
 * back. applyPortConfig() copies the requested parts into two config structs, connectPort() acts
 * on them, PHY before MAC, and reportPortResult() sends the outcome. These steps share only the
 * config structs and m_bMacFailed, so they must run in that order. In the base class the PHY step
 * only logs; the management port's subclass programs its PHY there and adds the link status to the
 * result.
 */
#include "cb500netportconfig.h"

#include "cb500netman.h"
#include "cb500nettest_base.h"
#include "cb500unitoptions.h"
#include "m88e3015.h"
#include "netlog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

int& CB500NetPortConfig::B500PORTCFG_DBGLEVEL = ::B500PORTCFG_DBGLEVEL;

CB500NetPortConfig::CB500NetPortConfig(int iPortID, unsigned uiReceiver) : CBaseNetConnect(iPortID, uiReceiver)
{
    KO_MODULE_READ(B500PORTCFG_DBGLEVEL);
    memset(&m_stB500ETHPHYConfig, 0, sizeof m_stB500ETHPHYConfig);
    memset(&m_stB500ETHMACConfig, 0, sizeof m_stB500ETHMACConfig);
}

CB500NetPortConfig::~CB500NetPortConfig() = default;

int CB500NetPortConfig::applyPortConfig(const void* setup)
{
    // Clearing first keeps an earlier setup's change flags from being applied again, and resets
    // m_bMacFailed. A null setup therefore leaves an empty configuration, with which connectPort()
    // changes nothing.
    onClearPortConfig();
    onApplyPortConfig(setup);
    return 0;
}

int CB500NetPortConfig::connectPort()
{
    connectPortPHY();
    connectPortMAC();
    return 0;
}

int CB500NetPortConfig::reportPortResult()
{
    int type = 0, size = 0;
    // The record is owned here and released with free(), so an override of readPortResult() must
    // return memory from malloc() or calloc(). fixPortResult() gets it before it is sent and may
    // still alter it.
    void* record = readPortResult(&type, &size);
    if (record) {
        fixPortResult(record, type, size);
        sendMeasResult(type, m_iPortID, record, size);
        free(record);
    }
    return 0;
}

int CB500NetPortConfig::onClearPortConfig()
{
    memset(&m_stB500ETHPHYConfig, 0, sizeof m_stB500ETHPHYConfig);
    memset(&m_stB500ETHMACConfig, 0, sizeof m_stB500ETHMACConfig);
    m_bMacFailed = false;
    return 0;
}

int CB500NetPortConfig::onApplyPortConfig(const void* setup)
{
    if (!setup)
        return -1;
    stIPC_ETHPORT_setup s;
    // Copied into a local because the untyped pointer promises no alignment. No length comes with
    // it, so the caller must supply a whole stIPC_ETHPORT_setup.
    memcpy(&s, setup, sizeof s);
    if (s.change_phy) {
        m_stB500ETHPHYConfig.change_phy = 1;
        m_stB500ETHPHYConfig.neg_type = static_cast<eEthPort_neg_type>(s.neg_type);
        m_stB500ETHPHYConfig.speed_type = static_cast<eEthPort_speed_type>(s.speed_type);
        m_stB500ETHPHYConfig.duplex_type = static_cast<eEthPort_duplex_type>(s.duplex_type);
    }
    if (s.change_flw) {
        m_stB500ETHMACConfig.change_flw = 1;
        m_stB500ETHMACConfig.flwctrl_type = static_cast<eEthPort_flwctrl_type>(s.flwctrl_type);
    }
    if (s.change_mac) {
        m_stB500ETHMACConfig.change_mac = 1;
        m_stB500ETHMACConfig.macaddr_type = static_cast<eEthPort_macaddr_type>(s.macaddr_type);
        // The address is the first six bytes of the eight-byte field; the last two stay zero from
        // the clear.
        memcpy(m_stB500ETHMACConfig.macaddr_default, s.macaddr_default, 6);
        memcpy(m_stB500ETHMACConfig.macaddr_manual, s.macaddr_manual, 6);
    }
    return 0;
}

int CB500NetPortConfig::connectPortPHY()
{
    NETLOG_MOD(B500PORTCFG_DBGLEVEL, 0, "start ...");
    NETLOG_MOD(B500PORTCFG_DBGLEVEL, 0, "done!");
    return 0;
}

int CB500NetPortConfig::connectPortMAC()
{
    NETLOG_MOD(B500PORTCFG_DBGLEVEL, 0, "start ...");
    const stB500ETHMACConfig& c = m_stB500ETHMACConfig;
    if (c.change_flw && (c.flwctrl_type < eEthPort_flwctrltype_off || c.flwctrl_type > eEthPort_flwctrltype_both))
        NETLOG(NETLOG_WRN, "flow control type %d refused", c.flwctrl_type);
    // Without a MAC request m_bMacFailed keeps the false set by onClearPortConfig(), so the report
    // says pass.
    if (!c.change_mac) {
        NETLOG_MOD(B500PORTCFG_DBGLEVEL, 0, "done!(ret=%d)", 0);
        return 0;
    }
    // Stays all zero when macaddr_type is neither default nor manual, so an unknown type is
    // refused by the zero address test below.
    uint8_t want[6] = {};
    if (c.macaddr_type == eEthPort_macaddrtype_default)
        memcpy(want, c.macaddr_default, 6);
    else if (c.macaddr_type == eEthPort_macaddrtype_manual)
        memcpy(want, c.macaddr_manual, 6);
    // Each later step runs only while ret is 0, so the first failure decides the code that is
    // logged.
    int ret = 0;
    static const uint8_t zero[6] = {};
    // The lowest bit of the first byte marks a group address: 01:00:5E:00:00:01 is refused,
    // 02:00:00:00:00:01 goes on.
    if (memcmp(want, zero, 6) == 0 || (want[0] & 1)) {
        // A zero or group address is no interface's address: refused before
        // the device is touched.
        NETLOG(NETLOG_ERR, "MAC address %02X:%02X:%02X:%02X:%02X:%02X refused", want[0], want[1], want[2], want[3],
               want[4], want[5]);
        ret = 5;
    }
    int sock = -1;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    const size_t len = strlen(m_szNetDevName);
    // The name needs room for its NUL: with the 16 bytes of ifr_name, 15 characters fit and 16
    // give ret 21. The memset above supplies the NUL that the memcpy below leaves out.
    if (!ret && (len == 0 || len >= sizeof ifr.ifr_name))
        ret = 21;
    if (!ret && (sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) < 0)
        ret = 11;
    if (!ret) {
        memcpy(ifr.ifr_name, m_szNetDevName, len);
        if (ioctl(sock, SIOCGIFHWADDR, &ifr) < 0)
            ret = 21;
    }
    if (!ret) {
        const auto* m = reinterpret_cast<const uint8_t*>(ifr.ifr_hwaddr.sa_data);
        NETLOG_MOD(B500PORTCFG_DBGLEVEL, 0, "got HW address: family=%d, mac=%02X:%02X:%02X:%02X:%02X:%02X",
                   ifr.ifr_hwaddr.sa_family, m[0], m[1], m[2], m[3], m[4], m[5]);
        // With the address already in place the interface is not taken down, so repeating a setup
        // does not interrupt the link.
        if (memcmp(m, want, 6) != 0) {
            NETLOG_MOD(B500PORTCFG_DBGLEVEL, 0, "apply new mac address ...");
            // Flags and hardware address share a union inside ifreq, so each request works on its
            // own copy of ifr, which carries the interface name along.
            struct ifreq fl = ifr;
            short flags = 0;
            if (ioctl(sock, SIOCGIFFLAGS, &fl) < 0) {
                ret = 31;
            } else {
                flags = fl.ifr_flags;
                // Many drivers refuse a new address while the interface is up, so it goes down
                // first. The old flags are kept to restore the others afterwards.
                fl.ifr_flags = static_cast<short>(flags & ~IFF_UP);
                if (ioctl(sock, SIOCSIFFLAGS, &fl) < 0)
                    ret = 32;
            }
            if (!ret) {
                struct ifreq hw = ifr;
                // The kernel compares this family with the device's type and rejects a mismatch.
                hw.ifr_hwaddr.sa_family = ARPHRD_ETHER;
                memcpy(hw.ifr_hwaddr.sa_data, want, 6);
                if (ioctl(sock, SIOCSIFHWADDR, &hw) < 0)
                    ret = 33;
                // Up again whether or not the address was taken.
                fl.ifr_flags = static_cast<short>(flags | IFF_UP);
                // The ioctl stands before the test of ret so that it runs even after a refused
                // address; ret 33 is then kept rather than replaced by 34. An interface that was
                // down before also ends up running.
                if (ioctl(sock, SIOCSIFFLAGS, &fl) < 0 && !ret)
                    ret = 34;
                if (!ret)
                    NETLOG_MOD(B500PORTCFG_DBGLEVEL, 0, "apply HW address to %02X:%02X:%02X:%02X:%02X:%02X", want[0],
                               want[1], want[2], want[3], want[4], want[5]);
            }
        }
    }
    if (sock >= 0)
        close(sock);
    // The method returns 0 even on failure; this flag is how readPortResult() learns of it.
    m_bMacFailed = ret != 0;
    if (ret)
        NETLOG(NETLOG_ERR, "done!(ret=%d)", ret);
    else
        NETLOG_MOD(B500PORTCFG_DBGLEVEL, 0, "done!(ret=%d)", ret);
    return 0;
}

void* CB500NetPortConfig::readPortResult(int* type, int* size)
{
    if (type)
        *type = 0;
    if (size)
        *size = 0;
    // calloc() leaves link, speed, duplex and flow control at 0, the unknown value of their enums,
    // for ports that do not fill them in.
    auto* r = static_cast<stIPC_ETHPORT_result*>(calloc(1, sizeof(stIPC_ETHPORT_result)));
    if (!r)
        return nullptr;
    r->overall_step = m_bMacFailed ? em_step_fail : em_step_pass;
    memcpy(r->macaddr, getBindDevHWAddr(1), 6);
    if (type)
        *type = eIPC_rpt_ETHPORT_result;
    if (size)
        *size = sizeof *r;
    return r;
}

int CB500NetPortConfig::fixPortResult(void*, int, int) { return 0; }

// --- the management port -------------------------------------------------------

bool CB500NetManPortConfig::init88E3015ManPhyAddr()
{
    // The PHY address depends on the unit's series, 16 or 2. Without options or a known series the
    // result is false, and the callers' && then keeps them from touching the PHY.
    const CB500UnitOptions* u = g_pB500UnitOptions;
    int addr = -1;
    if (u && u->isLM700Series())
        addr = 16;
    if (u && u->isKQ500Series())
        addr = 16;
    if (u && u->isGK600Series())
        addr = 2;
    if (addr < 0)
        return false;
    m88e3015eth_initphyaddr(addr);
    return true;
}

bool CB500NetManPortConfig::conf88E3015ManPhy_auto()
{
    return init88E3015ManPhyAddr() && m88e3015eth_autoconf() == 0;
}

bool CB500NetManPortConfig::conf88E3015ManPhy_manual(eEthPort_speed_type speed, eEthPort_duplex_type duplex)
{
    return init88E3015ManPhyAddr() && m88e3015eth_manualconf(speed, duplex) == 0;
}

bool CB500NetManPortConfig::stat88E3015ManPhy(eEthPort_link_type* link, eEthPort_speed_type* speed,
                                              eEthPort_duplex_type* duplex, eEthPort_flwctrl_type* flow)
{
    return init88E3015ManPhyAddr() && m88e3015eth_stat(link, speed, duplex, flow) == 0;
}

int CB500NetManPortConfig::connectPortPHY()
{
    NETLOG_MOD(B500PORTCFG_DBGLEVEL, 0, "start ...");
    const stB500ETHPHYConfig& c = m_stB500ETHPHYConfig;
    // Any other negotiation type leaves the PHY as it is.
    if (c.change_phy && c.neg_type == eEthPort_negtype_auto)
        conf88E3015ManPhy_auto();
    else if (c.change_phy && c.neg_type == eEthPort_negtype_manual)
        conf88E3015ManPhy_manual(c.speed_type, c.duplex_type);
    NETLOG_MOD(B500PORTCFG_DBGLEVEL, 0, "done!");
    return 0;
}

void* CB500NetManPortConfig::readPortResult(int* type, int* size)
{
    auto* r = static_cast<stIPC_ETHPORT_result*>(CB500NetPortConfig::readPortResult(type, size));
    // A unit without a known PHY address still reports the base record, with its step and MAC
    // address.
    if (!r || !init88E3015ManPhyAddr())
        return r;
    eEthPort_link_type link;
    eEthPort_speed_type speed;
    eEthPort_duplex_type duplex;
    eEthPort_flwctrl_type flow;
    // A status that cannot be read is reported as unknown, not left out.
    if (stat88E3015ManPhy(&link, &speed, &duplex, &flow)) {
        r->linkstat = link;
        r->speed = speed;
        r->duplex = duplex;
        r->flwctrl = flow;
    }
    return r;
}
