// The product's dispatch: the extension hooks first, then the built-in
// commands, then the exit rule for a process that has just run a job.

#include "cb500netman.h"

#include "cb500inet4netconnect.h"
#include "cb500inet6netconnect.h"

#include "cnetbase.h"
#include "ko.h"
#include "netlog.h"

#include <cstring>

namespace {

// Reads the first four bytes of the record as the run switch, where nonzero means start. The
// payload is a plain byte buffer with no promised alignment, hence the memcpy. The caller must
// have made sure that four bytes are there.
int32_t switchOn(const void* payload)
{
    int32_t on;
    memcpy(&on, payload, sizeof on);
    return on;
}

// A command carries at least its record when the catalogue asks for one.
bool sized(int type, int size)
{
    // A type the catalogue does not list gives null and counts as not sized, which keeps it away
    // from the built-in commands.
    const B500IpcType* t = b500IpcFind(type);
    return t && size >= t->minSize;
}

}  // namespace

// A test command with a run switch (the VLAN ARP test always starts).
// Returns 1 when this process has just run the job and must end.
int CB500NetManager::switchTestJob(int row, int port, unsigned receiver, const void* payload)
{
    const NetJobKind& k = g_netJobKinds[row];
    if (row == eNETJOB_vlanarp || switchOn(payload)) {
        NETLOG(NETLOG_INF, "start %s test!", k.test);
        // A start returning 0 means that this process has run the job, and the comparison turns
        // that into 1. Any other result gives 0 and the process stays in the command loop.
        return startTestJob(row, port, receiver, payload, k.size) == 0;
    }
    NETLOG(NETLOG_INF, "stop %s test!", k.test);
    stopTestJob(row, port, receiver);
    return 0;
}

// Offers the command to the three hooks and then to the built-in table, gathering their wishes to
// end the process. The exit comes last, after each of them has seen the command.
int CB500NetManager::onTestCommand(int port, unsigned receiver, int type, const void* payload, int size)
{
    int exitAsked = 0;
    int flag = 0;
    onTestCommand_wifi(&flag, port, receiver, type, payload, size);
    exitAsked |= flag;
    // Cleared before the next hook because onTestCommand_ext1 leaves the flag untouched; the OR
    // has already saved an earlier 1.
    flag = 0;
    onTestCommand_netpcap(&flag, port, receiver, type, payload, size);
    exitAsked |= flag;
    flag = 0;
    onTestCommand_ext1(&flag, port, receiver, type, payload, size);
    exitAsked |= flag;

    // The built-in commands. A payload shorter than the command's record
    // drops the command unanswered.
    if (sized(type, size) && (size == 0 || payload))
        exitAsked |= onBuiltInCommand(port, receiver, type, payload, size);

    if (exitAsked)
        CNetBase::exitExec();
    return 0;
}

// Relies on the caller's size check, as most cases use the payload without looking at its length.
int CB500NetManager::onBuiltInCommand(int port, unsigned receiver, int type, const void* payload, int size)
{
    int& ipc = CNetBase::NETIPC_DBGLEVEL;
    switch (type) {
    case eIPC_cmd_CLOSEALLNET: {
        stIPC_CLOSEALLNET_setting s;
        memcpy(&s, payload, sizeof s);
        closeAllNetwork(receiver, &s);
        return 0;
    }
    case eIPC_cmd_NETPORT_probe:
        probeNetwork(port, receiver);
        return 0;
    case eIPC_cmd_NETPORT_open: {
        stIPC_NETPORT_setting s;
        memcpy(&s, payload, sizeof s);
        openNetwork(port, receiver, &s);
        return 0;
    }
    case eIPC_cmd_NETPORT_close:
        closeNetwork(port, receiver);
        return 0;
    case eIPC_cmd_ETHPORT_setup:
        NETLOG_MOD(ipc, 0, "network port setup command received!");
        // A record shorter than the full size is passed on as null, which makes configPort report
        // the state without changing the set-up.
        configPort(port, receiver, size >= b500IpcRecordSize(type) ? payload : nullptr);
        return 0;
    case eIPC_cmd_NET_disconnect:
        NETLOG_MOD(ipc, 0, "network disconnect command received!");
        return disconnectNet(port, receiver) == 0;
    case eIPC_cmd_PPPoE_connect:
        NETLOG_MOD(ipc, 0, "pppoe connect command received!");
        return connectNet(eNET_proto_ppp_pppoe, port, receiver, payload) == 0;
    case eIPC_cmd_DialUp_connect:
        NETLOG_MOD(ipc, 0, "dialup connect command received!");
        return connectNet(eNET_proto_ppp_dialup, port, receiver, payload) == 0;
    case eIPC_cmd_IPV4_connect:
        NETLOG_MOD(ipc, 0, "ipv4 connect command received!");
        // One command covers static and DHCP, so the proto is worked out from the payload first.
        return connectNet(CB500INET4NetConnect::b500Cmd2eNetProto(payload, size), port, receiver, payload) == 0;
    case eIPC_cmd_IPV6_connect:
        NETLOG_MOD(ipc, 0, "ipv6 connect command received!");
        return connectNet(CB500INET6NetConnect::b500Cmd2eNetProto(payload, size), port, receiver, payload) == 0;
    case eIPC_cmd_IPV4_fix:
    case eIPC_cmd_IPV6_fix:
        return fixNetConnect(port, receiver, payload) == 0;
    case eIPC_cmd_WIFISCAN:
    case eIPC_cmd_WIFICONN:
    case eIPC_cmd_PCap:
        // Returning here keeps these types from the job lookup below, which could otherwise start
        // a second time a job that a hook has just handled.
        return 0;  // the hooks' commands
    default:
        break;
    }
    if (const NetJobKind* k = netJobKindOfCommand(type))
        return switchTestJob(k->row, port, receiver, payload);
    return 0;
}

int CB500NetManager::onTestCommand_wifi(int* exit_running, int port, unsigned receiver, int type,
                                        const void* payload, int size)
{
    int run = 0;
    // This hook runs before the catalogue's size check, so it tests the pointer and the length
    // itself: 32 bytes for a scan, 184 for a connect. A shorter record is ignored and run stays 0.
    if (type == eIPC_cmd_WIFISCAN && payload && size >= 32)
        run = switchTestJob(eNETJOB_wifiscan, port, receiver, payload);
    else if (type == eIPC_cmd_WIFICONN && payload && size >= 184)
        run = switchTestJob(eNETJOB_wificonn, port, receiver, payload);
    if (exit_running)
        *exit_running = run;
    return 0;
}

int CB500NetManager::onTestCommand_netpcap(int* exit_running, int port, unsigned receiver, int type,
                                           const void* payload, int size)
{
    int run = 0;
    // Same own check as in the Wi-Fi hook, here with at least 76 bytes.
    if (type == eIPC_cmd_PCap && payload && size >= 76)
        run = switchTestJob(eNETJOB_pcap, port, receiver, payload);
    if (exit_running)
        *exit_running = run;
    return 0;
}
