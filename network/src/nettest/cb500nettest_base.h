// Conversions shared by the product adapters: time values to and from micro-
// and milliseconds, engine step states to report step states, the counters of
// one interface from the kernel's statistics, and a byte rate between two
// counter samples.
//
// One implementation serves under both names: CB500NetTest_Base is the second
// base of the test adapters, CB500NetBase_Helper the base of the connection
// adapters' helper. Every result that a report field cannot hold saturates
// instead of wrapping.
#pragma once

#include <sys/time.h>

// Step state of a report record.
enum emeas_step_type {
    em_step_unknown = 0,
    em_step_invalidparam = 1,
    em_step_notavailable = 2,
    em_step_init = 3,
    em_step_inprogress = 4,
    em_step_fail = 5,
    em_step_pass = 6,
};

class CB500NetTest_Base {
public:
    CB500NetTest_Base();

    // Seconds x 1,000,000 + microseconds; 0 for null. Saturates at the int range.
    static int timeval2usecs(const struct timeval* ptv);
    // Seconds x 1000 + microseconds / 1000; 0 for null. Saturates at the int range.
    static int timeval2msecs(const struct timeval* ptv);
    // The time value of usecs (negative: 0,0), into ptv or, when ptv is null,
    // into this object's own slot, which the next call overwrites.
    struct timeval* usecs2timeval(int usecs, struct timeval* ptv);

    // Engine step (1 init .. 4 pass) to report step (3 .. 6); anything else 0.
    // Takes the engine's enet_step_type.
    static emeas_step_type eNetStep2eMeasStep(int eNetStep);

    // The counters of ifname (an alias after ':' is cut) from
    // <unit root>/proc/net/dev. Every output may be null and is 0 on failure.
    // Returns 0, or -1 for an empty name, an unreadable file or an unlisted
    // interface.
    static int statB500PortIface(const char* ifname, unsigned long long* p_rx_bytes,
                                 unsigned long long* p_rx_packets, unsigned long long* p_tx_bytes,
                                 unsigned long long* p_tx_packets, unsigned long* p_rx_errors,
                                 unsigned long* p_rx_dropped, unsigned long* p_tx_errors,
                                 unsigned long* p_tx_dropped);

    // Bytes per second between two samples, 0 when a time is null or the
    // interval is below 1 ms; saturates at 0xFFFFFFFF.
    static unsigned int evalB500Speed(const struct timeval* tm_start, const struct timeval* tm_end,
                                      unsigned long long bytes_start, unsigned long long bytes_end);

protected:
    struct timeval m_tvTmpTrans;
};

// The connection adapters' name for the same helpers.
class CB500NetBase_Helper : public CB500NetTest_Base {};
