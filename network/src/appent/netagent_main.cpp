/*
 * Runs the agent from start-up to exit. netagentMain opens the configuration and the wake channel,
 * installs the signal handler, then creates the manager and stays in its loop. The handler ends
 * that loop by setting g_bNetAppExitFlag and waking it, and formats its message with the local
 * helpers because stdio is not async-signal-safe.
 */
#include "netagent.h"

#include "cb500netman.h"
#include "cnetbase.h"
#include "ko.h"
#include "netsignal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <getopt.h>
#include <unistd.h>

namespace {

// Decimal text of v at the end of buf; returns its start. Signal-safe.
char* decimal(char* end, long v)
{
    *end = '\0';
    bool neg = v < 0;
    // Negated as unsigned, because the smallest long has no positive counterpart.
    unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    // Runs at least once, so 0 gives "0".
    do {
        *--end = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg)
        *--end = '-';
    return end;
}

void append(char* buf, size_t size, size_t* len, const char* text)
{
    while (*text && *len + 1 < size)
        buf[(*len)++] = *text++;
}

}  // namespace

extern "C" void exit_sig_handler(int signal)
{
    // The interrupted code may be about to read errno, which write can change.
    int saved = errno;
    char line[128];
    size_t len = 0;
    char num[24];
    append(line, sizeof line, &len, "process(pid=");
    append(line, sizeof line, &len, decimal(num + sizeof num - 1, getpid()));
    append(line, sizeof line, &len, ") exit signal(num=");
    append(line, sizeof line, &len, decimal(num + sizeof num - 1, signal));
    append(line, sizeof line, &len, ") caught, now exit ...\n");
    ssize_t w = write(STDOUT_FILENO, line, len);
    (void)w;
    // Set before the wake, so the loop finds the flag when it wakes.
    g_bNetAppExitFlag = 1;
    netWakeSignal(signal);
    errno = saved;
}

int b500_args_parse(int argc, const char** argv)
{
    static const struct option kLong[] = {
        {"log", required_argument, nullptr, 'l'},
        {nullptr, 0, nullptr, 0},
    };
    int ret = 0;
    optind = 0;  // a full restart of the parser, also when called again
    for (;;) {
        int c = getopt_long(argc, const_cast<char* const*>(argv), "l:", kLong, nullptr);
        if (c == -1)
            break;
        if (c == 'l')
            kovalog_set_level(optarg);
        else
            ret = -1;
    }
    return ret;
}

int netagentMain(int argc, char** argv)
{
    b500cfg_open(0, "b500-netd");
    KOLOG(KO_INF, "start ...");

    // Opened before the handlers are installed, since exit_sig_handler uses it.
    netWakeOpen();
    struct sigaction sa = {};
    sa.sa_handler = exit_sig_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    int ret = 0;
    CB500NetManager* manager = AfxAllocNetManager(argc, const_cast<const char**>(argv));
    if (manager) {
        manager->init(CB500NetManager::m_iAppArg_listenport);
        manager->exec(200000);
        // A job child leaves the loop when its job is done. It ends here,
        // without running the daemon's tear-down a second time.
        if (getpid() != CNetBase::daemonPid()) {
            // _exit does not flush stdio, so buffered output would be lost.
            fflush(nullptr);
            _exit(0);
        }
    } else {
        ret = 11;
    }
    delete manager;
    KOLOG(KO_INF, "done! (ret=%d)", ret);
    return 0;
}
