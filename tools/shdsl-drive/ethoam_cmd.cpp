// shdsl-drive ethoam: the Ethernet OAM part of the engine alone (no chip, no
// simulator): it sends continuity checks on usb0 and answers 802.3ah
// information PDUs, printing its counters once a second.
#include "ccm.h"
#include "clock.h"
#include "drive.h"

#include <signal.h>

#include <atomic>
#include <cstdio>

namespace {

// Set by the signal handler and polled by the run loop, so the shutdown calls are made in
// runEthoam and not inside the handler.
std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

void printCounters()
{
    // Starts at zero because the result of shdsl_get_ccm_mac is not tested: if the call leaves mac
    // alone, the line shows 00:00:00:00:00:00.
    unsigned char mac[6] = {};
    shdsl_get_ccm_mac(mac);
    CcmCounters c;
    ccm_get_counters(&c);
    printf("ethoam: mac %02x:%02x:%02x:%02x:%02x:%02x sent %u seen %u short %u answered %u limited %u\n", mac[0],
           mac[1], mac[2], mac[3], mac[4], mac[5], c.sent, c.seen, c.shortFrames, c.answered, c.limited);
    fflush(stdout);
}

// Parses the options, starts the OAM part, stores the parameters and only then turns sending on;
// at the end sending is turned off before ccm_exit. Returns 1 when ccm_init or ccm_para fails.
int runEthoam(const std::vector<std::string>& a)
{
    long long runNs = 10 * 1000000000LL;
    bool haveCcm = false;
    EFM_OAM_CCM ccm = {};
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--run") {
            if (i + 1 >= a.size() || (runNs = drive::parseDurationNs(a[++i])) < 0)
                drive::usageError("--run needs a duration");
        } else if (a[i] == "--ccm") {
            std::vector<long long> v;
            if (i + 1 >= a.size() || !drive::parseIntList(a[++i], 5, &v))
                drive::usageError("--ccm needs TX,INTERVAL,LEVEL,VLAN,PRIO (five integers)");
            ccm = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                   static_cast<int32_t>(v[3]), static_cast<int32_t>(v[4])};
            haveCcm = true;
        } else {
            drive::usageError("unknown ethoam option '" + a[i] + "'");
        }
    }
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    printf("shdsl-drive: clock %s\n", b500::clock().describe().c_str());
    const int rc = ccm_init();
    printf("ethoam: ccm_init returned %d\n", rc);
    // The counters are printed after a failed start too, so the output still ends with an ethoam
    // line.
    if (rc != 0) {
        printCounters();
        return 1;
    }
    if (haveCcm) {
        // The parameters go in before ccm_run(1), so sending begins with them. On failure ccm_exit
        // ends what ccm_init started.
        if (ccm_para(&ccm) != 0) {
            ccm_exit();
            return 1;
        }
        // With TX 0 the parameters are stored but sending is not started.
        if (ccm.bCCM_Tx)
            ccm_run(1);
    }
    b500::Clock& clk = b500::clock();
    const long long start = clk.monotonicNs();
    long long nextPrint = start + b500::kNsPerSec;
    while (!g_stop && clk.monotonicNs() - start < runNs) {
        // The short sleep limits how late a signal, the end of the run or the next print is
        // noticed.
        clk.sleepMs(10);
        if (clk.monotonicNs() >= nextPrint) {
            printCounters();
            // Adds a second to the planned time, not to the current one, so delays do not add up:
            // a print due at 1.000 s but made at 1.008 s is followed by one due at 2.000 s.
            nextPrint += b500::kNsPerSec;
        }
    }
    ccm_run(0);
    ccm_exit();
    printCounters();
    return 0;
}

const drive::DriveCommand kEthoam(
    "ethoam", "send continuity checks on usb0 and answer 802.3ah OAM, without the chip",
    "ethoam [--ccm TX,INTERVAL,LEVEL,VLAN,PRIO] [--run DUR]\n"
    "  Starts the engine's Ethernet OAM part alone on usb0 (needs root): the raw\n"
    "  socket, the transmit and the receive thread. --ccm stores the continuity-\n"
    "  check parameters (transmission 0/1, interval in ms, MD level 0-7, VLAN id\n"
    "  0-4095 with 0 for untagged, priority 0-7) and with TX 1 starts sending.\n"
    "  Runs for DUR of clock time (default 10s) or until SIGINT/SIGTERM, printing\n"
    "  once a second and at the end:\n"
    "    ethoam: mac M sent N seen N short N answered N limited N\n"
    "  (CCMs sent, frames parsed, short frames and failed reads, OAM answers sent,\n"
    "  OAM PDUs dropped over ten answers a second). Exit 1 when the start fails.",
    runEthoam);

}  // namespace
