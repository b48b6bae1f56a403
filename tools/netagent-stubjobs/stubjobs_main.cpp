// netagent-stubjobs: the agent as it is, with a stand-in test object behind
// all twelve test kinds. For tests and benchmarks of the job handling only.
#include "b500ipc.h"
#include "ckq500netman.h"
#include "netagent.h"
#include "stubjob.h"

#include <cstring>
#include <vector>

namespace {

// Reports with its kind's report type: a zero record of the catalogue's
// size whose first int32 is the phase.
class CStubJobReporter : public CStubJobTest {
public:
    CStubJobReporter(int port, unsigned receiver, int reportType)
        : CStubJobTest(port, receiver), reportType_(reportType)
    {
    }

protected:
    void report(int32_t phase) override
    {
        // The record size has to be at least four bytes, as the phase is copied over its start.
        // The size and the contents both follow from the report type, so a receiver gets a record
        // of the shape it expects for that kind.
        std::vector<unsigned char> rec(static_cast<size_t>(b500IpcRecordSize(reportType_)), 0);
        memcpy(rec.data(), &phase, sizeof phase);
        sendMeasResult(reportType_, m_iPortID, rec.data(), static_cast<int>(rec.size()));
    }

private:
    int reportType_;
};

// The allocators differ only in the table row they hand to stub(), which makes the same kind of
// object for each; a wrong row here would send reports under another test's type.
class CStubJobsManager : public CKQ500NetManager {
public:
    CNetTest* allocNetVlanArp(int p, unsigned r) override { return stub(eNETJOB_vlanarp, p, r); }
    CNetTest* allocNetAddrRes(int p, unsigned r) override { return stub(eNETJOB_addrres, p, r); }
    CNetTest* allocNetPing(int p, unsigned r) override { return stub(eNETJOB_ping, p, r); }
    CNetTest* allocNetTraceRoute(int p, unsigned r) override { return stub(eNETJOB_traceroute, p, r); }
    CNetTest* allocNetFtpGet(int p, unsigned r) override { return stub(eNETJOB_ftpget, p, r); }
    CNetTest* allocNetFtpPut(int p, unsigned r) override { return stub(eNETJOB_ftpput, p, r); }
    CNetTest* allocNetHttpGet(int p, unsigned r) override { return stub(eNETJOB_httpget, p, r); }
    CNetTest* allocNetTcpThrpt(int p, unsigned r) override { return stub(eNETJOB_tcpthrpt, p, r); }
    CNetTest* allocNetNetScryDisc(int p, unsigned r) override { return stub(eNETJOB_netscrydisc, p, r); }
    CNetTest* allocNetWifiScan(int p, unsigned r) override { return stub(eNETJOB_wifiscan, p, r); }
    CNetTest* allocNetWifiConn(int p, unsigned r) override { return stub(eNETJOB_wificonn, p, r); }
    CNetTest* allocNetPCap(int p, unsigned r) override { return stub(eNETJOB_pcap, p, r); }

private:
    // row is an index into g_netJobKinds, not a report type; the type is looked up there. Each
    // call makes a new object.
    static CNetTest* stub(int row, int port, unsigned receiver)
    {
        return new CStubJobReporter(port, receiver, g_netJobKinds[row].report);
    }
};

}  // namespace

// Defined outside the unnamed namespace, so that it has external linkage and can be called from
// other source files.
CB500NetManager* AfxAllocNetManager(int argc, const char** argv)
{
    // Set before the arguments are parsed, so that b500_args_parse runs with this port already in
    // place.
    CB500NetManager::m_iAppArg_listenport = 6011;
    b500_args_parse(argc, argv);
    return new CStubJobsManager();
}

int main(int argc, char** argv) { return netagentMain(argc, argv); }
