/*
 * Decodes one network discovery report into text, JSON and a verdict. registerDiscoveryDecoders()
 * puts decodeDiscovery() into the client's decoder table, and decode() then calls it for reports
 * of that type, so registration has to come first. The payload is copied into a record, and two
 * small lambdas write each field to both outputs under the same key.
 */
#include "discovery_decoders.h"

#include "discovery_records.h"
#include "iptools_client.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace iptools {

namespace {

// A text field of the record (at most size bytes, NUL or not) with every
// byte outside printable ASCII, the quote and the backslash as \xNN.
std::string escaped(const char* field, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size && field[i]; ++i) {
        // Through a signed char, byte 0xe9 would be negative and print as ffffffe9; as unsigned it
        // gives \xe9.
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
            // Five bytes hold the backslash, the x, two digits and the NUL.
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

Decoded decodeDiscovery(const uint8_t* p, size_t n)
{
    Decoded d;
    stIPC_NwDISCREQ_result r;
    if (n < sizeof r) {
        d.text = "short record len=" + std::to_string(n);
        d.json["short"] = n;
        return d;
    }
    // Copying avoids reading the record through a pointer that may be misaligned. Bytes beyond the
    // record are ignored.
    memcpy(&r, p, sizeof r);
    auto num = [&](const char* key, long long v) {
        d.text += (d.text.empty() ? "" : " ") + std::string(key) + "=" + std::to_string(v);
        d.json[key] = v;
    };
    // Puts v between quotes as it stands, so text from the record has to go through escaped()
    // first.
    auto str = [&](const char* key, const std::string& v) {
        d.text += (d.text.empty() ? "" : " ") + std::string(key) + "=\"" + v + "\"";
        d.json[key] = v;
    };
    num("overall_step", r.overall_step);
    num("disc_state", r.disc_state);
    num("no", r.no);
    num("ulTxFrames", r.ulTxFrames);
    num("ulRxFrames", r.ulRxFrames);
    num("ulRxErrors", r.ulRxErrors);
    num("uDevicesFound", r.uDevicesFound);
    num("uNetworksFound", r.uNetworksFound);
    const stIPC_NwDEVICE_result& dev = r.devices;
    num("ping_scaned", dev.ping_scaned);
    char addr[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &dev.ip_addr, addr, sizeof addr);
    str("ip_addr", addr);
    // Six pairs of digits, five colons and the NUL make 18.
    char mac[18];
    snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", dev.mac_addr[0], dev.mac_addr[1], dev.mac_addr[2],
             dev.mac_addr[3], dev.mac_addr[4], dev.mac_addr[5]);
    str("mac_addr", mac);
    str("attribute", escaped(dev.attribute, sizeof dev.attribute));
    str("machineName", escaped(dev.machineName, sizeof dev.machineName));
    str("workgroupName", escaped(dev.workgroupName, sizeof dev.workgroupName));
    // Steps other than 4, 5 and 6 leave the verdict at None.
    if (r.overall_step == 6)
        d.verdict = Verdict::Pass;
    else if (r.overall_step == 5)
        d.verdict = Verdict::Fail;
    else if (r.overall_step == 4)
        d.verdict = Verdict::Running;
    return d;
}

}  // namespace

void registerDiscoveryDecoders()
{
    registerDecoder(eIPC_rpt_NwDISCREQ_result, decodeDiscovery);
}

}  // namespace iptools
