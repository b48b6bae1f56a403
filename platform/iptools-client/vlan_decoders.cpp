/*
 * Decodes the VLAN ARP, address resolution and stream ARP and ping reports. Each decoder takes its
 * record, adds the fields through Fields and sets the verdict last. The first two have a running
 * flag that comes before the result; the stream reports have none, so their verdict is always Pass
 * or Fail. registerVlanDecoders() connects the four to decode().
 */
#include "vlan_decoders.h"

#include "decoder_fields.h"
#include "stream_records.h"
#include "vlanarp_records.h"

namespace iptools {

namespace {

const char* stepName(int32_t s)
{
    static const char* names[] = {"unknown", "invalidparam", "notavailable", "init", "inprogress", "fail", "pass"};
    // The range check keeps a number from the payload from indexing past the seven names: 4 gives
    // "inprogress", 7 or -1 gives "?".
    return s >= 0 && s <= 6 ? names[s] : "?";
}

Decoded decodeVlanArp(const uint8_t* p, size_t n)
{
    stIPC_VLANARP_result r;
    if (!take(p, n, &r))
        return shortRecord(n);
    Decoded d;
    Fields f(&d);
    f.add("test_running", r.test_running);
    f.add("overall_step", r.overall_step);
    // Text only, directly after the number; step 6 adds "(pass)".
    d.text += std::string("(") + stepName(r.overall_step) + ")";
    f.add("arp_magic", r.arp_magic);
    f.add("with_vlan_tags", r.with_vlan_tags);
    nlohmann::json tags = nlohmann::json::array();
    // The count comes from the payload and is limited before it is used as a loop bound: -1
    // becomes 0, and anything above B500_VLANARP_TAGS becomes that limit. The field with_vlan_tags
    // above still shows the number as received.
    const int count = r.with_vlan_tags < 0 ? 0 : (r.with_vlan_tags > B500_VLANARP_TAGS ? B500_VLANARP_TAGS : r.with_vlan_tags);
    for (int i = 0; i < count; ++i) {
        // Id 100 with priority 5 in the first tag reads "vlan0=100:5".
        d.text += " vlan" + std::to_string(i) + "=" + std::to_string(r.vlan_tags[i].vlan_id) + ":" +
                  std::to_string(r.vlan_tags[i].priority);
        tags.push_back({{"vlan_id", r.vlan_tags[i].vlan_id}, {"priority", r.vlan_tags[i].priority}});
    }
    // Stored even without tags, so the key always holds an array.
    d.json["vlan_tags"] = tags;
    f.addr4("dst_addr", r.dst_addr);
    f.add("host_resp", r.host_resp);
    f.mac("mac_addr", r.mac_addr);
    d.verdict = r.test_running ? Verdict::Running : (r.overall_step == 6 ? Verdict::Pass : Verdict::Fail);
    return d;
}

Decoded decodeAddrRes(const uint8_t* p, size_t n)
{
    stIPC_NetAddrRes_result r;
    if (!take(p, n, &r))
        return shortRecord(n);
    Decoded d;
    Fields f(&d);
    f.add("flag_running", r.flag_running);
    f.add("flag_resolved", r.flag_resolved);
    f.add("res_magic", r.res_magic);
    f.add("use_inet6", r.use_inet6);
    if (r.use_inet6)
        f.addr6("dst_addr6", r.dst_addr6);
    else
        f.addr4("dst_addr4", r.dst_addr4);
    f.add("host_resp", r.host_resp);
    f.mac("mac_addr", r.mac_addr);
    // Only the value 1 counts as resolved; any other value in a finished report is a fail.
    d.verdict = r.flag_running ? Verdict::Running : (r.flag_resolved == 1 ? Verdict::Pass : Verdict::Fail);
    return d;
}

Decoded decodeStreamArp(const uint8_t* p, size_t n)
{
    stIPC_EthStream_ARP_result r;
    if (!take(p, n, &r))
        return shortRecord(n);
    Decoded d;
    Fields f(&d);
    f.add("overall_step", r.overall_step);
    f.add("streamIndex", r.streamIndex);
    f.add("bSuccess", r.bSuccess);
    f.mac("dstMac", r.dstMac);
    // overall_step is shown but has no part in the verdict.
    d.verdict = r.bSuccess == 1 ? Verdict::Pass : Verdict::Fail;
    return d;
}

Decoded decodeStreamPing(const uint8_t* p, size_t n)
{
    stIPC_EthStream_PING_result r;
    if (!take(p, n, &r))
        return shortRecord(n);
    Decoded d;
    Fields f(&d);
    f.add("overall_step", r.overall_step);
    f.add("streamIndex", r.streamIndex);
    f.add("bSuccess", r.bSuccess);
    d.verdict = r.bSuccess == 1 ? Verdict::Pass : Verdict::Fail;
    return d;
}

}  // namespace

// Repeating the call stores the same functions again.
void registerVlanDecoders()
{
    registerDecoder(eIPC_rpt_VLANARP_result, decodeVlanArp);
    registerDecoder(eIPC_rpt_NetAddrRes_result, decodeAddrRes);
    registerDecoder(eIPC_rpt_EthStream_ARP_result, decodeStreamArp);
    registerDecoder(eIPC_rpt_EthStream_PING_result, decodeStreamPing);
}

}  // namespace iptools
