// Port commands of the product manager: open, probe, close and close all.
// They run in the daemon between two receives and answer with a report.
#include "cb500netman.h"

#include "cb500netportconfig.h"

#include "cnetbase.h"
#include "netlog.h"
#include "unitpath.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void report(int type, int port, unsigned receiver) { CNetBase::sendMeasResult(type, port, receiver, nullptr, 0); }

// The marker that says the port's device sits behind the unit's switch. Its
// directory belongs to the unit and is not made here.
void setSwitchMarker(int port, bool behindSwitch)
{
    std::string path = b500::unitPath("/var/etc/eswitch/port-" + std::to_string(port));
    if (!behindSwitch) {
        unlink(path.c_str());
        return;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (fd >= 0) {
        fchmod(fd, 0664);  // as the unit's other tools expect, whatever the umask
        close(fd);
    }
    else if (errno != EEXIST)
        NETLOG(NETLOG_WRN, "switch marker of port %d not made: %s", port, strerror(errno));
}

}  // namespace

int CB500NetManager::probeNetwork(int port, unsigned receiver)
{
    NETLOG(NETLOG_INF, "probe network (id=%d) ...", port);
    report(findRegPortIndex(port) >= 0 ? eIPC_rpt_NETPORT_opened : eIPC_rpt_NETPORT_closed, port, receiver);
    return 0;
}

int CB500NetManager::openNetwork(int port, unsigned receiver, const stIPC_NETPORT_setting* setting)
{
    NETLOG(NETLOG_INF, "open network (id=%d) ...", port);
    // Everything is checked before anything is touched: a refused open
    // leaves the marker, the map and the module as they were.
    char text[16];
    bool ok = setting && port >= 1 && validDeviceName(setting->net_dev) &&
              recordText(setting->net_dev, setting->net_alias, text);
    if (!ok)
        NETLOG(NETLOG_ERR, "open network (id=%d) refused: bad port id or device name", port);
    if (ok && bindPort(port, setting->net_dev, setting->net_alias, receiver) != 0)
        ok = false;
    if (ok)
        setSwitchMarker(port, setting->net_eswitch != 0);
    report(ok ? eIPC_rpt_NETPORT_opened : eIPC_rpt_NETPORT_closed, port, receiver);
    return 0;
}

int CB500NetManager::closeNetwork(int port, unsigned receiver)
{
    int index = findRegPortIndex(port);
    if (index < 0) {
        NETLOG(NETLOG_WRN, "network port %d not opened, needn't close ...", port);
        report(eIPC_rpt_NETPORT_closed, port, receiver);
        return -1;
    }
    // No job of a closed port lives on into the next port at this index.
    if (stopPortJobs(index, 10) != 0) {
        NETLOG(NETLOG_ERR, "network port %d not closed: a job of it did not end", port);
        return -1;
    }
    NETLOG(NETLOG_INF, "close network port %d ...", port);
    disconnectNet_child(port, receiver);
    NETLOG(NETLOG_INF, "close network port %d done!", port);

    NETLOG(NETLOG_INF, "unregister network port %d ...", port);
    if (unregisterPort(port) != 0) {
        NETLOG(NETLOG_ERR, "network port %d not closed: it stays registered", port);
        return -1;
    }
    NETLOG(NETLOG_INF, "unregister network port %d done!", port);
    report(eIPC_rpt_NETPORT_closed, port, receiver);
    return 0;
}

int CB500NetManager::closeAllNetwork(unsigned receiver, const stIPC_CLOSEALLNET_setting* setting)
{
    NETLOG(NETLOG_INF, "close all network ...");
    int listed = setting ? setting->close_portnum : 0;
    if (listed < 0)
        listed = 0;
    if (listed > 16)
        listed = 16;
    // The ports registered now, each closed at most once: a port that
    // refuses to close cannot hold the loop.
    int ports[kPorts];
    int count = registeredPorts(ports);
    for (int i = 0; i < count; ++i) {
        bool wanted = false;
        for (int j = 0; j < listed && !wanted; ++j)
            wanted = setting->close_portids[j] == ports[i];
        if (wanted && closeNetwork(ports[i], receiver) != 0)
            NETLOG(NETLOG_ERR, "close network port %d failed", ports[i]);
    }
    report(eIPC_rpt_CLOSEALLNET, 0, receiver);
    NETLOG(NETLOG_INF, "close all network done!");
    return 0;
}

int CB500NetManager::configPort(int port, unsigned receiver, const void* setup)
{
    std::unique_ptr<CB500NetPortConfig> conf(allocPortConfig(port, receiver));
    if (!conf)
        return 0;
    conf->init();
    int32_t setupType = 0;
    if (setup)
        memcpy(&setupType, static_cast<const uint8_t*>(setup) + B500_ETHPORT_SETUP_TYPE_OFFSET, sizeof setupType);
    if (setup && setupType == eEthPort_setup_up) {
        conf->applyPortConfig(setup);
        conf->connectPort();
    }
    conf->reportPortResult();
    return 0;
}
