/*
 * Builds DNS queries and checks and decodes the replies, without touching a socket. A name is
 * encoded into the query; the reply decoder then verifies header and question against that query,
 * gathers the answer records, follows the CNAME chain and keeps only the data owned by a name in
 * it. The result can be judged, to decide whether a lookup ends, and copied into a hostent.
 * Decoding uses scratch space per thread, but the hostent points into storage shared by the whole
 * process, so callers in several threads must not fill it at the same time.
 */
#include "kodns.h"

#include "kolog.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Reads of the message: each checks what remains before it reads.
bool read16(const unsigned char* msg, int len, int off, int* out)
{
    // Subtracting from len can't overflow for an off that has passed the first test, as off + 2
    // could. On false, *out is left untouched.
    if (off < 0 || len - off < 2)
        return false;
    *out = (msg[off] << 8) | msg[off + 1];
    return true;
}

// ASCII only and independent of the locale, unlike tolower.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// One relevant answer record, kept until the CNAME chain is known.
struct Record {
    int type;
    char owner[KODNS_NAME_MAX + 1];
    char target[KODNS_NAME_MAX + 1];   // CNAME or SRV target
    unsigned char addr[16];
};

// A 512-byte message holds at most 46 records; a longer buffer keeps the first.
constexpr int kMaxRecords = 64;

struct Scratch {
    Record rec[kMaxRecords];
    int count;
};

// Compares without case, as DNS names require. It serves twice: to choose usable records and to
// stop a CNAME loop from growing the chain.
bool inChain(const kodns_answer* out, const char* owner)
{
    if (strcasecmp(owner, out->name) == 0)
        return true;
    for (int i = 0; i < out->alias_count; ++i)
        if (strcasecmp(owner, out->aliases[i]) == 0)
            return true;
    return false;
}

// Process-wide result storage of the hostent form.
char g_hostName[KODNS_NAME_MAX + 1];
char g_aliasNames[KODNS_LIST_MAX + 1][KODNS_NAME_MAX + 1];
// One slot more than the 15 entries kept, for the null pointer that ends the list.
char* g_aliasList[KODNS_LIST_MAX + 1];
unsigned char g_addrs[KODNS_LIST_MAX + 1][16];
char* g_addrList[KODNS_LIST_MAX + 1];

}  // namespace

// Walks the text label by label: "a.Bc" becomes 1 'a' 2 'b' 'c' 0 and returns 6. An empty string
// gives the single zero byte of the root name.
int hostname2dnsname(const char* pszName, char* out, int outSize)
{
    if (!pszName || !out || outSize < 1)
        return -1;
    int n = 0;       // bytes written
    int text = 0;    // characters of the dotted name
    const char* p = pszName;
    while (*p) {
        const char* end = p;
        while (*end && *end != '.')
            ++end;
        int label = static_cast<int>(end - p);
        // An empty label (leading dot, double dot, a lone dot) would make this
        // another name; only the one trailing dot of a full name may end it.
        if (label == 0 || label > KODNS_LABEL_MAX)
            return -1;
        text += (text ? 1 : 0) + label;
        if (text > KODNS_TEXT_MAX)
            return -1;
        // Counts the length byte, the label and the closing zero, so the write after the loop
        // always has room.
        if (n + 1 + label + 1 > outSize)
            return -1;
        out[n++] = static_cast<char>(label);
        for (int i = 0; i < label; ++i)
            out[n++] = lower(p[i]);
        // After a trailing dot p stands on the NUL and the loop ends, so "a.b." encodes like
        // "a.b".
        p = *end ? end + 1 : end;
    }
    out[n++] = 0;
    return n;
}

// Reads labels until a zero byte. With the bytes C0 0C at offset 33, the pointer leads to 12, the
// name is read there, and 2 is returned, since only the pointer lies at 33.
int dnsname2hostname(const unsigned char* msg, int len, int off, char* out)
{
    if (!out)
        return -1;
    out[0] = '\0';
    if (!msg || off < 0 || off >= len)
        return -1;
    int pos = off;
    int barrier = off;    // a pointer must lead below this
    int consumed = -1;    // bytes at off, known at the first pointer or the end
    int hops = 0;
    int n = 0;
    for (;;) {
        if (pos >= len)
            return -1;
        unsigned char b = msg[pos];
        if (b == 0) {
            out[n] = '\0';
            return consumed >= 0 ? consumed : pos + 1 - off;
        }
        if ((b & 0xC0) == 0xC0) {
            int ptr;
            if (!read16(msg, len, pos, &ptr))
                return -1;
            ptr &= 0x3FFF;
            // Each jump must land below the previous target, or below off for the first, so the
            // walk can't circle.
            if (ptr >= barrier || ++hops > KODNS_PTR_HOPS_MAX)
                return -1;
            // Set at the first pointer only; what is read after a jump lies elsewhere and must not
            // advance the caller.
            if (consumed < 0)
                consumed = pos + 2 - off;
            barrier = ptr;
            pos = ptr;
            continue;
        }
        if (b & 0xC0)
            return -1;   // the reserved label kinds
        int label = b;
        if (len - pos - 1 < label)
            return -1;
        if (n + (n ? 1 : 0) + label > KODNS_NAME_MAX)
            return -1;
        const unsigned char* s = msg + pos + 1;
        // A dot or NUL inside a label would make the text look like a different name, or end it
        // early.
        for (int i = 0; i < label; ++i)
            if (s[i] == '.' || s[i] == '\0')
                return -1;
        if (n)
            out[n++] = '.';
        memcpy(out + n, s, label);
        n += label;
        pos += 1 + label;
    }
}

int kodns_fill_dnsquery(void* buf, int bufLen, const char* pszName, int id, int qtype, int* pStep)
{
    int step = 0;
    // Room to spare: the longest accepted text, 253 characters, encodes to 255 bytes.
    unsigned char encoded[KODNS_NAME_MAX + 2];
    int n = -1;
    if (!buf)
        step = 1;
    else if (bufLen <= 0)
        step = 2;
    else if (!pszName || !*pszName)
        step = 3;
    else if (bufLen < 12)
        step = 11;
    else {
        n = hostname2dnsname(pszName, reinterpret_cast<char*>(encoded), sizeof encoded);
        if (n < 0) {
            // Tell an empty or long label from a long name for the log.
            const char* p = pszName;
            // The default, kept when the scan finds no bad label; "a..b" ends as 24 at its second,
            // empty label.
            step = 22;
            while (*p) {
                size_t label = strcspn(p, ".");
                if (label == 0) {
                    step = 24;
                    break;
                }
                if (label > static_cast<size_t>(KODNS_LABEL_MAX)) {
                    step = 21;
                    break;
                }
                p += label;
                if (*p)
                    ++p;
            }
        } else if (12 + n + 4 > bufLen)
            step = 23;
    }
    if (pStep)
        *pStep = step;
    if (step)
        return -1;

    unsigned char* q = static_cast<unsigned char*>(buf);
    memset(q, 0, 12);
    // Only the low 16 bits of id go out; the decoder masks its id the same way before comparing.
    q[0] = static_cast<unsigned char>((id >> 8) & 0xFF);
    q[1] = static_cast<unsigned char>(id & 0xFF);
    q[2] = 0x01;   // standard query, recursion desired
    q[5] = 1;      // one question
    memcpy(q + 12, encoded, n);
    q[12 + n] = static_cast<unsigned char>((qtype >> 8) & 0xFF);
    q[13 + n] = static_cast<unsigned char>(qtype & 0xFF);
    q[14 + n] = 0;
    q[15 + n] = KODNS_CLASS_IN;
    // Header 12, name n, type and class 4: "a.bc" with n = 6 gives 22 bytes.
    return 16 + n;
}

int kodns_decode_response(const unsigned char* msg, int len, int id, int qtype,
                          const char* pszQName, kodns_answer* out)
{
    if (!out)
        return 1;
    // Done before any check, so every failure leaves the alias, address and target counts at 0.
    memset(out, 0, sizeof *out);
    if (!msg)
        return 1;
    if (len < 1)
        return 2;
    if (len < 12)
        return 11;

    int rid = 0, flags = 0, qd = 0, an = 0;
    // These four reads can't fail, because len is at least 12 here.
    read16(msg, len, 0, &rid);
    read16(msg, len, 2, &flags);
    read16(msg, len, 4, &qd);
    read16(msg, len, 6, &an);
    if (rid != (id & 0xFFFF))
        return 12;
    // QR set, opcode 0 (standard query).
    if (!(flags & 0x8000) || (flags & 0x7800))
        return 13;
    if (qd != 1)
        return 14;
    out->rcode = flags & 0x000F;
    out->ancount = an;

    int pos = 12;
    int used = dnsname2hostname(msg, len, pos, out->name);
    if (used < 0)
        return 31;
    pos += used;
    int qt = 0, qc = 0;
    if (!read16(msg, len, pos, &qt) || !read16(msg, len, pos + 2, &qc))
        return 32;
    pos += 4;
    if (pszQName) {
        // Compare with the name as it went out: encoded, then decoded again.
        unsigned char enc[KODNS_NAME_MAX + 2];
        char asked[KODNS_NAME_MAX + 1];
        int n = hostname2dnsname(pszQName, reinterpret_cast<char*>(enc), sizeof enc);
        // The round trip drops a trailing dot from the asked name, so "host.org." matches the
        // question "host.org".
        if (n < 0 || dnsname2hostname(enc, n, 0, asked) < 0 || strcasecmp(asked, out->name) != 0)
            return 33;
    }
    if (qt != qtype || qc != KODNS_CLASS_IN)
        return 33;

    // About 34 KB (64 records of 532 bytes), kept off the stack and separate for each thread.
    static thread_local Scratch scratch;
    scratch.count = 0;
    char owner[KODNS_NAME_MAX + 1];
    for (int i = 0; i < an; ++i) {
        used = dnsname2hostname(msg, len, pos, owner);
        if (used < 0)
            return 41;
        pos += used;
        // The fixed part after the owner: type 2, class 2, time to live 4, data length 2.
        if (len - pos < 10)
            return 42;
        int type = 0, cls = 0, rdlen = 0;
        read16(msg, len, pos, &type);
        read16(msg, len, pos + 2, &cls);
        read16(msg, len, pos + 8, &rdlen);
        pos += 10;
        if (rdlen > len - pos)
            return 43;
        const int rdata = pos;
        // Moved past the data before any continue, so skipped records don't upset the position of
        // the next one.
        pos += rdlen;
        if (cls != KODNS_CLASS_IN)
            continue;
        Record tmp;
        // Once the table is full, records are still decoded into tmp, so a malformed one is
        // refused wherever it stands.
        Record* r = scratch.count < kMaxRecords ? &scratch.rec[scratch.count] : &tmp;
        switch (type) {
        case KODNS_TYPE_CNAME:
            used = dnsname2hostname(msg, len, rdata, r->target);
            // The name must end within its record's data; a pointer in it may lead elsewhere,
            // since used counts only the bytes here.
            if (used < 0 || used > rdlen)
                return 46;
            break;
        case KODNS_TYPE_A:
        case KODNS_TYPE_AAAA: {
            int want = type == KODNS_TYPE_A ? 4 : 16;
            if (rdlen != want)
                return 44;
            memcpy(r->addr, msg + rdata, want);
            break;
        }
        case KODNS_TYPE_SRV:
            // priority, weight and port, then the target
            if (rdlen < 7)
                return 45;
            // The target starts after the 6 fixed bytes, hence the limit of rdlen - 6.
            used = dnsname2hostname(msg, len, rdata + 6, r->target);
            if (used < 0 || used > rdlen - 6)
                return 45;
            break;
        default:
            continue;
        }
        if (r != &tmp) {
            r->type = type;
            memcpy(r->owner, owner, sizeof owner);
            ++scratch.count;
        }
    }

    // The CNAME chain from the question's name, in order.
    for (bool grew = true; grew && out->alias_count < KODNS_LIST_MAX;) {
        grew = false;
        const char* tail = out->alias_count ? out->aliases[out->alias_count - 1] : out->name;
        // Each pass searches all records for the alias of the chain's tail, so their order doesn't
        // matter: with b to c stored before a to b, the question a still yields b, then c.
        for (int i = 0; i < scratch.count; ++i) {
            const Record& r = scratch.rec[i];
            if (r.type != KODNS_TYPE_CNAME || strcasecmp(r.owner, tail) != 0 || inChain(out, r.target))
                continue;
            memcpy(out->aliases[out->alias_count++], r.target, sizeof r.target);
            grew = true;
            break;
        }
    }

    // A reply flagged with an error names nothing to use, whatever records it
    // carries.
    if (out->rcode != KODNS_RCODE_NOERROR) {
        // Addresses and targets have not been collected yet, so clearing the aliases is enough.
        out->alias_count = 0;
        return 0;
    }

    int wanted = qtype == KODNS_TYPE_A ? KODNS_TYPE_A : qtype == KODNS_TYPE_AAAA ? KODNS_TYPE_AAAA : 0;
    out->addr_len = wanted == KODNS_TYPE_A ? 4 : wanted == KODNS_TYPE_AAAA ? 16 : 0;
    // Runs after the chain is complete, because an address may stand before the CNAME that leads
    // to its owner.
    for (int i = 0; i < scratch.count; ++i) {
        const Record& r = scratch.rec[i];
        if (!inChain(out, r.owner))
            continue;
        if (wanted && r.type == wanted && out->addr_count < KODNS_LIST_MAX)
            memcpy(out->addrs[out->addr_count++], r.addr, out->addr_len);
        if (qtype == KODNS_TYPE_SRV && r.type == KODNS_TYPE_SRV && out->target_count < KODNS_LIST_MAX)
            memcpy(out->targets[out->target_count++], r.target, sizeof r.target);
    }
    return 0;
}

kodns_verdict kodns_judge(const kodns_answer* ans)
{
    if (ans->rcode == KODNS_RCODE_NXDOMAIN)
        return KODNS_ANSWERED;
    if (ans->rcode != KODNS_RCODE_NOERROR)
        return KODNS_REFUSED;
    // An empty answer or a bare alias also ends the lookup, with no address to show for it;
    // records that all failed the chain test give KODNS_IGNORED.
    if (ans->ancount == 0 || ans->alias_count || ans->addr_count || ans->target_count)
        return KODNS_ANSWERED;
    return KODNS_IGNORED;
}

// Copies everything, so ans may be discarded afterwards; the hostent itself owns nothing and must
// not be freed piecewise.
void kodns_fill_hostent(const kodns_answer* ans, int family, int qtype, hostent* pHost)
{
    if (!ans || !pHost)
        return;
    memcpy(g_hostName, ans->name, sizeof g_hostName);
    const bool srv = qtype == KODNS_TYPE_SRV;
    const int aliases = srv ? ans->target_count : ans->alias_count;
    for (int i = 0; i < aliases; ++i) {
        memcpy(g_aliasNames[i], srv ? ans->targets[i] : ans->aliases[i], sizeof g_aliasNames[i]);
        g_aliasList[i] = g_aliasNames[i];
    }
    g_aliasList[aliases] = nullptr;
    const int length = family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0;
    int addrs = 0;
    // Addresses are copied only when their size fits the family: AF_INET6 with 4-byte addresses
    // gives an empty list.
    if (length && length == ans->addr_len) {
        for (; addrs < ans->addr_count; ++addrs) {
            memcpy(g_addrs[addrs], ans->addrs[addrs], length);
            g_addrList[addrs] = reinterpret_cast<char*>(g_addrs[addrs]);
        }
    }
    g_addrList[addrs] = nullptr;
    pHost->h_name = g_hostName;
    pHost->h_aliases = g_aliasList;
    pHost->h_addrtype = family;
    pHost->h_length = length;
    pHost->h_addr_list = g_addrList;
}

const char* kodns_escape(const char* name, char* out, size_t outSize)
{
    return ko_log_escape(name, out, outSize);
}

int kodns_qtype_of(int family)
{
    return family == AF_INET ? KODNS_TYPE_A : family == AF_INET6 ? KODNS_TYPE_AAAA : 0;
}
