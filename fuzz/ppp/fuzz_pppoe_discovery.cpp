// Discovery frames of arbitrary bytes through the connection object after a
// PADI (and, once an offer is taken, a PADR): header, tag walk, PADO, PADS
// and PADT handling. Each record is one frame; the selector's low bit says
// which of two concentrators' MACs it comes from.
// What is kept must stay within its fields, a session only follows an
// accepted offer from that concentrator, and a PADT only counts for it.
#include "cpppnetconnect.h"
#include "fuzz_common.h"

using namespace pppwire;

namespace {

class Conn : public CPPPNetConnect {
public:
    Conn() : CPPPNetConnect(1, 0) {}
    using CPPPNetConnect::m_stPPPoEDiscovery;
};

const uint8_t kAc[6] = {0x02, 0xAC, 0x00, 0x00, 0x00, 0x01};
const uint8_t kOther[6] = {0x02, 0xAC, 0x00, 0x00, 0x00, 0x02};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    pppfuzz::initRoot("fuzz-pppoe");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Conn c;
    c.initPPPoE();
    stPPPoEDiscovery& d = c.m_stPPPoEDiscovery;
    d.padi_sent = 1;
    pppfuzz::Cursor cur{data, size};
    uint8_t sel;
    const uint8_t* frame;
    size_t len;
    while (cur.next(&sel, &frame, &len)) {
        const uint8_t* mac = (sel & 1) ? kOther : kAc;
        // The tag walk alone: it ends, and never reports a tag past the payload.
        PppoeHeader h;
        if (parsePppoeHeader(frame, static_cast<int>(len), &h) != 0)
            continue;
        if (h.payloadLen < 0 || h.payload + h.payloadLen > frame + len)
            abort();
        PppoeTagReader rd(h.payload, h.payloadLen);
        PppoeTag t;
        for (int r = rd.next(&t), n = 0; r == 1; r = rd.next(&t), ++n) {
            if (n > h.payloadLen || t.value + t.length > h.payload + h.payloadLen)
                abort();
        }
        const bool hadPado = d.pado_accepted, hadPads = d.pads_accepted, hadPadt = d.padt_received;
        const int session = d.session_id;
        switch (h.code) {
        case kCodePADO:
            c.onPPPoEDiscovery_pado(mac, h.payload, h.payloadLen);
            if (d.pado_accepted)
                d.padr_sent = 1;
            break;
        case kCodePADS:
            c.onPPPoEDiscovery_pads(mac, h.session, h.payload, h.payloadLen);
            break;
        case kCodePADT:
            c.onPPPoEDiscovery_padt(mac, h.session, h.payload, h.payloadLen);
            break;
        default:
            break;
        }
        if (d.ac_name.length < 0 || d.ac_name.length > 64 || d.ac_cookie.length < 0 || d.ac_cookie.length > 64)
            abort();
        // The first offer taken is kept, with its sender.
        if (d.pado_accepted && d.ac_name.length < 1)
            abort();
        if (d.pado_accepted && !hadPado && (h.code != kCodePADO || memcmp(d.ac_mac, mac, 6) != 0))
            abort();
        // Only the chosen concentrator confirms or ends the session.
        const bool fromAc = d.pado_accepted && memcmp(d.ac_mac, mac, 6) == 0;
        if (d.pads_accepted && !hadPads && (!fromAc || d.session_id == 0 || d.session_id != h.session))
            abort();
        if (hadPads && d.session_id != session)
            abort();
        if (d.padt_received && !hadPadt && (!fromAc || !hadPads || h.session != d.session_id))
            abort();
    }
    return 0;
}
