// First versions of the job manager and the port map, so that the command
// loop and the dispatcher's entry run end to end. The job manager replaces
// each of them with the real one; until then no port is registered and no
// job can start.

#include "cbasenetman.h"

#include "ko.h"

int CBaseNetManager::closeAllNetwork(unsigned, const stIPC_CLOSEALLNET_setting*) { return 0; }
int CBaseNetManager::probeNetwork(int, unsigned) { return 0; }
int CBaseNetManager::openNetwork(int, unsigned, const stIPC_NETPORT_setting*) { return 0; }
int CBaseNetManager::closeNetwork(int, unsigned) { return -1; }
void CBaseNetManager::onSignal_sigchld(int) {}

CBaseNetConnect* CBaseNetManager::allocNetConnect(int, int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetVlanArp(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetAddrRes(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetPing(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetTraceRoute(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetFtpGet(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetFtpPut(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetHttpGet(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetTcpThrpt(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetNetScryDisc(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetWifiScan(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetWifiConn(int, unsigned) { return nullptr; }
CNetTest* CBaseNetManager::allocNetPCap(int, unsigned) { return nullptr; }

namespace {

int noJobYet(const char* kind, int port)
{
    KOLOG(KO_WRN, "%s job on port %d not started: jobs are not available yet", kind, port);
    return -1;
}

}  // namespace

int CBaseNetManager::startWifiScanTest(int port, unsigned, const void*, int) { return noJobYet("wifi scan", port); }
int CBaseNetManager::stopWifiScanTest(int port, unsigned) { return noJobYet("wifi scan", port); }
int CBaseNetManager::startWifiConnTest(int port, unsigned, const void*, int) { return noJobYet("wifi conn", port); }
int CBaseNetManager::stopWifiConnTest(int port, unsigned) { return noJobYet("wifi conn", port); }
int CBaseNetManager::startPCapTest(int port, unsigned, const void*, int) { return noJobYet("pcap", port); }
int CBaseNetManager::stopPCapTest(int port, unsigned) { return noJobYet("pcap", port); }

int CBaseNetManager::initPortMAP() { return 0; }
int CBaseNetManager::findRegPortIndex(int) { return -1; }
