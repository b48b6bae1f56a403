/*
 * Formats two views of the line as text: describeStatus renders the engine's stModemStatus, and
 * simTruth renders what readSimTruth copied from the simulator. Both append pieces made by fmt.
 * The end, errors and alarms fragments start with a space, so they can be joined without
 * separators.
 */
#include "status_print.h"

#include "sim_truth.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace drive {

namespace {

// The attribute makes the compiler check arguments against the format. It sits on a separate
// declaration because GCC does not accept it on a function definition.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...)
{
    // A piece longer than 511 characters is cut off, so long lines are built from several calls.
    char buf[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Without bValidMax the extremes print as 0 and the flag in parentheses tells the cases apart:
// 0/0(0) means no values, 0/0(1) real zeros.
std::string end(const char* name, const stLineEndStatus& e)
{
    return fmt(" %s snr=%d attn=%d tx=%d raw=%d valid=%d min/max=%d/%d(%d)", name, e.snr, e.attn, e.txPower, e.rawSnr,
               e.bValid, e.bValidMax ? e.minSnr : 0, e.bValidMax ? e.maxSnr : 0, e.bValidMax);
}

std::string errors(const char* name, const stErrorsStatus& e)
{
    return fmt(" %s crc=%u es=%u ses=%u uas=%u losws=%u valid=%u", name, e.crcErr, e.errSec, e.sevErrSec,
               e.unavalilableSec, e.loswSec, e.bValid);
}

std::string alarms(const char* name, const stAlarmsStatus& a)
{
    return fmt(" %s snr=%u/%u losw=%u/%u attn=%u/%u valid=%u", name, a.cur[ALARM_ID_SNR], a.his[ALARM_ID_SNR],
               a.cur[ALARM_ID_LOSW], a.his[ALARM_ID_LOSW], a.cur[ALARM_ID_ATTN], a.his[ALARM_ID_ATTN], a.bValid);
}

// Reads four entries, so l must point to at least that many. Gives ts/rs/rdi per link, such as
// "1/1/0,1/1/0,0/0/1,0/0/0".
std::string imaLinks(const IMA_LINK_STAT* l)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += fmt("%s%d/%d/%d", i ? "," : "", l[i].ts, l[i].rs, l[i].rdi);
    return s;
}

}  // namespace

std::string describeStatus(const stModemStatus& st)
{
    const stModemSummary& s = st.summary;
    // One byte longer than the 16 copied and zero-filled, so the text ends properly even when the
    // field has no terminator.
    char start[17] = {}, elapsed[17] = {};
    memcpy(start, s.startTime, 16);
    memcpy(elapsed, s.elapsedTime, 16);
    std::string out = fmt(" type=%d pairs=%d mode=%d testmode=%d start=%s elapsed=%s rate=%u/%u show=%d newerr=%d", s.modem_type,
                          s.wire + 1, s.bondingType, s.testmode, start, elapsed, s.totalLineRate, s.totalPayloadRate,
                          st.bShowTime, st.bNewErrors);
    out += fmt(" ima ne=%d fe=%d links ne=%s fe=%s", st.ima.grp_ne, st.ima.grp_fe, imaLinks(st.ima.link_ne).c_str(),
               imaLinks(st.ima.link_fe).c_str());
    // wire is the pair count minus one: 0 gives one pair, 3 gives four. A value outside 0 to 3
    // lists all four, which keeps the array indexes in range, though the summary above still
    // prints wire + 1.
    const int pairs = s.wire >= 0 && s.wire < 4 ? s.wire + 1 : 4;
    for (int p = 0; p < pairs; ++p) {
        const stLineStatus& l = st.line[p];
        out += fmt("\n  pair %d: state=%d retrains=%u rate=%u/%u tcpam=%d", p, s.lineStatus[p], s.numOfRetrain[p],
                   l.lineRate, l.payloadRate, l.tcpam);
        out += end("near", l.near) + end("far", l.far);
        out += errors("errNear", st.errNear[p]) + errors("errFar", st.errFar[p]);
        out += alarms("alarmNear", st.alarmNear[p]) + alarms("alarmFar", st.alarmFar[p]);
    }
    return out;
}

std::string simTruth(int pairs)
{
    std::vector<SimPairTruth> truth;
    if (!readSimTruth(pairs, truth))
        return "sim-truth: no simulator";
    std::string out;
    const char* names[2] = {"stuc-rx", "stur-rx"};
    for (size_t p = 0; p < truth.size(); ++p) {
        const SimPairTruth& t = truth[p];
        // The line break goes before each pair except the first, so the text does not end in one.
        // With pairs at 0 the result is empty.
        out += fmt("%ssim-truth: pair %zu: state=%u up=%d rate=%u coding=%u region=%u", p ? "\n" : "", p, t.state,
                   t.up ? 1 : 0, t.rateKbps, t.coding, t.region);
        for (int e = 0; e < 2; ++e) {
            const SimReceiverTruth& rx = t.rx[e];
            const sim::EndTotals& tot = rx.totals;
            out += fmt(" %s margin=%d attn=%d pbo=%d bits=0x%X cv=%u es=%u ses=%u uas=%u losws=%u", names[e],
                       rx.margin, rx.attn, rx.pbo, rx.bits, tot.cv, tot.es, tot.ses, tot.uas, tot.losws);
        }
    }
    return out;
}

}  // namespace drive
