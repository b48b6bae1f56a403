// What the IPv4 and IPv6 adapters put alike into their result and conflict
// records, written once over the record types: the DHCP step, the address
// step, gateway and DNS servers with their probes, the overall step, and the
// conflict's ports or host. Mask or prefix length and the kind's own fields
// stay with each adapter.
#pragma once

#include "cb500netconn_helper.h"
#include "inet_steps.h"

#include <cstring>
#include <initializer_list>
#include <utility>

template <class Fam, class Conn>
struct InetReports {
    template <class Result>
    static void fillResult(const Conn& c, Result* r)
    {
        using H = CB500NetConn_Helper;
        r->dhcp_step = H::eNetStep2eMeasStep(c.dhcp_status);
        r->dhcp_serv = c.dhcp_srv_addr;
        r->dhcp_port = c.dhcp_srv_port;
        r->dhcp_leasetime = c.dhcp_leasetime;
        r->ip_step = H::eNetStep2eMeasStep(c.ip_status);
        r->ip_addr = c.m_stWorkAddr;
        r->gw_step = H::eNetStep2eMeasStep(c.gw_status);
        if (c.gw_status == eNET_step_pass && c.m_iGwInUse) {
            r->with_gw = 1;
            r->gw_addr = c.m_stWorkGw;
            r->gw_probed = c.m_iGwProbed;
            r->gw_available = c.gw_available;
        }
        r->dns_step = H::eNetStep2eMeasStep(c.dns_status);
        if (c.m_iDnsCount > 0) {
            if (!Fam::isZero(c.m_stWorkDns1)) {
                r->with_dns = 1;
                r->dns1_addr = c.m_stWorkDns1;
                r->dns1_probed = c.m_iDns1Probed;
                r->dns1_available = c.dns1_available;
            }
            if (!Fam::isZero(c.m_stWorkDns2)) {
                r->with_dns = 2;
                r->dns2_addr = c.m_stWorkDns2;
                r->dns2_probed = c.m_iDns2Probed;
                r->dns2_available = c.dns2_available;
            }
        }
    }

    // The first step that applies and has not passed, the kind's own steps
    // first: the connection's overall step; "pass" when there is none. A
    // failed step ends the connection wherever it stands: a VLAN level that
    // cannot be made fails the address step before the DHCP or
    // autoconfiguration step ahead of it has begun. A step that runs comes
    // first: what a later step says then is the job before's, which a fix
    // runs again.
    static int32_t overallStep(const Conn& c, std::initializer_list<std::pair<bool, enet_step_type>> kindSteps)
    {
        const std::pair<bool, enet_step_type> later[] = {
            {true, c.ip_status},
            {c.m_iGwInUse > 0, c.gw_status},
            {c.m_iDnsCount > 0, c.dns_status},
            {c.m_iProbeWanted != 0, c.m_eProbeStatus},
        };
        auto first = [&](auto wanted) -> const std::pair<bool, enet_step_type>* {
            for (const auto& o : kindSteps)
                if (o.first && wanted(o.second))
                    return &o;
            for (const auto& o : later)
                if (o.first && wanted(o.second))
                    return &o;
            return nullptr;
        };
        if (const auto* o = first([](enet_step_type s) { return s == eNET_step_inprogress || s == eNET_step_fail; }))
            return CB500NetConn_Helper::eNetStep2eMeasStep(o->second);
        if (const auto* o = first([](enet_step_type s) { return s != eNET_step_pass; }))
            return CB500NetConn_Helper::eNetStep2eMeasStep(o->second);
        return em_step_pass;
    }

    // The conflict found: its type, this port and its address, and either
    // the other port (its address read by readOther(port, record)) or the
    // answering host.
    template <class Conflict, class ReadOther>
    static void fillConflict(const Conn& c, Conflict* rec, ReadOther readOther)
    {
        rec->ipconflict_type = c.conflict_addrdup   ? eIP_conflict_addrdup
                               : c.conflict_subndup ? eIP_conflict_subndup
                               : c.conflict_hostdup ? eIP_conflict_hostdup
                                                    : eIP_conflict_none;
        rec->port_this = c.m_iPortID;
        rec->addr_this = c.m_stWorkAddr;
        if (c.conflict_addrdup || c.conflict_subndup) {
            const int other = c.conflict_addrdup ? c.addrdup_portnum : c.subndup_portnum;
            CNetBase port(other, c.m_uiReceiver);
            port.init();
            readOther(port, rec);
            rec->port_other = other;
        } else if (c.conflict_hostdup) {
            rec->host_ip = c.m_stWorkAddr;
            memcpy(rec->host_mac, c.hostdup_macaddr, 6);
        }
    }
};
