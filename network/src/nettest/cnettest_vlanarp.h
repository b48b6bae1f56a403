// CNetTest_VlanArp: the VLAN ARP engine. It sends one ARP request with up to
// four stacked 802.1Q tags (TPID 0x8100) on the port's raw device and waits
// up to a time-out for the reply that carries the same tags, then reports
// once through the adapter's hook. The receive socket sees every frame of
// the device as it was on the wire (vlan_socket.h): Linux takes the outer tag
// off before any packet socket sees a frame.
#pragma once

#include "cnettest.h"

#include <netinet/in.h>
#include <stdint.h>
#include <sys/time.h>

class CNetTest_VlanArp : public CNetTest {
public:
    CNetTest_VlanArp(int iPortID, unsigned uiReceiver);
    ~CNetTest_VlanArp() override;

    int onMainLoop() override;
    // The engine takes no record: the adapter fills the configuration. -1.
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int startTest() override;
    int stopTest() override;

    virtual int reportVlanArpResult(int running);
    virtual int sendArpReqPackage();
    virtual int recvArpReqPackage();

    static int& VLANARPTEST_DBGLEVEL;
    static constexpr int kMaxTags = 4;
    static constexpr int kReadMax = 512;   // bytes of a received frame looked at

protected:
    // Configuration, filled by the adapter.
    int m_iCookie = 0;
    int m_iTimeout = 0;
    int m_iTagNum = 0;
    int m_iPriority[kMaxTags] = {};
    int m_iCfi[kMaxTags] = {};
    int m_iVlanId[kMaxTags] = {};
    in_addr m_stDstAddr = {};
    void clearConfig();

    // Run state.
    int m_iRunCookie = 0;
    in_addr m_stRunAddr = {};
    int m_iTagsBuilt = 0;
    unsigned char m_cTagSlot[kMaxTags][8] = {};
    int m_iIfIndex = 0;
    unsigned char m_cOwnMAC[16] = {};
    int m_iSock = -1;
    int m_bReqSent = 0;
    int m_bReplyRecv = 0;
    unsigned char m_cReplyMAC[16] = {};
    timeval m_tvSend = {};
    timeval m_tvReply = {};
    // How long one receive wait may last: the deadline, but at least the
    // first second of the wait.
    int64_t m_llWaitLimitUs = 0;
};
