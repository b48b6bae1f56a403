/*
 * Measures a TCP transfer interval by interval and turns the figures into a report record. Each
 * pass works on the difference from the previous one, whose time and byte count stay in the
 * statistics record; callers set the start times, add to sizeTran and call it with a later time.
 * The conversion reads the same record without changing it, so it can follow any pass.
 */
#include "tcpthroughput_stat.h"

#include "tcpthroughput_records.h"
#include "transfer_stat.h"

#include <stddef.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace nettest {

namespace {

// The kernel's TCP counters that the statistics carry, from the socket's
// record into the statistics and from there into the report.
template <class From, class To>
void copyTcpCounters(const From& in, To* out)
{
    // Works by equal field names, so a counter added here must exist in tcp_info, in
    // KONET_TCPTHRPT_SESSTAT and in st_TCPTHRPT_sesstat.
    out->tcpi_unacked = in.tcpi_unacked;
    out->tcpi_sacked = in.tcpi_sacked;
    out->tcpi_lost = in.tcpi_lost;
    out->tcpi_retrans = in.tcpi_retrans;
    out->tcpi_fackets = in.tcpi_fackets;
    out->tcpi_rcv_rtt = in.tcpi_rcv_rtt;
    out->tcpi_rcv_space = in.tcpi_rcv_space;
    out->tcpi_total_retrans = in.tcpi_total_retrans;
}

}  // namespace

void tcpThrptStatPass(int sock, KONET_TCPTHRPT_SESSTAT* s, const struct timeval* now)
{
    if (!s || !now || tvEqual(*now, s->timeStat))
        return;
    bool first = s->numbStat == 0;
    s->iReportSizeTran = s->sizeTran;
    s->tmReportRecStart = s->timeStat;
    s->tmReportRecEnd = *now;
    s->iReportSizeCur = s->sizeTran - s->sizeStat;
    // numbStat is raised only at the end of the pass, hence the + 1: 3000 bytes at the second pass
    // give 3000 / 2 = 1500.
    s->iReportSizeAvg = s->sizeTran / (static_cast<uint64_t>(s->numbStat) + 1);
    s->iReportSpeedCur = bytesPerSecond(s->iReportSizeCur, msBetween(s->timeStat, *now));
    s->iReportSpeedAvg = bytesPerSecond(s->iReportSizeTran, msBetween(s->timeTranBegin, *now));
    // The first interval seeds both extremes; compared against zeroed fields, the minimum would
    // never leave 0.
    if (first) {
        s->iReportSizeMin = s->iReportSizeMax = s->iReportSizeCur;
        s->iReportSpeedMin = s->iReportSpeedMax = s->iReportSpeedCur;
    } else {
        if (s->iReportSizeCur < s->iReportSizeMin)
            s->iReportSizeMin = s->iReportSizeCur;
        if (s->iReportSizeCur > s->iReportSizeMax)
            s->iReportSizeMax = s->iReportSizeCur;
        if (s->iReportSpeedCur < s->iReportSpeedMin)
            s->iReportSpeedMin = s->iReportSpeedCur;
        if (s->iReportSpeedCur > s->iReportSpeedMax)
            s->iReportSpeedMax = s->iReportSpeedCur;
    }
    if (sock >= 0) {
        struct tcp_info info = {};
        socklen_t len = sizeof info;
        // The kernel writes back how much it filled in. A record that ends before
        // tcpi_total_retrans, the last field copied, is passed over whole, so that no counter
        // turns into a false 0.
        if (getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
            len >= offsetof(struct tcp_info, tcpi_total_retrans) + sizeof info.tcpi_total_retrans) {
            copyTcpCounters(info, s);
        }
    }
    // The baseline moves last, since the interval figures above still need the old one.
    s->numbStat += 1;
    s->timeStat = *now;
    s->sizeStat = s->sizeTran;
}

void tcpSesStatToRecord(const KONET_TCPTHRPT_SESSTAT& in, st_TCPTHRPT_sesstat* out)
{
    *out = st_TCPTHRPT_sesstat();
    out->flag_totvalid = tvSet(in.timeTranBegin) && tvSet(in.timeStat);
    out->flag_curvalid = tvSet(in.tmReportRecStart) && tvSet(in.tmReportRecEnd) &&
                         !tvEqual(in.tmReportRecStart, in.tmReportRecEnd);
    out->flag_tcpivalid = tvSet(in.timeStat);
    if (out->flag_totvalid) {
        out->size_tran = in.sizeTran;
        out->time_tot_startms = 0;
        // While the transfer has no end time, the latest pass stands in for it.
        const struct timeval& end = tvSet(in.timeTranEnd) ? in.timeTranEnd : in.timeStat;
        out->time_tot_endms = sat32(static_cast<uint64_t>(msBetween(in.timeTranBegin, end)));
    }
    if (out->flag_curvalid) {
        out->time_cur_startms = sat32(static_cast<uint64_t>(msBetween(in.timeTranBegin, in.tmReportRecStart)));
        out->time_cur_endms = sat32(static_cast<uint64_t>(msBetween(in.timeTranBegin, in.tmReportRecEnd)));
        out->size_cur = sat32(in.iReportSizeCur);
        out->size_avg = sat32(in.iReportSizeAvg);
        out->size_min = sat32(in.iReportSizeMin);
        out->size_max = sat32(in.iReportSizeMax);
        out->speed_cur = sat32(in.iReportSpeedCur);
        out->speed_avg = sat32(in.iReportSpeedAvg);
        out->speed_min = sat32(in.iReportSpeedMin);
        out->speed_max = sat32(in.iReportSpeedMax);
    }
    if (out->flag_tcpivalid) {
        copyTcpCounters(in, out);
    }
}

}  // namespace nettest
