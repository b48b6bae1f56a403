// Statistics of one TCP throughput connection, or of the server as a whole:
// interval sizes and speeds once a second, the transfer's average, and the
// kernel's TCP counters of the socket.
#pragma once

#include <stdint.h>
#include <sys/time.h>

// Sizes and speeds are kept in 64 bits; the report fields saturate.
struct KONET_TCPTHRPT_SESSTAT {
    struct timeval timeTestBegin;   // test, server or session (accept) start
    struct timeval timeTranBegin;   // start of the transfer
    struct timeval timeTranEnd;     // end of the transfer; zero until known
    uint64_t sizeTran;              // bytes moved so far
    uint32_t numbStat;              // passes done
    struct timeval timeStat;        // last pass (starts equal to timeTranBegin)
    uint64_t sizeStat;              // sizeTran at the last pass
    uint64_t iReportSizeTran;       // sizeTran at the latest pass
    struct timeval tmReportRecStart, tmReportRecEnd;  // latest interval
    uint64_t iReportSizeCur, iReportSizeAvg, iReportSizeMin, iReportSizeMax;
    uint64_t iReportSpeedCur, iReportSpeedAvg, iReportSpeedMin, iReportSpeedMax;
    uint32_t tcpi_unacked, tcpi_sacked, tcpi_lost, tcpi_retrans, tcpi_fackets;
    uint32_t tcpi_rcv_rtt, tcpi_rcv_space, tcpi_total_retrans;
};

namespace nettest {

// One statistics pass at now over the counters of stat; with sock >= 0 the
// TCP_INFO counters of that socket are copied too (kept when it fails).
// Nothing happens when stat or now is null or now equals the last pass.
void tcpThrptStatPass(int sock, KONET_TCPTHRPT_SESSTAT* stat, const struct timeval* now);

}  // namespace nettest

struct st_TCPTHRPT_sesstat;

namespace nettest {

// The report form of a statistics record: the three validity flags, then only
// the groups whose flag is set; 32-bit figures saturate.
void tcpSesStatToRecord(const KONET_TCPTHRPT_SESSTAT& in, st_TCPTHRPT_sesstat* out);

}  // namespace nettest
