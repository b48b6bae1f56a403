// CB500INET6NetConnect: the product adapter of the IPv6 connection. It turns
// the setup (10110) and fix (10111) records into the connection's
// configuration and the connection's state into the result (20108) and
// conflict (20109) reports.
#pragma once

#include "cb500netconn_helper.h"
#include "cinet6netconnect.h"
#include "ipv6_records.h"

class CB500INET6NetConnect : public CINET6NetConnect, public CB500NetConn_Helper {
public:
    CB500INET6NetConnect(int iPortID, unsigned uiReceiver);
    ~CB500INET6NetConnect() override;

    int onApplyNetConfig(const void* setup) override;
    int onApplyFixConfig(const void* fix) override;
    void* readNetResult(int running, int* type, int* size) override;
    int fixNetResult(int running, void* record, int type, int size) override;
    void* readNetConflict(int* type, int* size) override;
    int fixNetConflict(void* record, int type, int size) override;

    // The connection kind of an IPv6 setup: 6 auto, 7 DHCPv6, 5 static, else
    // 0 (also for a null record or one of 175 bytes or less).
    static enet_proto_type b500Cmd2eNetProto(const void* setup, int size);
};
