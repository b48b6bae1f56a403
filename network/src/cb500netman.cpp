// The product manager's life: start-up and the command loop.

#include "cb500netman.h"

#include "cb500netportconfig.h"
#include "cb500unitoptions.h"
#include "cnetbase.h"
#include "ko.h"
#include "netipc.h"
#include "netsignal.h"
#include "process.h"
#include "unitpath.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/stat.h>

int CB500NetManager::m_iAppArg_listenport = 6011;
CB500UnitOptions* g_pB500UnitOptions = nullptr;

CB500NetManager::CB500NetManager() = default;
CB500NetManager::~CB500NetManager() = default;

int CB500NetManager::init(int port)
{
    KOLOG(KO_INF, "start ...");
    if (!g_pB500UnitOptions) {
        g_pB500UnitOptions = allocUnitOptions();
        if (g_pB500UnitOptions)
            g_pB500UnitOptions->selfInit();
    }
    initPortMAP();
    initIPC(port);
    initManger_wifi(port);
    initManger_ext1(port);
    KOLOG(KO_INF, "done!");
    return 0;
}

namespace {

int64_t monotonicUs()
{
    struct timeval tv;
    ko_get_clock(&tv);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Without a channel the loop still paces itself and stays responsive to
// signals: it sleeps on the wake pipe.
void idleWait(int wait_us)
{
    struct pollfd p = {netWakeFd(), POLLIN, 0};
    int rc = poll(&p, p.fd >= 0 ? 1 : 0, (wait_us + 999) / 1000);
    if (rc > 0)
        netWakeDrain();
}

}  // namespace

int CB500NetManager::exec(int listen_wait_us)
{
    KOLOG(KO_INF, "start ...");
    if (listen_wait_us < 1)
        listen_wait_us = 100;

    // The receive slots; statics so that a forked job still has them.
    static int s_type;
    static int s_port;
    static uint32_t s_receiver;
    static uint8_t s_payload[B500_IPC_MAX_SIZE];
    static int s_size;

    const int port = m_iAppArg_listenport;
    bool channelDown = false;
    int64_t nextRetryUs = 0;
    while (!g_bNetAppExitFlag) {
        if (netIpcSocket() < 0) {
            // The port may be held by an older daemon: retry about once a
            // second, saying so once per outage.
            if (!channelDown) {
                KOLOG(KO_ERR, "command channel on port %d not open (%s), retrying every second", port,
                      strerror(netIpcLastError()));
                channelDown = true;
                nextRetryUs = monotonicUs() + 1000000;
            } else if (monotonicUs() >= nextRetryUs) {
                nextRetryUs = monotonicUs() + 1000000;
                if (initIPC(port) == 0) {
                    KOLOG(KO_INF, "command channel open on port %d", port);
                    channelDown = false;
                }
            }
        }
        int rc = CNetBase::recvTestCommand(listen_wait_us, &s_type, &s_port, &s_receiver, s_payload, &s_size);
        if (netIpcSocket() < 0)
            idleWait(listen_wait_us);
        if (netWakeTake(SIGCHLD))
            onSignal_sigchld(SIGCHLD);
        if (rc != 0)
            continue;
        onTestCommand(s_port, s_receiver, s_type, s_payload, s_size);
    }
    closeIPC();
    KOLOG(KO_INF, "done!");
    return 0;
}

CB500UnitOptions* CB500NetManager::allocUnitOptions() { return new CB500UnitOptions(); }

CB500NetPortConfig* CB500NetManager::allocPortConfig(int port, unsigned receiver)
{
    if (port == 1002)  // the management port, with its PHY
        return new (std::nothrow) CB500NetManPortConfig(port, receiver);
    return new (std::nothrow) CB500NetPortConfig(port, receiver);
}

int CB500NetManager::initManger_wifi(int)
{
    // The unit's Wi-Fi drivers, loaded in this order when the unit has them.
    static const char* const kModules[] = {"firmware_class", "zd1211rw", "rt73", "8192cu", "rt3572sta"};
    for (const char* name : kModules) {
        std::string path = b500::unitPath(std::string("/lib/modules/") + name + ".ko");
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            KOLOG(KO_INF, "module %s not present, skipped", name);
            continue;
        }
        b500::ProcessOptions opt;
        opt.timeoutMs = 10000;
        opt.capture = false;
        b500::runProcess({"insmod", path}, opt);  // the result is not looked at
    }
    return 0;
}

int CB500NetManager::initManger_ext1(int) { return 0; }

int CB500NetManager::onTestCommand_ext1(int*, int, unsigned, int, const void*, int) { return 0; }

CBaseNetConnect* CB500NetManager::allocNetConnect_ext1(int, int, unsigned) { return nullptr; }
CBaseNetConnect* CB500NetManager::allocNetConnect_bluetooth(int, int, unsigned) { return nullptr; }
