/*
 * Decodes the reports of the FTP, HTTP and TCP throughput tests into fields and a verdict. Each
 * decoder takes the payload into a record, returns a short-record result if that fails, and then
 * adds fields through a Fields object bound to the Decoded it returns. FTP and HTTP share
 * templates for their common beginning, address and end, while the two TCP decoders share
 * sesStat(). The order of the calls is the order of the fields in the text.
 * registerTransferDecoders() has to run before decode() can reach any of this.
 */
#include "transfer_decoders.h"

#include "decoder_fields.h"
#include "iptools_client.h"
#include "tcpthroughput_records.h"
#include "transfer_records.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace iptools {

namespace {

// While the test runs the step is not looked at. Once it has stopped, 6 is a pass and any other
// step a fail, so running 0 with step 4 gives Fail.
void stepVerdict(Decoded* d, int32_t running, int32_t overall)
{
    d->verdict = running ? Verdict::Running : (overall == 6 ? Verdict::Pass : Verdict::Fail);
}

// The fields that open every FTP and HTTP result.
template <class R>
void resultHead(Fields& f, Decoded* d, const R& r)
{
    f.add("flag_running", r.flag_running);
    f.add("flag_abort", r.flag_abort);
    f.add("flag_inet6", r.flag_inet6);
    f.add("overall_step", r.overall_step);
    // The step's name goes into the text alone; it is appended without a space so that it belongs
    // to the number just added. The JSON gets no name.
    d->text += std::string("(") + stepName(r.overall_step) + ")";
}

// Works for any record with these member names. flag_inet6 selects the one address that is shown,
// so the key also tells the address family.
template <class R>
void destination(Fields& f, const R& r)
{
    if (r.flag_inet6)
        f.addr6("dst_addr6", r.dst_addr6);
    else
        f.addr4("dst_addr4", r.dst_addr4);
}

// Each direction's flag is always shown, its rates only when the flag is set. A reader can thus
// tell a rate that was not measured from a rate of zero.
template <class R>
void lineRates(Fields& f, const R& r)
{
    f.add("with_rx_linerate", r.with_rx_linerate);
    if (r.with_rx_linerate) {
        f.add("rx_linerate_cur", r.rx_linerate_cur);
        f.add("rx_linerate_min", r.rx_linerate_min);
        f.add("rx_linerate_max", r.rx_linerate_max);
        f.add("rx_linerate_avg", r.rx_linerate_avg);
    }
    f.add("with_tx_linerate", r.with_tx_linerate);
    if (r.with_tx_linerate) {
        f.add("tx_linerate_cur", r.tx_linerate_cur);
        f.add("tx_linerate_min", r.tx_linerate_min);
        f.add("tx_linerate_max", r.tx_linerate_max);
        f.add("tx_linerate_avg", r.tx_linerate_avg);
    }
}

// The speeds and line rates that close every FTP and HTTP result, and the verdict.
template <class R>
void resultTail(Fields& f, Decoded* d, const R& r)
{
    f.add("speed_cur", r.speed_cur);
    f.add("speed_min", r.speed_min);
    f.add("speed_max", r.speed_max);
    f.add("speed_avg", r.speed_avg);
    lineRates(f, r);
    // The verdict comes from the record's own flag and step, not from the speeds.
    stepVerdict(d, r.flag_running, r.overall_step);
}

// FTP get and put use the same record layout. They differ only in cmdStep, the key under which
// ctrlget_step is shown.
Decoded decodeFtp(const uint8_t* p, size_t n, const char* cmdStep)
{
    stIPC_FTPGET_result r;
    // r is uninitialised until take() succeeds, so no field may be read before this check.
    if (!take(p, n, &r))
        return shortRecord(n);
    Decoded d;
    // Fields keeps working on d through this pointer, so d must be declared first and outlive it.
    Fields f(&d);
    resultHead(f, &d, r);
    f.add("step_prepare", r.step_prepare);
    f.add("ctrlconn_step", r.ctrlconn_step);
    f.add("ctrlauth_step", r.ctrlauth_step);
    f.add(cmdStep, r.ctrlget_step);
    f.add("dataconn_step", r.dataconn_step);
    f.add("datatran_step", r.datatran_step);
    f.add("err_addrresolv", r.err_addrresolv);
    f.add("err_connectfail", r.err_connectfail);
    f.add("err_connectdown", r.err_connectdown);
    destination(f, r);
    f.add("srv_resp", r.srv_resp);
    f.add("data_size", r.data_size);
    f.add("data_time", r.data_time);
    resultTail(f, &d, r);
    return d;
}

// A Decoder is a plain function pointer and cannot carry the key name, hence one wrapper for each
// direction.
Decoded decodeFtpGet(const uint8_t* p, size_t n) { return decodeFtp(p, n, "ctrlget_step"); }
Decoded decodeFtpPut(const uint8_t* p, size_t n) { return decodeFtp(p, n, "ctrlput_step"); }

// Follows the same frame as decodeFtp(): head, own steps and errors, address, own times and sizes,
// then the tail with the verdict.
Decoded decodeHttpGet(const uint8_t* p, size_t n)
{
    stIPC_HTTPGET_result r;
    if (!take(p, n, &r))
        return shortRecord(n);
    Decoded d;
    Fields f(&d);
    resultHead(f, &d, r);
    f.add("step_prepare", r.step_prepare);
    f.add("step_connect", r.step_connect);
    f.add("step_gethead", r.step_gethead);
    f.add("step_download", r.step_download);
    f.add("err_addrresolv", r.err_addrresolv);
    f.add("err_connectfail", r.err_connectfail);
    f.add("err_connectdown", r.err_connectdown);
    f.add("err_connecterr", r.err_connecterr);
    destination(f, r);
    f.add("time_conn", r.time_conn);
    f.add("time_head", r.time_head);
    f.add("time_data", r.time_data);
    f.add("size_head", r.size_head);
    f.add("size_data", r.size_data);
    resultTail(f, &d, r);
    return d;
}

// Serves the server totals, the client totals and a single server session, so a key added here
// appears in all three.
void sesStat(Fields& f, const st_TCPTHRPT_sesstat& s)
{
    f.add("totvalid", s.flag_totvalid);
    f.add("curvalid", s.flag_curvalid);
    f.add("size_tran", s.size_tran);
    f.add("time_tot_endms", s.time_tot_endms);
    // The current, average, minimum and maximum values depend on flag_curvalid. The total size and
    // end time above are shown regardless, next to the flag flag_totvalid that qualifies them.
    if (s.flag_curvalid) {
        f.add("time_cur_startms", s.time_cur_startms);
        f.add("time_cur_endms", s.time_cur_endms);
        f.add("size_cur", s.size_cur);
        f.add("size_avg", s.size_avg);
        f.add("size_min", s.size_min);
        f.add("size_max", s.size_max);
        f.add("speed_cur", s.speed_cur);
        f.add("speed_avg", s.speed_avg);
        f.add("speed_min", s.speed_min);
        f.add("speed_max", s.speed_max);
    }
    // This flag is not shown itself; when it is 0 the three tcpi fields are simply absent.
    if (s.flag_tcpivalid) {
        f.add("tcpi_retrans", s.tcpi_retrans);
        f.add("tcpi_total_retrans", s.tcpi_total_retrans);
        f.add("tcpi_rcv_rtt", s.tcpi_rcv_rtt);
    }
}

Decoded decodeTcpResult(const uint8_t* p, size_t n)
{
    stIPC_TCPTHRPT_result r;
    if (!take(p, n, &r))
        return shortRecord(n);
    Decoded d;
    Fields f(&d);
    f.add("flag_running", r.flag_running);
    f.add("flag_failed", r.flag_failed);
    f.add("flag_abort", r.flag_abort);
    f.add("flag_inet6", r.flag_inet6);
    f.add("flag_srvmode", r.flag_srvmode);
    // flag_srvmode decides which of the two parts is read, serverret or clientret. The other part
    // is not touched. The error fields exist in the client branch only.
    if (r.flag_srvmode) {
        const st_TCPTHRPT_serverret& s = r.serverret;
        f.add("srvses_number", s.srvses_number);
        f.add("srvses_runnum", s.srvses_runnum);
        // The address family comes from the outer record, not from the part chosen above.
        if (r.flag_inet6)
            f.addr6("server_addr6", s.server_addr6);
        else
            f.addr4("server_addr4", s.server_addr4);
        f.add("server_port", s.server_port);
        sesStat(f, s.server_stat);
    } else {
        const st_TCPTHRPT_clientret& c = r.clientret;
        f.add("err_resolve", c.err_resolve);
        f.add("err_connect", c.err_connect);
        f.add("err_send", c.err_send);
        if (r.flag_inet6)
            f.addr6("server_addr6", c.server_addr6);
        else
            f.addr4("server_addr4", c.server_addr4);
        f.add("server_port", c.server_port);
        sesStat(f, c.client_stat);
    }
    // Running is tested first, so a report with both flag_running and flag_failed set still gives
    // Running. The test counts as failed only once it has stopped.
    d.verdict = r.flag_running ? Verdict::Running : (r.flag_failed ? Verdict::Fail : Verdict::Pass);
    return d;
}

Decoded decodeTcpSession(const uint8_t* p, size_t n)
{
    stIPC_TCPTHRPT_srvses r;
    if (!take(p, n, &r))
        return shortRecord(n);
    Decoded d;
    Fields f(&d);
    f.add("srvses_index", r.srvses_index);
    f.add("flag_valid", r.flag_valid);
    f.add("flag_running", r.flag_running);
    f.add("flag_failed", r.flag_failed);
    f.add("flag_abort", r.flag_abort);
    // flag_inet6 is not added as a field here; the key client_addr6 or client_addr4 shows it.
    if (r.flag_inet6)
        f.addr6("client_addr6", r.client_addr6);
    else
        f.addr4("client_addr4", r.client_addr4);
    f.add("client_port", r.client_port);
    sesStat(f, r.srvses_stat);
    // A session's end is not the test's: only the totals report decides.
    d.verdict = r.flag_running ? Verdict::Running : Verdict::None;
    return d;
}

}  // namespace

// Each call stores the same five functions under the same types, so repeating it changes nothing
// unless another decoder was registered for one of them in between; that one is replaced.
void registerTransferDecoders()
{
    registerDecoder(eIPC_rpt_FTPGET_result, decodeFtpGet);
    registerDecoder(eIPC_rpt_FTPPUT_result, decodeFtpPut);
    registerDecoder(eIPC_rpt_HTTPGET_result, decodeHttpGet);
    registerDecoder(eIPC_rpt_TCPTHRPT_result, decodeTcpResult);
    registerDecoder(eIPC_rpt_TCPTHRPT_srvses, decodeTcpSession);
}

}  // namespace iptools
