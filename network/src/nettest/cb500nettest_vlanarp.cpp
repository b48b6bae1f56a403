/*
 * Moves one VLAN ARP request's settings into the engine and its outcome into a result record.
 * applyTestSetting writes the configured values, while buildResult takes cookie, address and tag
 * count from the members that describe the run. reportVlanArpResult builds that record and sends
 * it.
 */
#include "cb500nettest_vlanarp.h"

#include "netlog.h"

#include <cstring>

CB500NetTest_VlanArp::CB500NetTest_VlanArp(int iPortID, unsigned uiReceiver) : CNetTest_VlanArp(iPortID, uiReceiver)
{
}

int CB500NetTest_VlanArp::applyTestSetting(const void* pTestArg, int iTestArgSize)
{
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "apply arp req arguments ...");
    clearConfig();
    stIPC_VLANARP_setup s;
    memset(&s, 0, sizeof s);
    // A short record leaves the remaining fields zero and a long one is cut. The size test must
    // precede the cast, which would turn a negative size into a huge one.
    if (pTestArg && iTestArgSize > 0)
        memcpy(&s, pTestArg, static_cast<size_t>(iTestArgSize) < sizeof s ? static_cast<size_t>(iTestArgSize) : sizeof s);
    m_iCookie = s.arp_magic;
    m_iTimeout = s.time_out;
    // m_iTagNum follows the loop, so it ends as the number of tags stored, at most kMaxTags,
    // whatever count the record claims.
    for (int i = 0; i < s.with_vlan_tags && i < kMaxTags; ++i) {
        m_iPriority[i] = static_cast<int>(s.vlan_tags[i].priority);
        m_iVlanId[i] = static_cast<int>(s.vlan_tags[i].vlan_id);
        m_iTagNum = i + 1;
    }
    m_stDstAddr = s.dst_addr;
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "arp req arguments applied!");
    return 0;
}

stIPC_VLANARP_result CB500NetTest_VlanArp::buildResult(int running) const
{
    stIPC_VLANARP_result r;
    memset(&r, 0, sizeof r);
    r.test_running = running ? 1 : 0;
    if (!m_bReqSent)
        r.overall_step = em_step_init;
    else
        r.overall_step = m_bReplyRecv ? em_step_pass : em_step_fail;
    r.arp_magic = m_iRunCookie;
    for (int i = 0; i < m_iTagsBuilt && i < kMaxTags; ++i) {
        r.vlan_tags[i].priority = static_cast<uint32_t>(m_iPriority[i]);
        r.vlan_tags[i].vlan_id = static_cast<uint32_t>(m_iVlanId[i]);
        r.with_vlan_tags = i + 1;
    }
    r.dst_addr = m_stRunAddr;
    const bool sendSet = m_tvSend.tv_sec || m_tvSend.tv_usec;
    const bool replySet = m_tvReply.tv_sec || m_tvReply.tv_usec;
    // Without both times host_resp stays 0. Sent at 5.9 s and answered at 6.1 s, timersub borrows
    // a second and the result is 200000.
    if (sendSet && replySet) {
        timeval d;
        timersub(&m_tvReply, &m_tvSend, &d);
        r.host_resp = CB500NetTest_Base::timeval2usecs(&d);
    }
    memcpy(r.mac_addr, m_cReplyMAC, 6);
    return r;
}

int CB500NetTest_VlanArp::reportVlanArpResult(int running)
{
    stIPC_VLANARP_result r = buildResult(running);
    if (r.host_resp)
        NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "Resp sec=%d, usec=%d", r.host_resp / 1000000, r.host_resp % 1000000);
    sendMeasResult(eIPC_rpt_VLANARP_result, m_iPortID, &r, sizeof r);
    NETLOG_MOD(VLANARPTEST_DBGLEVEL, 0, "vlan arp req result reported!");
    return 0;
}
