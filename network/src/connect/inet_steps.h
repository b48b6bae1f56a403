// The steps and files that the IPv4 and IPv6 connections run alike, written
// once over the address family: the step sequence after the kind's own step,
// the conflict verdict, the host-duplicate probe, the route, DNS and probe
// steps, the attributes reset by a disconnect and the shared net-stat keys.
// Each family says what differs (address type, texts, attribute names, how a
// neighbour is asked); the connections befriend InetSteps and keep their
// named step operations, which call in here.
#pragma once

#include "cbasenetconnect.h"
#include "conn_keys.h"
#include "netlog.h"
#include "netportmap.h"

#include <arpa/inet.h>
#include <cstring>
#include <string>

struct InetFamily4 {
    using Addr = in_addr;
    static constexpr int kFamily = AF_INET;
    static constexpr const char* kName = "inet4";
    static constexpr const char* kAttrIp = "inet4_ip";
    static constexpr const char* kAttrGw = "inet4_gw";
    static constexpr const char* kAttrDns1 = "inet4_dns1";
    static constexpr const char* kAttrDns2 = "inet4_dns2";
    static int& level() { return ::NETINET4_DBGLEVEL; }
    static bool isZero(const in_addr& a) { return a.s_addr == 0; }
    static bool same(const in_addr& a, const in_addr& b) { return a.s_addr == b.s_addr; }
    // Two addresses with their masks in one subnet.
    static bool sameSubnet(const in_addr& a, const in_addr& am, const in_addr& b, const in_addr& bm)
    {
        return (a.s_addr & am.s_addr) == (b.s_addr & bm.s_addr);
    }
    static std::string text(const in_addr& a)
    {
        char t[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a, t, sizeof t);
        return t;
    }
    // An attribute's text holds the address when it is its dotted form.
    static bool textHolds(const char* held, const in_addr& a) { return text(a) == held; }
    static void read(const char* text, in_addr* a) { CNetBase::readINET4Addr(text, a); }
    // One ARP request from the bind device; 0 with the answering MAC.
    static int ask(CNetBase& port, int waitUs, const in_addr* a, uint8_t* mac)
    {
        return port.arpEthINET4(waitUs, a, mac, nullptr);
    }
    // Whether an answer for the working address came from the unit itself.
    static bool ownAnswer(CNetBase&, const uint8_t*) { return false; }
};

struct InetFamily6 {
    using Addr = in6_addr;
    static constexpr int kFamily = AF_INET6;
    static constexpr const char* kName = "inet6";
    static constexpr const char* kAttrIp = "inet6_ip";
    static constexpr const char* kAttrGw = "inet6_gw";
    static constexpr const char* kAttrDns1 = "inet6_dns1";
    static constexpr const char* kAttrDns2 = "inet6_dns2";
    static int& level() { return ::NETINET6_DBGLEVEL; }
    static bool isZero(const in6_addr& a) { return IN6_IS_ADDR_UNSPECIFIED(&a); }
    static bool same(const in6_addr& a, const in6_addr& b) { return memcmp(&a, &b, sizeof a) == 0; }
    // Ports of one link share its prefixes: no subnet is a duplicate.
    static bool sameSubnet(const in6_addr&, const in6_addr&, const in6_addr&, const in6_addr&) { return false; }
    static std::string text(const in6_addr& a)
    {
        char t[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &a, t, sizeof t);
        return t;
    }
    // An attribute's text holds the address when it reads back as it (IPv6
    // has more than one text for an address).
    static bool textHolds(const char* held, const in6_addr& a)
    {
        in6_addr cur;
        CNetBase::readINET6Addr(held, &cur);
        return memcmp(&cur, &a, sizeof a) == 0 && held[0];
    }
    static void read(const char* text, in6_addr* a) { CNetBase::readINET6Addr(text, a); }
    // One neighbour solicitation from the bind device; 0 with the MAC.
    static int ask(CNetBase& port, int waitUs, const in6_addr* a, uint8_t* mac)
    {
        return port.inet6ND_AddrRes(waitUs, a, mac, nullptr);
    }
    // An answer with the port's own MAC is the unit itself (an address the
    // kernel already holds): no other host.
    static bool ownAnswer(CNetBase& port, const uint8_t* mac) { return memcmp(mac, port.getBindDevHWAddr(0), 6) == 0; }
};

template <class Fam, class Conn>
struct InetSteps {
    using Addr = typename Fam::Addr;

    // The connection's steps of one kind, by their named operations.
    struct Ops {
        int (Conn::*connect)();  // connectNetINETx
        int (Conn::*ip)();
        int (Conn::*route)();
        int (Conn::*dns)();
        int (Conn::*probe)();
    };

    // connectNet: the VLAN stack, then the steps; always 0.
    static int connect(Conn& c, const Ops& ops)
    {
        if (c.connectNetGen() != 0) {
            // Not every VLAN level asked for is there: the address would go
            // onto another device. The connection fails at its address step.
            c.m_eNetProto = c.m_eNetConfProto;
            c.ip_status = eNET_step_fail;
            NETLOG(NETLOG_ERR, "connect %s done!(ret=%d)", Fam::kName, 1);
            c.saveNetStatus();
            c.reportNetResult(1);
            return 0;
        }
        (c.*ops.connect)();
        return 0;
    }

    // disconnectNet: the connection taken down, then the VLAN stack, and the
    // report with the switch off when asked for; always 0.
    static int disconnect(Conn& c, int (Conn::*down)(), int report)
    {
        (c.*down)();
        c.disconnectNetGen();
        if (report)
            c.reportNetResult(0);
        return 0;
    }

    // After the kind's working values, for every kind: a gateway not in use
    // and DNS servers beyond the count are cleared; the probe is wanted when
    // a gateway or a DNS server is in use.
    static void settleWorking(Conn& c)
    {
        if (c.m_iGwInUse < 1)
            c.m_stWorkGw = Addr{};
        if (c.m_iDnsCount < 1)
            c.m_stWorkDns1 = Addr{};
        if (c.m_iDnsCount <= 1)
            c.m_stWorkDns2 = Addr{};
        c.m_iProbeWanted = c.m_iGwInUse > 0 || c.m_iDnsCount > 0 ? 1 : 0;
    }

    // The address, route, DNS and probe steps after the kind's own step (ret
    // its code, stop once the exit flag was seen), then net-stat and the
    // final report. -1 when a step set a code.
    static int finishConnect(Conn& c, const Ops& ops, int ret, bool stop)
    {
        auto exiting = [&] {
            if (CNetBase::isExecExit())
                stop = true;
            return stop;
        };
        if (!ret && !exiting() && c.ip_status != eNET_step_pass) {
            if ((c.*ops.ip)() != 0)
                ret = 21;
            else if (c.ip_status != eNET_step_pass)
                ret = 22;
        }
        if (!ret && !exiting() && c.m_iGwInUse >= 1 && c.gw_status != eNET_step_pass) {
            if ((c.*ops.route)() != 0)
                ret = 31;
            else if (c.gw_status != eNET_step_pass)
                ret = 32;
        }
        if (!ret && !exiting() && c.m_iDnsCount >= 1 && c.dns_status != eNET_step_pass) {
            if ((c.*ops.dns)() != 0)
                ret = 41;
            else if (c.dns_status != eNET_step_pass)
                ret = 42;
        }
        if (!ret && !exiting() && c.m_iProbeWanted && c.m_eProbeStatus != eNET_step_pass)
            (c.*ops.probe)();
        c.saveNetStatus();
        c.reportNetResult(1);
        NETLOG_MOD(Fam::level(), 0, "connect %s done!(ret=%d)", Fam::kName, ret);
        if (ret)
            NETLOG(NETLOG_ERR, "connect %s port %d failed(ret=%d)", Fam::kName, c.m_iPortID, ret);
        return ret ? -1 : 0;
    }

    // The address step's verdict on the conflicts found: true when the
    // connection stops, *report when the client is told (an address
    // duplicate always stops; the others by the fix policy).
    static bool conflictStops(const Conn& c, bool* report)
    {
        if (c.conflict_addrdup) {
            *report = c.m_eAddrDupPolicy != eNET_fix_abort;
            return true;
        }
        if (c.conflict_subndup) {
            *report = c.m_eSubnDupPolicy == eNET_fix_noforce;
            return c.m_eSubnDupPolicy != eNET_fix_continue;
        }
        if (c.conflict_hostdup) {
            *report = c.m_eHostDupPolicy == eNET_fix_noforce;
            return c.m_eHostDupPolicy != eNET_fix_continue;
        }
        return false;
    }

    // How the working address (with its mask) meets another port's: the
    // same address on any device, an alias of this port's device included,
    // or the same subnet on the same device where the family has subnets.
    enum class Clash { none, address, subnet };
    static Clash portClash(const Addr& work, const Addr& workMask, const Addr& other, const Addr& otherMask,
                           bool sameDevice)
    {
        if (Fam::isZero(other))
            return Clash::none;
        if (Fam::same(other, work))
            return Clash::address;
        if (sameDevice && Fam::sameSubnet(work, workMask, other, otherMask))
            return Clash::subnet;
        return Clash::none;
    }

    // The walk over the unit's other registered ports, in order, to the first
    // clash: read(port, &addr, &mask, &sameDevice) gives what a port holds
    // (false: nothing to compare). Sets the conflict flag and its port.
    template <class Read>
    static void detectPortDuplicate(Conn& c, const Addr& workMask, Read read)
    {
        forEachOtherPort(c, [&](CNetBase& other, int port) {
            Addr a{}, m{};
            bool sameDevice = false;
            if (!read(other, &a, &m, &sameDevice))
                return true;
            const Clash k = portClash(c.m_stWorkAddr, workMask, a, m, sameDevice);
            if (k == Clash::address) {
                c.conflict_addrdup = 1;
                c.addrdup_portnum = port;
            } else if (k == Clash::subnet) {
                c.conflict_subndup = 1;
                c.subndup_portnum = port;
            }
            return k == Clash::none;
        });
    }

    // fn(port object, port id) for each registered port but this one, in
    // order, while it answers true; the object is initialised (bind device).
    template <class Fn>
    static void forEachOtherPort(Conn& c, Fn fn)
    {
        int port = 0;
        while (CNetPortMap::getNextRegPort(&port) == 0 && port > 0) {
            if (port == c.m_iPortID)
                continue;
            CNetBase other(port, c.m_uiReceiver);
            other.init();
            if (!fn(other, port))
                return;
        }
    }

    // One request for the working address on the wire, 1 s: an answer from
    // another host is a host duplicate, its MAC kept.
    static void detectHostDuplicate(Conn& c)
    {
        uint8_t mac[6];
        if (Fam::ask(c, 1000000, &c.m_stWorkAddr, mac) == 0 && !Fam::ownAnswer(c, mac)) {
            c.conflict_hostdup = 1;
            memcpy(c.hostdup_macaddr, mac, 6);
        }
    }

    // The attribute holds the address (read and compared as the family
    // does); false when it cannot be read.
    static bool attrHolds(Conn& c, const char* name, const Addr& a)
    {
        char text[128];
        return c.readSysCtrlConf(name, text) == 0 && Fam::textHolds(text, a);
    }

    // connectINETx_route: the working gateway into the gateway attribute.
    static int route(Conn& c)
    {
        c.gw_status = eNET_step_inprogress;
        if (!attrHolds(c, Fam::kAttrGw, c.m_stWorkGw))
            c.writeSysCtrlConf(Fam::kAttrGw, Fam::text(c.m_stWorkGw).c_str());
        c.gw_status = eNET_step_pass;
        return 0;
    }

    // connectINETx_dns: the working DNS servers into their attributes.
    static int dns(Conn& c)
    {
        c.dns_status = eNET_step_inprogress;
        int ret = 0;
        char d1[128], d2[128];
        if (c.readSysCtrlConf(Fam::kAttrDns1, d1) != 0)
            ret = 11;
        else if (c.readSysCtrlConf(Fam::kAttrDns2, d2) != 0)
            ret = 12;
        if (!ret) {
            if (!Fam::textHolds(d1, c.m_stWorkDns1))
                c.writeSysCtrlConf(Fam::kAttrDns1, Fam::text(c.m_stWorkDns1).c_str());
            if (!Fam::textHolds(d2, c.m_stWorkDns2))
                c.writeSysCtrlConf(Fam::kAttrDns2, Fam::text(c.m_stWorkDns2).c_str());
            c.dns_status = eNET_step_pass;
        } else {
            c.dns_status = eNET_step_fail;
            NETLOG(NETLOG_ERR, "done!(ret=%d)", ret);
        }
        return ret ? -1 : 0;
    }

    // connectINETx_probe: the gateway asked twice (1 s, then 2 s), the probe
    // host resolved through each DNS server (2 s), an intermediate report
    // before each; only the exit flag is a failure.
    static int probe(Conn& c, const char* host)
    {
        NETLOG_MOD(Fam::level(), 0, "start ...");
        c.m_eProbeStatus = eNET_step_inprogress;
        int ret = 0;
        c.gw_available = 0;
        if (!Fam::isZero(c.m_stWorkGw)) {
            c.reportNetResult(1);
            if (CNetBase::isExecExit()) {
                ret = 21;
            } else {
                NETLOG_MOD(Fam::level(), 0, "probe gateway(first try) ...");
                if (Fam::ask(c, 1000000, &c.m_stWorkGw, nullptr) == 0)
                    c.gw_available = 1;
                if (CNetBase::isExecExit()) {
                    ret = 22;
                } else if (!c.gw_available) {
                    NETLOG_MOD(Fam::level(), 0, "probe gateway(second try) ...");
                    if (Fam::ask(c, 2000000, &c.m_stWorkGw, nullptr) == 0)
                        c.gw_available = 1;
                }
                c.m_iGwProbed = 1;
            }
        }
        if (!ret) {
            c.dns1_available = 0;
            if (!Fam::isZero(c.m_stWorkDns1)) {
                c.reportNetResult(1);
                if (CNetBase::isExecExit()) {
                    ret = 31;
                } else {
                    NETLOG_MOD(Fam::level(), 0, "probe DNS1 ...");
                    c.dns1_available = c.getHostAddr2(Fam::kFamily, host, nullptr, 1, 2000000) ? 1 : 0;
                    c.m_iDns1Probed = 1;
                }
            }
        }
        if (!ret) {
            c.dns2_available = 0;
            if (Fam::isZero(c.m_stWorkDns2)) {
                c.m_eProbeStatus = eNET_step_pass;
            } else {
                c.reportNetResult(1);
                if (CNetBase::isExecExit()) {
                    ret = 41;
                } else {
                    NETLOG_MOD(Fam::level(), 0, "probe DNS2 ...");
                    c.dns2_available = c.getHostAddr2(Fam::kFamily, host, nullptr, 0, 2000000) ? 1 : 0;
                    c.m_iDns2Probed = 1;
                    c.m_eProbeStatus = eNET_step_pass;
                }
            }
        }
        if (ret)
            c.m_eProbeStatus = eNET_step_fail;
        NETLOG_MOD(Fam::level(), 0, "done!(ret=%d)", ret);
        return ret ? -1 : 0;
    }

    // A disconnect's attributes: DNS 2, DNS 1, gateway, address, each set to
    // the zero address unless it holds it; the working DNS servers and
    // gateway go with theirs.
    static void resetAttributes(Conn& c)
    {
        const Addr zero{};
        const std::string none = Fam::text(zero);
        for (const char* name : {Fam::kAttrDns2, Fam::kAttrDns1})
            if (!attrHolds(c, name, zero))
                c.writeSysCtrlConf(name, none.c_str());
        c.m_iDnsCount = 0;
        c.m_stWorkDns1 = c.m_stWorkDns2 = zero;
        if (!attrHolds(c, Fam::kAttrGw, zero))
            c.writeSysCtrlConf(Fam::kAttrGw, none.c_str());
        c.m_iGwInUse = 0;
        c.m_stWorkGw = zero;
        if (!attrHolds(c, Fam::kAttrIp, zero))
            c.writeSysCtrlConf(Fam::kAttrIp, none.c_str());
    }

    // --- files ---------------------------------------------------------------

    // The status both families clear alike: conflicts, the address, route,
    // DNS and probe steps and the working values (the kind's own step and
    // what it found are the caller's).
    static void clearStatus(Conn& c)
    {
        c.conflict_addrdup = c.conflict_subndup = c.conflict_hostdup = 0;
        c.addrdup_portnum = c.subndup_portnum = 0;
        memset(c.hostdup_macaddr, 0, sizeof c.hostdup_macaddr);
        c.ip_status = c.gw_status = c.dns_status = c.m_eProbeStatus = eNET_step_unknown;
        c.m_stWorkAddr = c.m_stWorkGw = c.m_stWorkDns1 = c.m_stWorkDns2 = Addr{};
        c.m_iGwInUse = c.m_iDnsCount = c.m_iProbeWanted = 0;
        c.m_iGwProbed = c.gw_available = c.m_iDns1Probed = c.dns1_available = c.m_iDns2Probed = c.dns2_available = 0;
    }

    // A net-stat key both families keep: true when it was one.
    static bool loadStatusKey(Conn& c, const char* key, const char* value)
    {
        struct {
            const char* key;
            int32_t* field;
        } const bools[] = {{"conflict_addrdup", &c.conflict_addrdup}, {"conflict_subndup", &c.conflict_subndup},
                           {"conflict_hostdup", &c.conflict_hostdup}, {"gw_available", &c.gw_available},
                           {"dns1_available", &c.dns1_available},     {"dns2_available", &c.dns2_available}},
          ints[] = {{"addrdup_portnum", &c.addrdup_portnum}, {"subndup_portnum", &c.subndup_portnum}};
        for (const auto& b : bools)
            if (!strcmp(key, b.key)) {
                CNetBase::readBoolValue(value, b.field);
                return true;
            }
        for (const auto& i : ints)
            if (!strcmp(key, i.key)) {
                CNetBase::readIntValue(value, i.field);
                return true;
            }
        struct {
            const char* key;
            enet_step_type* field;
        } const steps[] = {{"ip_status", &c.ip_status}, {"gw_status", &c.gw_status}, {"dns_status", &c.dns_status}};
        for (const auto& s : steps)
            if (!strcmp(key, s.key)) {
                CNetBase::readStatusType(value, s.field);
                return true;
            }
        if (!strcmp(key, "hostdup_macaddr")) {
            CNetBase::readMAC6Addr(value, c.hostdup_macaddr);
            return true;
        }
        return false;
    }

    // After net-stat: the working DNS servers from their attributes, and
    // their count.
    static void loadWorkingDns(Conn& c)
    {
        char text[128];
        c.m_stWorkDns1 = c.m_stWorkDns2 = Addr{};
        if (c.readSysCtrlConf(Fam::kAttrDns1, text) == 0)
            Fam::read(text, &c.m_stWorkDns1);
        if (c.readSysCtrlConf(Fam::kAttrDns2, text) == 0)
            Fam::read(text, &c.m_stWorkDns2);
        c.m_iDnsCount = !Fam::isZero(c.m_stWorkDns2) ? 2 : !Fam::isZero(c.m_stWorkDns1) ? 1 : 0;
    }

    // net-stat's first keys after the base's: the conflicts.
    static void saveConflictKeys(const Conn& c, FILE* f)
    {
        connkeys::writeBool(f, "conflict_addrdup", c.conflict_addrdup);
        connkeys::writeBool(f, "conflict_subndup", c.conflict_subndup);
        connkeys::writeBool(f, "conflict_hostdup", c.conflict_hostdup);
        connkeys::writeInt(f, "addrdup_portnum", c.addrdup_portnum);
        connkeys::writeInt(f, "subndup_portnum", c.subndup_portnum);
        char text[32];
        CNetBase::writeMAC6Addr(c.hostdup_macaddr, text);
        CNetBase::writeFileLine(f, "hostdup_macaddr", text);
    }

    // net-stat's last keys: the address, route and DNS steps and the probes.
    static void saveStepKeys(const Conn& c, FILE* f)
    {
        connkeys::writeStep(f, "ip_status", c.ip_status);
        connkeys::writeStep(f, "gw_status", c.gw_status);
        connkeys::writeBool(f, "gw_available", c.gw_available);
        connkeys::writeStep(f, "dns_status", c.dns_status);
        connkeys::writeBool(f, "dns1_available", c.dns1_available);
        connkeys::writeBool(f, "dns2_available", c.dns2_available);
    }
};
