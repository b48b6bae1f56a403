// CB500INET4NetConnect: the product adapter of the IPv4 connection. It turns
// the setup (10108) and fix (10109) records into the connection's
// configuration and the connection's state into the result (20106) and
// conflict (20107) reports.
#pragma once

#include "cb500netconn_helper.h"
#include "cinet4netconnect.h"
#include "ipv4_records.h"

class CB500INET4NetConnect : public CINET4NetConnect, public CB500NetConn_Helper {
public:
    CB500INET4NetConnect(int iPortID, unsigned uiReceiver);
    ~CB500INET4NetConnect() override;

    int onApplyNetConfig(const void* setup) override;
    int onApplyFixConfig(const void* fix) override;
    void* readNetResult(int running, int* type, int* size) override;
    int fixNetResult(int running, void* record, int type, int size) override;
    void* readNetConflict(int* type, int* size) override;
    int fixNetConflict(void* record, int type, int size) override;

    // The connection kind of an IPv4 setup: 4 DHCP, 3 static, else 0 (also
    // for a null record or one of 411 bytes or less).
    static enet_proto_type b500Cmd2eNetProto(const void* setup, int size);
};
