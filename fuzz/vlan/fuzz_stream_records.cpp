// The records of VLAN ARP, address resolution and the streams, as commands
// (10112, 10113, 10135 to 10142) and as reports (20110, 20111, 20133,
// 20134), with any bytes in them:
//   - the adapters take every setup and build a report within its limits;
//   - the stream commands go through the dispatcher, whose stream members
//     see only indices 0 to 9 and never more than their record;
//   - the client's decoders read every report payload.
// Input: byte 0 chooses the record, the rest is its payload (cut or padded
// with zeros to the record's size).
#include "cb500nettest_addrres.h"
#include "cb500nettest_vlanarp.h"
#include "ckq500netman.h"
#include "cnetbase.h"
#include "iptools_client.h"
#include "netlog.h"
#include "stream_records.h"
#include "vlan_decoders.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A manager whose stream members only check what reaches them; no stream
// devices, threads or processes.
class CheckingManager : public CKQ500NetManager {
public:
    int streamConfig(int, stIPC_EthStream_config* c) override
    {
        if (!c || c->streamIndex < 0 || c->streamIndex > 9)
            abort();
        return 1;
    }
    int streamDevOpen(int, stIPC_EthStream_config* c) override
    {
        if (!c)
            abort();
        return 1;
    }
    CTapForwardServer* streamTapForwardServer(int) override { return nullptr; }
    CNetTest* allocNetMultiStreamPing(int, unsigned) override { return nullptr; }
    CNetTest* allocNetMultiStreamArp(int, unsigned) override { return nullptr; }
};

CheckingManager* g_manager;

const int kTypes[] = {eIPC_cmd_VLANARP,          eIPC_cmd_NetAddrRes,          eIPC_cmd_EthStream_open,
                      eIPC_cmd_EthStream_close,  eIPC_cmd_EthStream_config,    eIPC_cmd_EthStream_ARP_start,
                      eIPC_cmd_EthStream_ARP_stop, eIPC_cmd_EthStream_PING_start, eIPC_cmd_EthStream_PING_stop,
                      eIPC_rpt_VLANARP_result,   eIPC_rpt_NetAddrRes_result,   eIPC_rpt_EthStream_ARP_result,
                      eIPC_rpt_EthStream_PING_result};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("NOFORK_NETCHILD", "1", 1);   // a stream start runs here and ends at once
    netlog_level = -1;
    g_manager = new CheckingManager();
    iptools::registerVlanDecoders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const size_t want = static_cast<size_t>(b500IpcRecordSize(type));
    std::vector<uint8_t> payload(data + 1, data + size);
    payload.resize(want);
    payload.shrink_to_fit();

    if (type == eIPC_cmd_VLANARP) {
        CB500NetTest_VlanArp t(1, 0);
        t.applyTestSetting(payload.data(), static_cast<int>(payload.size()));
        stIPC_VLANARP_result r = t.buildResult(0);
        if (r.with_vlan_tags < 0 || r.with_vlan_tags > 4 || r.overall_step != 3 || r.test_running != 0)
            abort();
    } else if (type == eIPC_cmd_NetAddrRes) {
        CB500NetTest_AddrRes t(1, 0);
        t.applyTestSetting(payload.data(), static_cast<int>(payload.size()));
        t.startTest();
        stIPC_NetAddrRes_result r = t.buildResult(0);
        if ((r.use_inet6 != 0 && r.use_inet6 != 1) || r.flag_resolved != 0)
            abort();
    } else if (type < 20000) {
        g_bNetAppExitFlag = 0;
        g_manager->onTestCommand(1 + data[0] % 8, 0, type, payload.empty() ? nullptr : payload.data(),
                                 static_cast<int>(payload.size()));
        g_bNetAppExitFlag = 0;
    } else {
        iptools::Report r;
        r.type = type;
        r.payload = payload;
        iptools::decode(r);
        // Cut short by one byte, the decoder says so instead of reading on.
        if (!r.payload.empty()) {
            r.payload.pop_back();
            r.payload.shrink_to_fit();
            iptools::decode(r);
        }
    }
    return 0;
}
