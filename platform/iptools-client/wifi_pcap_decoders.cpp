/*
 * Decodes Wi-Fi scan, Wi-Fi connection and packet capture reports, and judges whole runs of them.
 * The three decoders each take a record, add its fields and set a verdict; station() adds the
 * access point fields that the scan and connection records share. wifiConnVerdict() and
 * pcapFinal() work on raw reports instead, taking the record again without going through decode(),
 * so they need no registration. Their step and flag tests must stay in line with those of the
 * decoders.
 */
#include "wifi_pcap_decoders.h"

#include "decoder_fields.h"
#include "pcap_records.h"
#include "wifi_records.h"

namespace iptools {

namespace {

// The access point fields both records name alike.
template <class R>
void station(Fields& f, const R& a)
{
    // The sizes are taken here, where the members are still arrays; through a char pointer, sizeof
    // would give the size of the pointer.
    f.mac("bssid", a.bssid);
    f.str("essid", a.essid, sizeof a.essid);
    f.str("mode", a.mode, sizeof a.mode);
    f.str("frequency", a.frequency, sizeof a.frequency);
    f.add("channel", a.channel);
    f.add("with_enc", a.with_enc);
    f.str("enctype", a.enctype, sizeof a.enctype);
}

// The scan record holds its signal values as text, unlike the numeric cur_ fields of the
// connection record, so they stay out of station().
void apData(Fields& f, const stB500_WIFISCAN_APDATA& a)
{
    station(f, a);
    f.str("str_quality", a.str_quality, sizeof a.str_quality);
    f.str("str_signal", a.str_signal, sizeof a.str_signal);
    f.str("str_noise", a.str_noise, sizeof a.str_noise);
}

Decoded decodeScan(const uint8_t* p, size_t n)
{
    stIPC_WIFISCAN_result r;
    if (!take(p, n, &r))
        return shortRecord(n);
    Decoded d;
    Fields f(&d);
    f.add("flag_valid", r.flag_valid);
    f.add("flag_running", r.flag_running);
    f.add("flag_pass", r.flag_pass);
    f.add("flag_abort", r.flag_abort);
    f.add("flag_fail", r.flag_fail);
    f.add("ap_number", r.ap_number);
    f.add("ap_index", r.ap_index);
    apData(f, r.ap_data);
    // A finished scan needs flag_pass. With neither pass nor fail set the verdict is Fail.
    d.verdict = r.flag_running ? Verdict::Running : r.flag_pass ? Verdict::Pass : Verdict::Fail;
    return d;
}

const char* connStateName(int32_t s)
{
    static const char* const names[] = {"unknown",          "no_devices",        "auth_associating",
                                        "auth_associated",  "auth_4way_handshake", "auth_group_handshake",
                                        "auth_fail",        "conn_error",        "conn_lost"};
    // Nine names, so 0 to 8 are valid: 3 gives "auth_associated", 9 gives "?".
    return s >= 0 && s <= 8 ? names[s] : "?";
}

Decoded decodeConn(const uint8_t* p, size_t n)
{
    stIPC_WIFICONN_result r;
    if (!take(p, n, &r))
        return shortRecord(n);
    Decoded d;
    Fields f(&d);
    f.add("flag_valid", r.flag_valid);
    f.add("flag_running", r.flag_running);
    f.add("flag_abort", r.flag_abort);
    f.add("flag_pass", r.flag_pass);
    f.add("flag_fail", r.flag_fail);
    f.add("wifi_conn_state", r.wifi_conn_state);
    d.text += std::string("(") + connStateName(r.wifi_conn_state) + ")";
    station(f, r);
    f.add("cur_quality", r.cur_quality);
    f.add("cur_signal", r.cur_signal);
    f.add("cur_noise", r.cur_noise);
    // Tests flag_fail, not flag_pass as the scan does: a finished report with neither flag set is
    // a Pass here. wifiConnVerdict() is stricter and wants to have seen flag_pass.
    d.verdict = r.flag_running ? Verdict::Running : r.flag_fail ? Verdict::Fail : Verdict::Pass;
    return d;
}

Decoded decodePCap(const uint8_t* p, size_t n)
{
    stIPC_PCap_result r;
    if (!take(p, n, &r))
        return shortRecord(n);
    Decoded d;
    Fields f(&d);
    f.add("overall_step", r.overall_step);
    d.text += std::string("(") + stepName(static_cast<int32_t>(r.overall_step)) + ")";
    f.str("file_name", r.file_name, sizeof r.file_name);
    f.add("file_size", r.file_size);
    f.add("cur_offset", r.cur_offset);
    f.add("cur_pktsize", r.cur_pktsize);
    f.add("cur_pktnum", r.cur_pktnum);
    const stIPC_PCap_summary& s = r.summary;
    f.add("time_start", s.time_start);
    f.add("time_end", s.time_end);
    f.add("time_elapse", s.time_elapse);
    f.str("description", s.description, sizeof s.description);
    f.add("pkt_len", s.pkt_len);
    f.add("pkt_size", s.pkt_size);
    f.add("pkt_num", s.pkt_num);
    f.add("pktnums_avg", s.pktnums_avg);
    f.add("pktsize_avg", s.pktsize_avg);
    f.add("mbits_avg", s.mbits_avg);
    f.add("bytes_avg", s.bytes_avg);
    // Only 5 and 6 end a capture. Every other step, 0 included, counts as Running.
    d.verdict = r.overall_step == 6 ? Verdict::Pass : r.overall_step == 5 ? Verdict::Fail : Verdict::Running;
    return d;
}

}  // namespace

void registerWifiPcapDecoders()
{
    // The initialiser of a local static runs once, even with several threads calling. Later calls
    // therefore do not replace a decoder that was registered for these types afterwards.
    static const bool once = [] {
        registerDecoder(eIPC_rpt_WIFISCAN_result, decodeScan);
        registerDecoder(eIPC_rpt_WIFICONN_result, decodeConn);
        registerDecoder(eIPC_rpt_PCap_result, decodePCap);
        return true;
    }();
    (void)once;
}

// Judges a whole connection run: some connection report must have had flag_pass 1, and the last
// report must have flag_fail 0. A pass followed by a final report with flag_fail 1 is a Fail, and
// so is an empty list. The list should end with a connection report, as its last element is read
// as one.
Verdict wifiConnVerdict(const std::vector<Report>& reports)
{
    bool passed = false;
    for (const Report& r : reports) {
        stIPC_WIFICONN_result c;
        if (r.type != eIPC_rpt_WIFICONN_result || !take(r.payload.data(), r.payload.size(), &c))
            continue;
        // Once set, passed stays set, so a later report without the flag does not undo it.
        passed |= c.flag_pass == 1;
    }
    stIPC_WIFICONN_result last;
    if (reports.empty() || !take(reports.back().payload.data(), reports.back().payload.size(), &last))
        return Verdict::Fail;
    return passed && last.flag_fail == 0 ? Verdict::Pass : Verdict::Fail;
}

// True for the two steps that decodePCap() turns into Fail and Pass. A payload too short for the
// record is not final. The type is not checked, so pass capture reports only.
bool pcapFinal(const Report& report)
{
    stIPC_PCap_result r;
    return take(report.payload.data(), report.payload.size(), &r) && (r.overall_step == 5 || r.overall_step == 6);
}

}  // namespace iptools
