/*
 * Reads and writes the PHY's registers through the board driver, under a named semaphore shared
 * with other processes. The address must be set before phyopen, and each descriptor it returns
 * must go back through phyclose, which also releases the semaphore. Configuration waits for the
 * semaphore, while the status read only tries it and fails when it is busy. The state is kept in
 * plain globals without a lock, so calls must not overlap within the process.
 */
#include "m88e3015.h"

#include "board_conf.h"
#include "netlog.h"
#include "unitpath.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>

namespace {

int g_phyAddr = -1;
sem_t* g_sem = nullptr;
// True only between taking and posting the semaphore. Without it, the cleanup after a failed wait
// would post a semaphore another process holds and let two users in.
bool g_held = false;

constexpr int kSemWaitS = 5;

std::string semName() { return b500::testName("/dev-b500conf"); }

// A PHY line: at the module level on success, at err on failure.
#define PHYLOG_DONE(ret)                                                              \
    do {                                                                              \
        if (ret)                                                                      \
            NETLOG(NETLOG_ERR, "done!(ret=%d)", ret);                                 \
        else                                                                          \
            NETLOG_MOD(m88e3015_dbglevel, 0, "done!(ret=%d)", ret);                   \
    } while (0)

}  // namespace

int m88e3015eth_initphyaddr(int phy_addr)
{
    KO_MODULE_READ(m88e3015_dbglevel);
    g_phyAddr = phy_addr;
    if (!g_sem) {
        // Opened without O_CREAT, so a missing semaphore leaves g_sem null; the next call tries
        // again and picks up one made later.
        sem_t* s = sem_open(semName().c_str(), 0);
        if (s != SEM_FAILED)
            g_sem = s;
    }
    return 0;
}

void m88e3015eth_reset()
{
    if (g_sem)
        sem_close(g_sem);
    g_sem = nullptr;
    g_held = false;
    g_phyAddr = -1;
}

void m88e3015eth_phyclose(int fd)
{
    // The descriptor is closed before the post, so the next holder does not start while this one
    // is still open.
    if (fd >= 0)
        board::close(fd);
    if (g_held && g_sem)
        sem_post(g_sem);
    g_held = false;
}

int m88e3015eth_phyopen(int force_wait)
{
    NETLOG_MOD(m88e3015_dbglevel, 0, "start(sem=%p) ...", static_cast<void*>(g_sem));
    int ret = 0;
    int fd = -1;
    if (g_phyAddr < 0) {
        ret = 1;
    } else if (g_sem) {
        int rc;
        if (force_wait) {
            // A holder that never lets go must not hold the daemon's loop.
            struct timespec until;
            // sem_timedwait() takes an absolute time on this clock. A wait cut short by a signal
            // resumes with the same deadline, so signals cannot stretch the limit.
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_sec += kSemWaitS;
            while ((rc = sem_timedwait(g_sem, &until)) != 0 && errno == EINTR) {
            }
        } else {
            rc = sem_trywait(g_sem);
        }
        if (rc != 0)
            ret = 2;
        else
            g_held = true;
    }
    if (!ret && (fd = board::open()) < 0)
        ret = 11;
    if (!ret && board::selectPhy(fd, g_phyAddr) != 0)
        ret = 21;
    if (ret) {
        // Undoes whatever was reached, so a caller that gets -1 owes no phyclose. If the driver
        // fails to open after the lock was taken, for example, the semaphore is posted here.
        m88e3015eth_phyclose(fd);
        fd = -1;
    }
    NETLOG_MOD(m88e3015_dbglevel, 0, "done!(ret=%d, locked=%d)", ret, g_held ? 1 : 0);
    return fd;
}

namespace {

int writeReg0(uint16_t value)
{
    int ret = 0;
    int fd = m88e3015eth_phyopen(1);
    if (fd < 0)
        ret = 11;
    else if (board::writeReg(fd, 0, value) != 0)
        ret = 22;
    if (fd >= 0)
        m88e3015eth_phyclose(fd);
    PHYLOG_DONE(ret);
    return ret ? -1 : 0;
}

}  // namespace

int m88e3015eth_autoconf() { return writeReg0(0x9000); }

int m88e3015eth_manualconf(eEthPort_speed_type speed, eEthPort_duplex_type duplex)
{
    // Only an exact 10 Mbit/s or half duplex leaves its bit out: 10 and half give 0x8000, 100 and
    // full give 0xA100, and unknown values also give 0xA100.
    uint16_t v = 0x8000;
    if (speed != eEthPort_speedtype_10mbps)
        v |= 0x2000;
    if (duplex != eEthPort_duplextype_half)
        v |= 0x0100;
    return writeReg0(v);
}

int m88e3015eth_stat(eEthPort_link_type* link, eEthPort_speed_type* speed, eEthPort_duplex_type* duplex,
                     eEthPort_flwctrl_type* flow)
{
    if (link)
        *link = eEthPort_link_unknown;
    if (speed)
        *speed = eEthPort_speedtype_unknown;
    if (duplex)
        *duplex = eEthPort_duplextype_unknown;
    if (flow)
        *flow = eEthPort_flwctrltype_unknown;
    int ret = 0;
    uint16_t r17 = 0;
    int fd = m88e3015eth_phyopen(0);
    if (fd < 0)
        ret = 11;
    else if (board::readReg(fd, 17, &r17) != 0)
        ret = 31;
    if (fd >= 0)
        m88e3015eth_phyclose(fd);
    if (!ret) {
        // Speed and duplex are taken only with the link up. 0x6400 reads as up, 100 Mbit/s, full;
        // 0x0400 as up, 10 Mbit/s, half; 0x6000 as down with both left unknown.
        const bool up = r17 & 0x400;
        if (link)
            *link = up ? eEthPort_link_up : eEthPort_link_down;
        if (up && speed)
            *speed = (r17 & 0x4000) ? eEthPort_speedtype_100mbps : eEthPort_speedtype_10mbps;
        if (up && duplex)
            *duplex = (r17 & 0x2000) ? eEthPort_duplextype_full : eEthPort_duplextype_half;
    }
    PHYLOG_DONE(ret);
    return ret ? -1 : 0;
}
