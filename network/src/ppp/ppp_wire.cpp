/*
 * Reads and builds the packet formats of a PPPoE client and decides the answers of its option
 * negotiation. The parsers check the lengths and return views into the caller's buffer, so that
 * buffer must outlive the results. PppoeTagReader and OptionReader then walk those views one
 * element at a time, and the LCP and IPCP decision functions use the option walk to choose between
 * Ack, Nak and Reject. For our own IPCP request the state lies in an IpcpWishes: it starts from
 * ipcpFirstWishes, is changed by the peer's Nak or Reject, and is turned into options by
 * ipcpBuildRequest. There is no shared mutable state beyond the readers, the writer and what the
 * caller passes in.
 */
#include "ppp_wire.h"

#include "kolog.h"
#include "komodules.h"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <cstring>

namespace pppwire {

namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

// Appends n bytes to a reply buffer of kPppBufferSize; false when they do
// not fit (a reply never grows past the request it answers, so this only
// guards the arithmetic).
bool append(uint8_t* buf, int* len, const void* data, int n)
{
    // Subtracting n from the constant avoids a sum that could overflow. On failure neither the
    // buffer nor *len changes.
    if (n < 0 || *len > kPppBufferSize - n)
        return false;
    if (n > 0)
        memcpy(buf + *len, data, static_cast<size_t>(n));
    *len += n;
    return true;
}

// out needs INET_ADDRSTRLEN bytes. It is returned so that the call can stand directly among the
// arguments of a log line.
const char* dotted(in_addr a, char* out)
{
    inet_ntop(AF_INET, &a, out, INET_ADDRSTRLEN);
    return out;
}

}  // namespace

// --- PPPoE -------------------------------------------------------------------

int parsePppoeHeader(const uint8_t* frame, int len, PppoeHeader* out)
{
    // Cleared first, so a refused frame leaves a null payload of length 0. The result is 0 for a
    // good header, 11 for a frame too short to hold one, 21 for a wrong type and 22 for a wrong
    // version.
    memset(out, 0, sizeof *out);
    if (!frame || len < kPppoeHeaderSize)
        return 11;
    // Version and type share the first byte, so the only accepted value is 0x11. The fields are
    // filled before the checks, which lets a caller report what a refused header held.
    out->ver = frame[0] >> 4;
    out->type = frame[0] & 0x0F;
    out->code = frame[1];
    out->session = be16(frame + 2);
    out->length = be16(frame + 4);
    if (out->type != 1)
        return 21;
    if (out->ver != 1)
        return 22;
    const int received = len - kPppoeHeaderSize;
    out->payload = frame + kPppoeHeaderSize;
    // Ethernet pads short frames, so the smaller length counts: a header that says 12 with 40
    // bytes received gives 12. If it says 100, the payload is cut to the 40 that exist, while
    // out->length still shows 100.
    out->payloadLen = out->length < received ? out->length : received;
    return 0;
}

// Gives 1 for a tag, 0 at the end, and otherwise the tag's number times 100 plus 11 for a cut
// header or 12 for a value that runs past the payload; an overrun in tag 3 gives 312. The outcome
// is kept in done_, with -1 for a normal end, so further calls repeat it and leave *tag alone.
int PppoeTagReader::next(PppoeTag* tag)
{
    if (done_)
        return done_ < 0 ? 0 : done_;
    memset(tag, 0, sizeof *tag);
    const int left = len_ - off_;
    if (left <= 0) {
        done_ = -1;
        return 0;
    }
    const int n = ++index_;
    if (left < 4) {
        done_ = n * 100 + 11;
        return done_;
    }
    const uint16_t type = be16(p_ + off_);
    const uint16_t length = be16(p_ + off_ + 2);
    // The header check above guarantees that left - 4 is not negative.
    if (length > left - 4) {
        done_ = n * 100 + 12;
        return done_;
    }
    // Whatever follows the end-of-list tag is ignored. Its own length has already been checked, so
    // one that overruns is still an error.
    if (type == kTagEndOfList) {
        done_ = -1;
        return 0;
    }
    tag->index = n;
    tag->type = type;
    tag->length = length;
    tag->value = p_ + off_ + 4;
    // The offset grows by at least 4 even for an empty value, so the walk ends.
    off_ += 4 + length;
    return 1;
}

// A failed add writes nothing and clears ok_, which makes every later add fail too. A caller may
// therefore add several tags and look at the outcome once.
bool PppoeTagWriter::add(uint16_t type, const void* value, int len)
{
    if (!ok_ || len < 0 || len > 0xFFFF || (len > 0 && !value) || size_ > cap_ - 4 - len) {
        ok_ = false;
        return false;
    }
    put16(buf_ + size_, type);
    put16(buf_ + size_ + 2, static_cast<uint16_t>(len));
    if (len > 0)
        memcpy(buf_ + size_ + 4, value, static_cast<size_t>(len));
    size_ += 4 + len;
    return true;
}

// The lowest bit of the first byte marks group addresses, broadcast included. The all-zero address
// is refused as well, since it names no station.
bool unicastMac(const uint8_t mac[6])
{
    static const uint8_t kZero[6] = {};
    return !(mac[0] & 0x01) && memcmp(mac, kZero, 6) != 0;
}

// --- control packets ------------------------------------------------------------

int parseCtlPacket(const uint8_t* pkt, int len, CtlPacket* out)
{
    // The result is 1 when there are not even four bytes of header, 2 when the length field cannot
    // be right, and 0 for a packet that can be used.
    memset(out, 0, sizeof *out);
    if (!pkt || len <= 3)
        return 1;
    const uint16_t length = be16(pkt + 2);
    // The length field counts its own header, so a value under 4 would make dataLen negative.
    // Being smaller than len is allowed: with 46 bytes received and a length of 10, dataLen is 6
    // and the padding is left out.
    if (length > len || length < kCtlHeaderSize)
        return 2;
    out->code = pkt[0];
    out->id = pkt[1];
    out->length = length;
    out->data = pkt + kCtlHeaderSize;
    out->dataLen = length - kCtlHeaderSize;
    return 0;
}

// Returns the size of the whole packet, or -1 with nothing written when the data does not fit. Six
// bytes of data give 10, which is also the value of the length field. cap is tested against the
// header first, so the subtraction after it cannot go negative.
int buildCtlPacket(uint8_t code, uint8_t id, const void* data, int len, uint8_t* out, int cap)
{
    if (len < 0 || (len > 0 && !data) || len > 0xFFFF - kCtlHeaderSize || cap < kCtlHeaderSize ||
        len > cap - kCtlHeaderSize)
        return -1;
    out[0] = code;
    out[1] = id;
    put16(out + 2, static_cast<uint16_t>(len + kCtlHeaderSize));
    if (len > 0)
        memcpy(out + kCtlHeaderSize, data, static_cast<size_t>(len));
    return len + kCtlHeaderSize;
}

// Gives 1 for an option, 0 at the end, and kOverrun or kShort for a bad length. A repeated call
// returns the same outcome. Both error values have to be negative, because a positive done_ stands
// for a normal end.
int OptionReader::next(CtlOption* opt)
{
    if (done_)
        return done_ > 0 ? 0 : done_;
    memset(opt, 0, sizeof *opt);
    const int left = len_ - off_;
    // A single byte left over has no length byte to go with it and is taken as the end, not as an
    // error. From here on reading p_[off_ + 1] is within the buffer.
    if (left <= 1) {
        done_ = 1;
        return 0;
    }
    const uint8_t length = p_[off_ + 1];
    if (length > left) {
        done_ = kOverrun;
        return done_;
    }
    // The length includes the type and length bytes. A 0 would keep the walk on the same option
    // for good, and a 1 would make dataLen negative.
    if (length < 2) {
        done_ = kShort;
        return done_;
    }
    opt->type = p_[off_];
    opt->length = length;
    opt->raw = p_ + off_;
    opt->data = p_ + off_ + 2;
    opt->dataLen = length - 2;
    off_ += length;
    return 1;
}

// --- records ---------------------------------------------------------------------

bool recordEmpty(const ppp_record& r) { return r.tv_sec == 0 && r.tv_usec == 0; }

// Equal times count as not newer in either direction. A record with a time after zero is newer
// than an empty one, whose time is 0.
bool recordNewer(const ppp_record& a, const ppp_record& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec > b.tv_usec);
}

void recordFill(ppp_record* r, const timeval& t, uint32_t code, uint32_t id, const uint8_t* data, int len)
{
    // data must not point into r itself, since this clears it before the copy below.
    memset(r, 0, sizeof *r);
    r->tv_sec = static_cast<int32_t>(t.tv_sec);
    r->tv_usec = static_cast<int32_t>(t.tv_usec);
    r->code = code;
    r->identifier = id;
    int keep = len < 0 || !data ? 0 : (len < kRecordData ? len : kRecordData);
    // The length stored is the number of bytes kept, so a longer packet cannot be recognised from
    // its record.
    r->length = keep;
    if (keep > 0)
        memcpy(r->data, data, static_cast<size_t>(keep));
}

// From 10.5 s to 12.2 s gives 1. If now is half a second before the given time the result is -1,
// where a plain division would give 0 and hide that the clock reads earlier. The seconds are
// widened to 64 bits before they are multiplied.
int64_t wholeSecondsSince(int32_t sec, int32_t usec, const timeval& now)
{
    int64_t us = (static_cast<int64_t>(now.tv_sec) - sec) * 1000000 + (static_cast<int64_t>(now.tv_usec) - usec);
    // Whole seconds of the normalised difference (toward minus infinity).
    return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

// --- CHAP-MD5 ---------------------------------------------------------------------

bool chapMd5(uint8_t id, const void* secret, size_t secretLen, const void* challenge, size_t challengeLen,
             uint8_t out[kChapMd5Size])
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx)
        return false;
    unsigned int n = 0;
    // CHAP fixes the order of the digest as identifier, secret, challenge; any other order gives a
    // response the peer refuses. Empty parts are skipped, so their pointers may be null. The chain
    // stops at the first failing step, also when the library does not offer MD5, and out counts
    // only if the result is true.
    bool ok = EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 && EVP_DigestUpdate(ctx, &id, 1) == 1 &&
              (secretLen == 0 || EVP_DigestUpdate(ctx, secret, secretLen) == 1) &&
              (challengeLen == 0 || EVP_DigestUpdate(ctx, challenge, challengeLen) == 1) &&
              EVP_DigestFinal_ex(ctx, out, &n) == 1 && n == kChapMd5Size;
    EVP_MD_CTX_free(ctx);
    return ok;
}

// The data is one size byte, the value, and then the name up to the end: 21 bytes with a size of
// 16 leave a name of 4. The name has no terminator and may be empty, so nameLen has to be used
// with it.
int parseChapChallenge(const uint8_t* data, int len, ChapChallenge* out)
{
    memset(out, 0, sizeof *out);
    if (!data || len < 1)
        return -1;
    const int v = data[0];
    // A challenge without a value is refused, and so is one whose value would run past the data.
    if (v < 1 || 1 + v > len)
        return -1;
    out->valueSize = v;
    out->value = data + 1;
    out->nameLen = len - 1 - v;
    out->name = data + 1 + v;
    return 0;
}

// --- LCP ---------------------------------------------------------------------------

void lcpDecideReply(const uint8_t* opts, int len, int32_t ourMru, int authType, LcpReply* out)
{
    // One walk over the options collects what is to be rejected or naked, and the reply is chosen
    // after it. The code stays 0 when the options cannot be walked to their end.
    memset(out, 0, sizeof *out);
    // Counter-proposals are gathered apart from the rejected options because a Reject takes
    // precedence and may not carry them. A request with an MRU that is too large and an unknown
    // option gets a Reject with the unknown option alone.
    uint8_t nak[kPppBufferSize];
    int nakLen = 0;
    bool anyNak = false, anyRej = false, walked = true;
    bool hasMru = false, chap = false, pap = false;
    int32_t mru = ourMru;
    OptionReader rd(opts, len);
    CtlOption o;
    int r;
    while ((r = rd.next(&o)) == 1) {
        bool reject = false;
        switch (o.type) {
        case kLcpMru: {
            // The length is checked before the value is read. An option with a wrong length goes
            // back in the Reject.
            if (o.length != 4) {
                reject = true;
                break;
            }
            const int m = be16(o.data);
            KOLOG_M(NETPPP_DBGLEVEL, 0, "LCP Configure-Request Maxium-Receive-Unit(mru=%d) received!", m);
            // Anything from kMinMru up to our own MRU is accepted. Otherwise the Nak proposes
            // ours: a peer that asks for 1500 when ourMru is 1492 is sent 05 D4.
            if (m <= ourMru && m >= kMinMru) {
                hasMru = true;
                mru = m;
                KOLOG_M(NETPPP_DBGLEVEL, 0, "add LCP Maxium-Receive-Unit(mru=%d) to Configure-Ack packet!", m);
            } else {
                uint8_t v[4] = {kLcpMru, 4, 0, 0};
                put16(v + 2, static_cast<uint16_t>(ourMru));
                append(nak, &nakLen, v, 4);
                anyNak = true;
                KOLOG_M(NETPPP_DBGLEVEL, 0, "add LCP Maxium-Receive-Unit(mru=%d) to Configure-Nak packet!", ourMru);
            }
            break;
        }
        case kLcpAuth: {
            if (o.length < 4) {
                reject = true;
                break;
            }
            const uint16_t proto = be16(o.data);
            const uint8_t* d = o.data + 2;
            const int dlen = o.length - 4;
            KOLOG_M(NETPPP_DBGLEVEL, 0,
                       "LCP Configure-Request Authentication-Protocol(proto=%.4x, data=0x%.2x 0x%.2x) received!", proto,
                       dlen > 0 ? d[0] : 0, dlen > 1 ? d[1] : 0);
            const bool wantsChap = authType == kAuthChap || authType == kAuthChapAndPap;
            const bool wantsPap = authType == kAuthPap || authType == kAuthChapAndPap;
            // CHAP is accepted only with algorithm 5, which is MD5, the one chapMd5 can answer.
            if (proto == kProtoCHAP && dlen >= 1 && d[0] == 5 && wantsChap) {
                chap = true;
                KOLOG_M(NETPPP_DBGLEVEL, 0,
                           "add CHAP Authentication-Protocol(proto=%.4x, data=0x%.2x) to Configure-Ack packet!", proto,
                           d[0]);
            } else if (proto == kProtoPAP && wantsPap) {
                pap = true;
                KOLOG_M(NETPPP_DBGLEVEL, 0, "add PAP Authentication-Protocol(proto=%.4x) to Configure-Ack packet!",
                           proto);
            } else if (authType == kAuthChap) {
                // With a single protocol configured, the Nak names the one we can do, so a peer
                // that offered PAP can come back with CHAP-MD5.
                static const uint8_t v[5] = {kLcpAuth, 5, 0xC2, 0x23, 5};
                append(nak, &nakLen, v, 5);
                anyNak = true;
                KOLOG_M(NETPPP_DBGLEVEL, 0,
                           "add CHAP Authentication-Protocol(proto=%.4x, data=0x%.2x) to Configure-Nak packet!",
                           kProtoCHAP, 5);
            } else if (authType == kAuthPap) {
                static const uint8_t v[4] = {kLcpAuth, 4, 0xC0, 0x23};
                append(nak, &nakLen, v, 4);
                anyNak = true;
                KOLOG_M(NETPPP_DBGLEVEL, 0, "add PAP Authentication-Protocol(proto=%.4x) to Configure-Nak packet!",
                           kProtoPAP);
            } else {
                // Reached with no protocol configured, or with both configured and an offer that
                // matches neither, such as CHAP with another algorithm.
                reject = true;
                KOLOG_M(NETPPP_DBGLEVEL, 0,
                           "add Authentication-Protocol(proto=%.4x, data=0x%.2x) to Configure-Rej packet!", proto,
                           dlen > 0 ? d[0] : 0);
            }
            break;
        }
        case kLcpQuality: {
            // This length test only covers the reads for the log; the option is rejected whatever
            // it holds.
            if (o.length >= 4) {
                KOLOG_M(NETPPP_DBGLEVEL, 0,
                           "LCP Configure-Request Quality-Protocol(proto=%.4x, data=0x%.2x 0x%.2x) received!",
                           be16(o.data), o.length > 4 ? o.data[2] : 0, o.length > 5 ? o.data[3] : 0);
                KOLOG_M(NETPPP_DBGLEVEL, 0, "add Quality-Protocol(proto=%.4x, data=0x%.2x) to Configure-Rej packet!",
                           be16(o.data), o.length > 4 ? o.data[2] : 0);
            }
            reject = true;
            break;
        }
        case kLcpMagic:
            if (o.length != 6) {
                reject = true;
                break;
            }
            KOLOG_M(NETPPP_DBGLEVEL, 0, "LCP Configure-Request Magic-Number(data=%.2x %.2x %.2x %.2x) received!",
                       o.data[0], o.data[1], o.data[2], o.data[3]);
            break;
        // These two options are plain flags without a value, so they consist of the two header
        // bytes and nothing else.
        case kLcpPfc:
        case kLcpAcfc:
            reject = o.length != 2;
            break;
        default:
            KOLOG(KO_ERR, "PPPoE LCP(LCP Configure-Request): unknown option(type=%.2x, length=%d)", o.type,
                  o.length);
            reject = true;
            break;
        }
        if (reject) {
            // The raw bytes are copied, type and length included, because a Reject has to return
            // the options exactly as they came.
            append(out->opts, &out->len, o.raw, o.length);
            anyRej = true;
        }
    }
    if (r == OptionReader::kOverrun) {
        KOLOG(KO_ERR, "LCP Configure-Request option transcend packet size(pkt_left=%d)!", rd.left());
        walked = false;
    } else if (r == OptionReader::kShort) {
        KOLOG(KO_ERR, "LCP Configure-Request option less than option header size(pkt_left=%d)!", rd.left());
        walked = false;
    }
    if (!walked) {
        // Options rejected before the bad one are discarded as well, so no half-read request is
        // answered.
        out->len = 0;
    } else if (anyRej) {
        out->code = kConfRej;
    } else if (anyNak) {
        out->code = kConfNak;
        memcpy(out->opts, nak, static_cast<size_t>(nakLen));
        out->len = nakLen;
    } else {
        out->code = kConfAck;
        // An Ack repeats the options of the request unchanged and in the same order. An empty
        // request gets an empty Ack.
        out->len = 0;
        append(out->opts, &out->len, opts, len > 0 ? len : 0);
        // The MRU and the authentication choice are passed on only with an Ack, since a Nak or
        // Reject makes the peer send a new request that may differ. Without an MRU option hasMru
        // is false and mru is ourMru.
        out->hasMru = hasMru;
        out->mru = mru;
        out->chapAgreed = chap;
        out->papAgreed = pap;
    }
}

// --- IPCP ---------------------------------------------------------------------------

void ipcpDecideReply(const uint8_t* opts, int len, IpcpReply* out)
{
    // The reply is an Ack or a Reject; no Nak is built, because the peer's address is taken as it
    // stands. As in LCP, options that cannot be walked leave the code 0.
    memset(out, 0, sizeof *out);
    char text[INET_ADDRSTRLEN];
    bool anyRej = false;
    in_addr his{};
    OptionReader rd(opts, len);
    CtlOption o;
    int r;
    while ((r = rd.next(&o)) == 1) {
        if (o.type == kIpcpAddress && o.length == 6) {
            memcpy(&his, o.data, 4);
            KOLOG_M(NETPPP_DBGLEVEL, 0, "IPCP Configure-Request IP-Address(addr=%s) received!", dotted(his, text));
            KOLOG_M(NETPPP_DBGLEVEL, 0, "add IPCP IP-Address(addr=%s) to Configure-Ack packet!", dotted(his, text));
            continue;
        }
        // Only the log depends on this test. The option is rejected in any case, also an
        // IP-Address whose length is not 6.
        if (o.type != kIpcpAddresses && o.type != kIpcpCompression && o.type != kIpcpAddress)
            KOLOG(KO_ERR, "PPPoE NCP(IPCP Configure-Request): unknown option type(%.2x)", o.type);
        append(out->opts, &out->len, o.raw, o.length);
        anyRej = true;
    }
    if (r == OptionReader::kOverrun || r == OptionReader::kShort) {
        if (r == OptionReader::kOverrun)
            KOLOG(KO_ERR, "IPCP Configure-Request option transcend packet size(pkt_size=%d)!", rd.left());
        else
            KOLOG(KO_ERR, "IPCP Configure-Request option less than option header size(pkt_size=%d)!", rd.left());
        out->len = 0;
        return;
    }
    if (anyRej) {
        out->code = kConfRej;
        return;
    }
    out->code = kConfAck;
    out->len = 0;
    append(out->opts, &out->len, opts, len > 0 ? len : 0);
    out->his = his;
}

IpcpWishes ipcpFirstWishes(bool manualDns, int withDns, in_addr dns1, in_addr dns2)
{
    IpcpWishes w{};
    w.wantAddr = true;
    w.wantDns1 = !manualDns || withDns > 0;
    w.wantDns2 = !manualDns || withDns > 1;
    if (manualDns) {
        w.dns1 = dns1;
        w.dns2 = dns2;
    }
    return w;
}

void ipcpApplyReject(IpcpWishes* w, const uint8_t* opts, int len)
{
    OptionReader rd(opts, len);
    CtlOption o;
    int r;
    while ((r = rd.next(&o)) == 1) {
        // A refused DNS option is left out of the next request. A rejected IP-Address passes
        // without a change here, so wantAddr keeps its value.
        if (o.type == kIpcpDns1 && o.length >= 6) {
            w->wantDns1 = false;
            KOLOG_M(NETPPP_DBGLEVEL, 0, "IPCP Configure-Rej Primary-DNS-Server received!");
        } else if (o.type == kIpcpDns2 && o.length >= 6) {
            w->wantDns2 = false;
            KOLOG_M(NETPPP_DBGLEVEL, 0, "IPCP Configure-Rej Secondary-DNS-Server received!");
        } else if (o.type != kIpcpAddresses && o.type != kIpcpCompression && o.type != kIpcpAddress &&
                   o.type != kIpcpDns1 && o.type != kIpcpDns2) {
            KOLOG(KO_ERR, "PPPoE NCP(IPCP Configure-Rej): unknown option type(%.2x)", o.type);
        }
    }
    // Options read before a bad length have already taken effect; the error is only logged.
    if (r == OptionReader::kOverrun)
        KOLOG(KO_ERR, "IPCP Configure-Rej option transcend packet size(pkt_size=%d)!", rd.left());
    else if (r == OptionReader::kShort)
        KOLOG(KO_ERR, "IPCP Configure-Rej option less than option header size(pkt_size=%d)!", rd.left());
}

void ipcpApplyNak(IpcpWishes* w, const uint8_t* opts, int len)
{
    char text[INET_ADDRSTRLEN];
    w->wantAddr = w->wantDns1 = w->wantDns2 = false;
    OptionReader rd(opts, len);
    CtlOption o;
    int r;
    while ((r = rd.next(&o)) == 1) {
        in_addr a{};
        // Two header bytes and four of address make 6. A shorter option is not read and sets no
        // wish.
        if (o.length >= 6)
            memcpy(&a, o.data, 4);
        if (o.type == kIpcpAddress && o.length >= 6) {
            w->wantAddr = true;
            w->addr = a;
            KOLOG_M(NETPPP_DBGLEVEL, 0, "IPCP Configure-Nak IP-Address(addr=%s) received!", dotted(a, text));
        } else if (o.type == kIpcpDns1 && o.length >= 6) {
            w->wantDns1 = true;
            w->dns1 = a;
            KOLOG_M(NETPPP_DBGLEVEL, 0, "IPCP Configure-Nak Primary-DNS-Server(addr=%s) received!", dotted(a, text));
        } else if (o.type == kIpcpDns2 && o.length >= 6) {
            w->wantDns2 = true;
            w->dns2 = a;
            KOLOG_M(NETPPP_DBGLEVEL, 0, "IPCP Configure-Nak Secondary-DNS-Server(addr=%s) received!",
                       dotted(a, text));
        } else if (o.type != kIpcpAddresses && o.type != kIpcpCompression && o.type != kIpcpAddress &&
                   o.type != kIpcpDns1 && o.type != kIpcpDns2) {
            KOLOG(KO_ERR, "PPPoE NCP(IPCP Configure-Nak): unknown option type(%.2x)", o.type);
        }
    }
    if (r == OptionReader::kOverrun)
        KOLOG(KO_ERR, "IPCP Configure-Nak option transcend packet size(pkt_size=%d)!", rd.left());
    else if (r == OptionReader::kShort)
        KOLOG(KO_ERR, "IPCP Configure-Nak option less than option header size(pkt_size=%d)!", rd.left());
}

// Writes the wanted options in a fixed order, six bytes each, and returns their total: 12 for the
// address and one DNS server, 18 for all three, 0 for none. The addresses are already in network
// order and are copied as they are.
int ipcpBuildRequest(const IpcpWishes& w, uint8_t* out, int cap)
{
    int len = 0;
    const struct {
        bool want;
        uint8_t type;
        in_addr a;
    } opts[] = {{w.wantAddr, kIpcpAddress, w.addr}, {w.wantDns1, kIpcpDns1, w.dns1}, {w.wantDns2, kIpcpDns2, w.dns2}};
    for (const auto& o : opts) {
        // An option that does not fit is left out whole, so the result holds no partial option.
        if (!o.want || len > cap - 6)
            continue;
        out[len] = o.type;
        out[len + 1] = 6;
        memcpy(out + len + 2, &o.a, 4);
        len += 6;
    }
    return len;
}

// Each output is written only when the Ack holds its option, so the caller has to set all three
// beforehand. If an option comes twice, the last one counts.
void ipcpReadAck(const uint8_t* opts, int len, in_addr* our, in_addr* dns1, in_addr* dns2)
{
    char text[INET_ADDRSTRLEN];
    OptionReader rd(opts, len);
    CtlOption o;
    int r;
    while ((r = rd.next(&o)) == 1) {
        if (o.type == kIpcpAddresses || o.type == kIpcpCompression)
            continue;
        if (o.type != kIpcpAddress && o.type != kIpcpDns1 && o.type != kIpcpDns2) {
            KOLOG(KO_ERR, "PPPoE NCP(IPCP Configure-Ack): unknown option type(%.2x)", o.type);
            continue;
        }
        // Shorter options do not hold a full address; skipping them keeps the copy below inside
        // the option.
        if (o.length < 6)
            continue;
        in_addr a;
        memcpy(&a, o.data, 4);
        if (o.type == kIpcpAddress) {
            *our = a;
            KOLOG_M(NETPPP_DBGLEVEL, 0, "IPCP Configure-Ack IP-Address(addr=%s) received!", dotted(a, text));
        } else if (o.type == kIpcpDns1) {
            *dns1 = a;
            KOLOG_M(NETPPP_DBGLEVEL, 0, "IPCP Configure-Ack Primary-DNS-Server(addr=%s) received!", dotted(a, text));
        } else {
            *dns2 = a;
            KOLOG_M(NETPPP_DBGLEVEL, 0, "IPCP Configure-Ack Secondary-DNS-Server(addr=%s) received!",
                       dotted(a, text));
        }
    }
    if (r == OptionReader::kOverrun)
        KOLOG(KO_ERR, "IPCP Configure-Ack option transcend packet size(pkt_size=%d)!", rd.left());
    else if (r == OptionReader::kShort)
        KOLOG(KO_ERR, "IPCP Configure-Ack option less than option header size(pkt_size=%d)!", rd.left());
}

}  // namespace pppwire
