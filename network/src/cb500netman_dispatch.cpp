// The product's dispatch: the extension hooks first, then the built-in
// commands, then the exit rule for a process that has just run a job.

#include "cb500netman.h"

#include "cnetbase.h"
#include "ko.h"

#include <cstring>

namespace {

int32_t switchOn(const void* payload)
{
    int32_t on;
    memcpy(&on, payload, sizeof on);
    return on;
}

}  // namespace

int CB500NetManager::onTestCommand(int port, unsigned receiver, int type, const void* payload, int size)
{
    int exitAsked = 0;
    int flag = 0;
    onTestCommand_wifi(&flag, port, receiver, type, payload, size);
    exitAsked |= flag;
    flag = 0;
    onTestCommand_netpcap(&flag, port, receiver, type, payload, size);
    exitAsked |= flag;
    flag = 0;
    onTestCommand_ext1(&flag, port, receiver, type, payload, size);
    exitAsked |= flag;

    // The built-in commands; the job manager completes this table.
    if (type == eIPC_cmd_NETPORT_probe)
        probeNetwork(port, receiver);

    if (exitAsked)
        CNetBase::exitExec();
    return 0;
}

int CB500NetManager::onTestCommand_wifi(int* exit_running, int port, unsigned receiver, int type,
                                        const void* payload, int size)
{
    int run = 0;
    if (type == eIPC_cmd_WIFISCAN && payload && size >= 32) {
        if (switchOn(payload)) {
            KOLOG(KO_INF, "start wifi scan test!");
            run = startWifiScanTest(port, receiver, payload, 32) == 0;
        } else {
            KOLOG(KO_INF, "stop wifi scan test!");
            stopWifiScanTest(port, receiver);
        }
    } else if (type == eIPC_cmd_WIFICONN && payload && size >= 184) {
        if (switchOn(payload)) {
            KOLOG(KO_INF, "start wifi connect test!");
            run = startWifiConnTest(port, receiver, payload, 184) == 0;
        } else {
            KOLOG(KO_INF, "stop wifi connect test!");
            stopWifiConnTest(port, receiver);
        }
    }
    if (exit_running)
        *exit_running = run;
    return 0;
}

int CB500NetManager::onTestCommand_netpcap(int* exit_running, int port, unsigned receiver, int type,
                                           const void* payload, int size)
{
    int run = 0;
    if (type == eIPC_cmd_PCap && payload && size >= 76) {
        if (switchOn(payload)) {
            KOLOG(KO_INF, "start pcap test!");
            run = startPCapTest(port, receiver, payload, 76) == 0;
        } else {
            KOLOG(KO_INF, "stop pcap test!");
            stopPCapTest(port, receiver);
        }
    }
    if (exit_running)
        *exit_running = run;
    return 0;
}

int CB500NetManager::probeNetwork(int port, unsigned receiver)
{
    KOLOG(KO_INF, "probe network (id=%d) ...", port);
    int type = findRegPortIndex(port) >= 0 ? eIPC_rpt_NETPORT_opened : eIPC_rpt_NETPORT_closed;
    CNetBase::sendMeasResult(type, port, receiver, nullptr, 0);
    return 0;
}
