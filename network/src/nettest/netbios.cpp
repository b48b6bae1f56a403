/*
 * Builds a node status request and turns the answer into host facts. fill_namerequest encodes the
 * wildcard name, netbios_answer_from tells whether a datagram answers that request, and
 * parse_nbtstat walks the answer with a cursor checked against the end of the packet. Once the
 * entries and statistics are copied, parse_nbtstat calls process_response, which labels each entry
 * from the service table and derives computer, domain, user and flags. The codec and string
 * helpers hold no state; results live in the caller's structs.
 */
#include "netbios.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

namespace {

constexpr int kHeaderSize = 12;
// 15 name bytes, the suffix byte and 2 bytes of flags.
constexpr int kEntrySize = 18;
constexpr uint16_t kGroupFlag = 0x8000;

void setError(char* errmsg, const char* text)
{
    if (errmsg)
        snprintf(errmsg, NETBIOS_ERRMSG_SIZE, "%s", text);
}

void copyName(char* dst, size_t size, const char* src)
{
    snprintf(dst, size, "%s", src);
}

bool startsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// One row of the service table: the text of key (256 x group flag + suffix
// type); where a name decides, `when` is the name that gives `text` (the
// whole name, or its beginning when `prefix`) and `otherwise` the text for
// every other name.
struct ServiceRow {
    int key;
    const char* when;
    bool prefix;
    const char* text;
    const char* otherwise;
};

// NETBIOS_name stops at the first row with a matching key, so a key must appear only once. A
// unique 0x1B is key 0x01B, a group 0x1C is key 0x11C.
const ServiceRow kServices[] = {
    {0x000, "IS~", true, "IIS", "Workstation Service"},
    {0x001, nullptr, false, "Messenger Service<1>", nullptr},
    {0x003, nullptr, false, "Messenger Service<3>", nullptr},
    {0x006, nullptr, false, "RAS Server Service", nullptr},
    {0x01B, nullptr, false, "Domain Master Browser", nullptr},
    {0x01D, nullptr, false, "Master Browser", nullptr},
    {0x101, nullptr, false, "Master Browser", nullptr},
    {0x01F, nullptr, false, "NetDDE Service", nullptr},
    {0x020, nullptr, false, "File Server Service", nullptr},
    {0x021, nullptr, false, "RAS Client Service", nullptr},
    {0x022, nullptr, false, "MS Exchange Interchange", nullptr},
    {0x023, nullptr, false, "MS Exchange Store", nullptr},
    {0x024, nullptr, false, "MS Exchange Directory", nullptr},
    {0x030, nullptr, false, "Modem Sharing Server Service", nullptr},
    {0x031, nullptr, false, "Modem Sharing Client Service", nullptr},
    {0x042, "MLI", true, "Dr. Solomon AV Management", nullptr},
    {0x043, nullptr, false, "SMS Clients Remote Control", nullptr},
    {0x044, nullptr, false, "SMS Admin Remote Control Tool", nullptr},
    {0x045, nullptr, false, "SMS Clients Remote Chat", nullptr},
    {0x046, nullptr, false, "SMS Clients Remote Transfer", nullptr},
    {0x052, nullptr, false, "DEC Pathworks TCP svc", nullptr},
    {0x06A, nullptr, false, "MS Exchange IMC", nullptr},
    {0x087, nullptr, false, "MS Exchange MTA", nullptr},
    {0x0BE, nullptr, false, "Network Monitor Agent", nullptr},
    {0x0BF, nullptr, false, "Network Monitor Application", nullptr},
    {0x100, nullptr, false, "Domain Name", nullptr},
    {0x11C, "INet~Services", false, "IIS", "Domain Controller"},
    {0x11E, nullptr, false, "Browser Service Elections", nullptr},
    {0x142, "MLI_GROUP_BRAD", false, "Dr. Solomon AV Management", nullptr},
};

}  // namespace

int NETBIOS_raw_pack_name(const unsigned char* in, int count, unsigned char* out)
{
    // Each byte is split into two half-bytes counted from 'A': '*' is 0x2A and becomes "CK".
    // Sixteen input bytes give a length byte of 32 and 32 letters.
    unsigned char* o = out;
    *o++ = static_cast<unsigned char>(count * 2);
    for (int i = 0; i < count; ++i) {
        *o++ = static_cast<unsigned char>('A' + (in[i] >> 4));
        *o++ = static_cast<unsigned char>('A' + (in[i] & 0x0F));
    }
    *o = 0;
    return 1 + 2 * count;
}

int NETBIOS_pack_name(const char* name, int type, unsigned char* out)
{
    unsigned char raw[16];
    // The wildcard ignores type: its last byte stays zero.
    if (strcmp(name, "*") == 0) {
        memset(raw, 0, sizeof raw);
        raw[0] = '*';
    } else {
        // Only 15 bytes are blanked because the sixteenth is the suffix, set below. A name of 15
        // or more characters leaves no padding.
        memset(raw, ' ', 15);
        size_t n = strnlen(name, 15);
        memcpy(raw, name, n);
        raw[15] = static_cast<unsigned char>(type);
    }
    return NETBIOS_raw_pack_name(raw, 16, out);
}

void fill_namerequest(NMBpacket* packet, int* length, uint16_t tranid)
{
    memset(packet, 0, sizeof *packet);
    packet->tranid = htons(tranid);
    packet->qdcount = htons(1);
    unsigned char* d = reinterpret_cast<unsigned char*>(packet->data);
    // 33 bytes of name and its zero make n = 34, so the total is 12 + 34 + 4 = 50.
    int n = NETBIOS_pack_name("*", 0, d) + 1;   // and the root label
    const uint16_t qtype = htons(0x0021), qclass = htons(0x0001);
    memcpy(d + n, &qtype, 2);
    memcpy(d + n + 2, &qclass, 2);
    *length = kHeaderSize + n + 4;
}

int NETBIOS_unpack(const unsigned char** pos, const unsigned char* end, char* out, int outSize)
{
    // Works on a copy of the cursor, so *pos stays where it was on failure; out may then hold part
    // of a name.
    const unsigned char* p = *pos;
    if (p >= end)
        return -5;
    const int len = *p++;
    // Tested before the parity, or a pointer byte such as 0xC1 would be reported as an odd length.
    if ((len & 0xC0) == 0xC0)
        return -4;
    if (len & 1)
        return -1;
    // Equality is refused too, since the terminating NUL needs a byte of out.
    if (len / 2 >= outSize)
        return -2;
    if (end - p < len)
        return -5;
    for (int i = 0; i < len; i += 2) {
        const unsigned char hi = p[i], lo = p[i + 1];
        if (hi < 'A' || hi > 'P' || lo < 'A' || lo > 'P')
            return -3;
        // The reverse of the packing: 'C' and 'K' give 2 and 10, hence 0x2A.
        out[i / 2] = static_cast<char>(((hi - 'A') << 4) | (lo - 'A'));
    }
    out[len / 2] = '\0';
    p += len;
    // The length byte and an even number of letters: the root label follows.
    if (((1 + len) & 1) != 0) {
        if (p >= end)
            return -5;
        ++p;
    }
    *pos = p;
    return len / 2;
}

uint16_t getshort(const unsigned char** pos)
{
    const unsigned char* p = *pos;
    *pos = p + 2;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

char* strip(char* text)
{
    size_t n = strlen(text);
    // The cast matters: a name byte above 0x7F could be a negative char, for which isspace is
    // undefined. Text made only of white space ends up empty.
    while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1])))
        text[--n] = '\0';
    return text;
}

char* NETBIOS_fixname(char* text)
{
    for (char* c = text; *c; ++c)
        if (!isprint(static_cast<unsigned char>(*c)))
            *c = '.';
    return strip(text);
}

const char* NETBIOS_name(const nodeinfo* entry)
{
    // Only bit 15 of the flags takes part in the key. The texts returned are string literals, so
    // svcname stays valid and is not to be freed.
    const int key = ((entry->flags & kGroupFlag) ? 0x100 : 0) + entry->type;
    for (const ServiceRow& row : kServices) {
        if (row.key != key)
            continue;
        if (!row.when)
            return row.text;
        const bool match = row.prefix ? startsWith(entry->name, row.when) : strcmp(entry->name, row.when) == 0;
        return match ? row.text : row.otherwise;
    }
    return nullptr;
}

void byteswap_nodestats(NODE_statistics* s)
{
    // The record is packed: fields are swapped through their offsets.
    unsigned char* b = reinterpret_cast<unsigned char*>(s);
    // Starting at version_number leaves the MAC address and the two single bytes after it alone.
    // Every later field is taken as 2 bytes wide except the two named below, so another 32-bit
    // field would have to be added to that test. On a little-endian host a second call would undo
    // the first.
    for (size_t at = offsetof(NODE_statistics, version_number); at < sizeof *s; ) {
        const bool wide = at == offsetof(NODE_statistics, number_good_sends) ||
                          at == offsetof(NODE_statistics, number_good_receives);
        if (wide) {
            uint32_t v;
            memcpy(&v, b + at, 4);
            v = ntohl(v);
            memcpy(b + at, &v, 4);
            at += 4;
        } else {
            uint16_t v;
            memcpy(&v, b + at, 2);
            v = ntohs(v);
            memcpy(b + at, &v, 2);
            at += 2;
        }
    }
}

bool parse_nbtstat(const void* packet, int len, NMB_query_response* resp, char* errmsg)
{
    // All failure returns come before any entry is stored, so a refused answer leaves resp zeroed.
    memset(resp, 0, sizeof *resp);
    setError(errmsg, "");
    const unsigned char* const begin = static_cast<const unsigned char*>(packet);
    if (!packet || len < kHeaderSize) {
        setError(errmsg, "shorter than the header");
        return false;
    }
    const unsigned char* const end = begin + len;
    const unsigned char* p = begin + kHeaderSize;
    char name[256];
    if (NETBIOS_unpack(&p, end, name, sizeof name) < 0) {
        setError(errmsg, "bad answer name");
        return false;
    }
    // Type 2, class 2, time to live 4 and data length 2 bytes: the unchecked reads below use
    // exactly these 10.
    if (end - p < 10) {
        setError(errmsg, "answer record cut short");
        return false;
    }
    getshort(&p);   // type
    getshort(&p);   // class
    p += 4;         // time to live
    const int rdlength = getshort(&p);
    const int remaining = static_cast<int>(end - p);
    if (rdlength > remaining) {
        printf(" ERROR: rdlength = %d, remaining bytes = %d\n", rdlength, remaining);
        if (errmsg)
            snprintf(errmsg, NETBIOS_ERRMSG_SIZE, "rdlength = %d, remaining bytes = %d", rdlength, remaining);
        return false;
    }
    if (remaining < 1) {
        setError(errmsg, "no name count");
        return false;
    }
    // The count is one byte, so up to 255 names can be announced while nodes holds 100. The
    // announced number is kept because the statistics follow all the names, not just the stored
    // ones.
    const int announced = *p++;
    const unsigned char* const names = p;
    int count = announced;
    if (count > NETBIOS_MAX_NODES) {
        count = NETBIOS_MAX_NODES;
        resp->nametrunc = 1;
    }
    // Stops at the last complete entry: if 5 names are announced but 40 bytes remain, 2 are stored
    // and nnodes is 2.
    for (int i = 0; i < count && end - p >= kEntrySize; ++i, p += kEntrySize) {
        nodeinfo& e = resp->nodes[resp->nnodes++];
        // The sixteenth byte on the wire is the suffix, so the terminator takes its place in name
        // and the suffix goes to type.
        memcpy(e.name, p, 15);
        e.name[15] = '\0';
        strip(e.name);
        e.type = p[15];
        const unsigned char* f = p + 16;
        e.flags = getshort(&f);
    }
    // With 3 names, 54 + 46 = 100 bytes are needed behind the count. A shorter answer is still
    // accepted, with nodestats zero and ether empty.
    if (end - names >= static_cast<ptrdiff_t>(announced) * kEntrySize + static_cast<ptrdiff_t>(sizeof(NODE_statistics))) {
        memcpy(&resp->nodestats, names + announced * kEntrySize, sizeof resp->nodestats);
        byteswap_nodestats(&resp->nodestats);
        const uint8_t* m = resp->nodestats.uniqueid;
        snprintf(resp->ether, sizeof resp->ether, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                 m[5]);
    }
    process_response(resp);
    return true;
}

void process_response(NMB_query_response* resp)
{
    // Results are cleared first, so they depend on the entries alone. Entries are handled in the
    // order of the answer, and some tests compare with names set by earlier entries.
    resp->computer[0] = resp->domain[0] = resp->user[0] = '\0';
    resp->sharing = resp->has_IIS = resp->has_Exchange = resp->has_Notes = resp->has_RAS = resp->is_dc = 0;
    resp->has_unknown = 0;
    bool haveDomain = false, haveComputer = false;
    for (int i = 0; i < resp->nnodes && i < NETBIOS_MAX_NODES; ++i) {
        nodeinfo& e = resp->nodes[i];
        e.svcname = NETBIOS_name(&e);
        if (!e.svcname)
            ++resp->has_unknown;
        const bool group = (e.flags & kGroupFlag) != 0;
        if (group) {
            // The first group name of type 0x00 becomes the domain; later ones do not replace it.
            if (e.type == 0x00 && !haveDomain) {
                copyName(resp->domain, sizeof resp->domain, e.name);
                haveDomain = true;
            }
            // A 0x1C group marks a domain controller when its name equals the domain found so far;
            // the special IIS name is tested first.
            if (e.type == 0x1C) {
                if (strcmp(e.name, "INet~Services") == 0)
                    resp->has_IIS = 1;
                else if (strcmp(e.name, resp->domain) == 0)
                    resp->is_dc = 1;
            }
            continue;
        }
        // Names beginning with "IS~" belong to IIS, as in the service table, and are passed over
        // as computer name. The first suitable entry wins, whichever of these types it has.
        const bool names = (e.type == 0x00 && !startsWith(e.name, "IS~")) || e.type == 0x01 || e.type == 0x06 ||
                           e.type == 0x1F || e.type == 0x20 || e.type == 0x2B;
        if (names && !haveComputer) {
            copyName(resp->computer, sizeof resp->computer, e.name);
            haveComputer = true;
        }
        if (e.type == 0x20)
            resp->sharing = 1;
        if (e.type == 0x06)
            resp->has_RAS = 1;
        if (e.type == 0x6A)
            resp->has_Exchange = 1;
        // Type 0x2B has no row in the service table, so such an entry also adds to has_unknown.
        if (e.type == 0x2B)
            resp->has_Notes = 1;
        // The messenger type is registered for the machine as well as for the user, so a name
        // equal to the computer's is skipped. Unlike computer and domain, a later match replaces
        // an earlier one.
        if (e.type == 0x03 && strcmp(e.name, resp->computer) != 0)
            copyName(resp->user, sizeof resp->user, e.name);
    }
    // Done after the loop so that the comparisons above see the names as received, before any byte
    // turns into '.'.
    NETBIOS_fixname(resp->domain);
    NETBIOS_fixname(resp->computer);
}

bool netbios_answer_from(const void* packet, int len, const sockaddr_in* source, in_addr asked, uint16_t tranid)
{
    if (!packet || len < kHeaderSize || !source)
        return false;
    // Port and address are compared in network order, as sockaddr_in holds them, whereas tranid is
    // expected in host order.
    if (source->sin_family != AF_INET || source->sin_port != htons(NETBIOS_NS_PORT) ||
        source->sin_addr.s_addr != asked.s_addr)
        return false;
    const unsigned char* p = static_cast<const unsigned char*>(packet);
    const uint16_t id = static_cast<uint16_t>((p[0] << 8) | p[1]);
    // The identifier 1000 travels as the bytes 0x03 0xE8. The top bit of byte 2 is set in
    // responses, so a request is refused.
    return id == tranid && (p[2] & 0x80) != 0;
}

int nstrcpy(char* dst, const char* src, size_t size)
{
    if (!dst || size == 0)
        return 0;
    // One byte is kept for the NUL: "router" into 4 bytes gives "rou" and returns 3, the length
    // copied and not that of src. A null src gives an empty string.
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
    return static_cast<int>(n);
}

void display_nbtstat(const NMB_query_response* resp)
{
    printf("computername=%s, domain=%s \n", resp->computer, resp->domain);
}

int ip_to_name(in_addr ip, char* buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    buf[0] = '\0';
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr = ip;
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes the lookup fail when there is no name instead of returning the address as
    // digits. The call may block while the resolver waits.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return 0;
    return nstrcpy(buf, host, static_cast<size_t>(size));
}
