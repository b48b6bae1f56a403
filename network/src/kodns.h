// The agent's own DNS wire format: query building, name encoding and decoding,
// and the validated decoding of a response into the C library's hostent.
//
// Every read checks what remains of the message; a response is accepted only
// when it answers exactly the query that was sent (id, flags, one question equal
// to ours), and only records that belong to the question's name or its CNAME
// chain count. Nothing here touches a socket; the lookups that send and wait
// are members of CNetBase.
#pragma once

#include <netdb.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

constexpr int KODNS_MSG_MAX = 512;       // the classic UDP limit: query and receive buffer
constexpr int KODNS_NAME_MAX = 255;      // characters of a decoded name
constexpr int KODNS_TEXT_MAX = 253;      // characters of a name the builder accepts
constexpr int KODNS_LABEL_MAX = 63;
constexpr int KODNS_LIST_MAX = 15;       // aliases and addresses kept
constexpr int KODNS_PTR_HOPS_MAX = 32;   // compression pointers followed in one name

enum {
    KODNS_TYPE_A = 1,
    KODNS_TYPE_CNAME = 5,
    KODNS_TYPE_AAAA = 28,
    KODNS_TYPE_SRV = 33,
    KODNS_CLASS_IN = 1,
};

enum {
    KODNS_RCODE_NOERROR = 0,
    KODNS_RCODE_NXDOMAIN = 3,
};

// Encodes a dotted name: one length byte per label, lower case, a zero byte
// closes it; one trailing dot is allowed. Refuses an empty label (a leading
// dot, a double dot, a lone dot), a label over 63 characters, a name over 253
// characters and an output buffer that is too small. Returns the encoded length including
// the closing zero, or -1.
int hostname2dnsname(const char* pszName, char* out, int outSize);

// Decodes the name at offset off of the message msg[0, len) into out (at least
// KODNS_NAME_MAX + 1 bytes), following compression pointers iteratively: each
// pointer must lead below the start of the stretch that holds it, at most 32
// of them. Labels are at most 63 bytes and hold no "." or NUL; the dotted name
// is at most 255 characters. Returns the number of bytes the name occupies at
// off (a pointer counts 2 and ends it), or -1.
int dnsname2hostname(const unsigned char* msg, int len, int off, char* out);

// Writes the standard query (recursion desired, one question of class IN)
// into buf. Returns its length (16 + encoded name), or -1. *pStep, when given,
// receives the step code: 1 null buffer, 2 length <= 0, 3 empty name, 11
// buffer below 12 bytes, 21 label too long, 22 name too long, 23 no room,
// 24 empty label.
int kodns_fill_dnsquery(void* buf, int bufLen, const char* pszName, int id, int qtype,
                        int* pStep = nullptr);

// One decoded response.
struct kodns_answer {
    int rcode;          // response code of the header
    int ancount;        // answer records in the message
    char name[KODNS_NAME_MAX + 1];                         // the question's name
    int alias_count;                                       // CNAME chain, in order
    char aliases[KODNS_LIST_MAX][KODNS_NAME_MAX + 1];
    int target_count;                                      // SRV targets, answer order
    char targets[KODNS_LIST_MAX][KODNS_NAME_MAX + 1];
    int addr_count;                                        // of the asked family
    int addr_len;                                          // 4 (A) or 16 (AAAA)
    unsigned char addrs[KODNS_LIST_MAX][16];
};

// Decodes a response to the query (id, qtype, pszQName). qtype A asks AF_INET
// addresses, AAAA AF_INET6; SRV collects targets. pszQName may be null (the
// question is then not compared). A response code other than 0 keeps no
// alias, address or target. Returns the step code, 0 when the message is
// a well-formed response to this query:
//   1 null buffer, 2 length < 1, 11 below 12 bytes, 12 other id,
//   13 not a standard response, 14 not exactly one question,
//   31 question name, 32 question cut short, 33 question not ours,
//   41 owner name, 42 record header cut short, 43 record data past the end,
//   44 address of the wrong length, 45 SRV target, 46 canonical name.
int kodns_decode_response(const unsigned char* msg, int len, int id, int qtype,
                          const char* pszQName, kodns_answer* out);

// What a decoded response means for the lookup that waits for it.
enum kodns_verdict {
    KODNS_ANSWERED,   // ends the lookup: addresses or aliases, no data, or no such name
    KODNS_REFUSED,    // the server answered with an error: try the next server
    KODNS_IGNORED,    // records, none of them ours: keep waiting
};
kodns_verdict kodns_judge(const kodns_answer* ans);

// Fills pHost from a decoded answer, with pointers into this process's result
// storage (valid until the next fill): h_name, up to 15 aliases and addresses,
// null-terminated lists, h_addrtype = family, h_length 4 or 16 (0 for another
// family). For an SRV answer the targets are the aliases.
void kodns_fill_hostent(const kodns_answer* ans, int family, int qtype, hostent* pHost);

// Copies a name for a log line with every byte outside printable ASCII (and
// the backslash) written as \ddd, cut to fit outSize.
const char* kodns_escape(const char* name, char* out, size_t outSize);

// The query type for a family: A for AF_INET, AAAA for AF_INET6, 0 otherwise.
int kodns_qtype_of(int family);

// Sending and receiving, defined with CNetBase's DNS client (cnetbase_dns.cpp).
// The kodns_ log lines belong to the module level KODNS_DBGPROTO.
extern int KODNS_DBGPROTO;
// Builds the A or AAAA (SRV) query and sends it on sock, to pServer when the
// socket is not connected (pServer null).
int kodns_send_query(int family, int sock, const char* pszName, int id, const sockaddr* pServer);
int kodns_send_srv_query(int family, int sock, const char* pszName, int id, const sockaddr* pServer);
// Waits up to timeout microseconds on the connected socket for the answer to
// the query (id, pszQName, qtype: 0 for the family's type). 0 with pHost
// filled; -1 on time-out, exit flag, or an error answer of the server.
int kodns_recv_response(int family, int sock, int id, int timeout, hostent* pHost, const char* pszQName = nullptr,
                        int qtype = 0);
// Decodes one received message: 0 answered (pHost filled); -1 not an answer
// to this query or none of its records usable; -2 an error answer.
int kodns_parse_dnsres(int family, const char* buf, int len, int id, hostent* pHost, const char* pszQName = nullptr,
                       int qtype = 0);
