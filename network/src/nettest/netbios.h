// NetBIOS node status (RFC 1002 NBSTAT) for the network discovery: the name
// codec, the request builder, the answer parser and what the names of an
// answer tell about the host.
//
// Every function that reads a received datagram takes its bytes and their
// length and never reads past them; a datagram that does not hold what it
// announces is not parsed.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

constexpr uint16_t NETBIOS_NS_PORT = 137;
constexpr uint16_t NETBIOS_TXID = 1000;     // every request's transaction id
constexpr int NETBIOS_REQUEST_SIZE = 50;
constexpr int NETBIOS_MAX_NODES = 100;
constexpr int NETBIOS_ERRMSG_SIZE = 128;    // bytes of parse_nbtstat's error text

// A request or an answer as it travels: the header words, then the data.
struct NMBpacket {
    uint16_t tranid;
    uint16_t flags;
    uint16_t qdcount;
    uint16_t ancount;
    uint16_t nscount;
    uint16_t arcount;
    char data[1024];
};
static_assert(sizeof(NMBpacket) == 1036);

#pragma pack(push, 1)
struct NODE_statistics {
    uint8_t uniqueid[6];       // the station's MAC address
    uint8_t jumpers;
    uint8_t test_result;
    uint16_t version_number;
    uint16_t period_of_statistics;
    uint16_t number_of_crcs;
    uint16_t number_alignment_errors;
    uint16_t number_of_collisions;
    uint16_t number_send_aborts;
    uint32_t number_good_sends;
    uint32_t number_good_receives;
    uint16_t number_retransmits;
    uint16_t number_no_resource_conditions;
    uint16_t number_free_command_blocks;
    uint16_t total_number_command_blocks;
    uint16_t max_total_number_command_blocks;
    uint16_t number_pending_sessions;
    uint16_t max_number_pending_sessions;
    uint16_t max_total_sessions_possible;
    uint16_t session_data_packet_size;
};
#pragma pack(pop)
static_assert(sizeof(NODE_statistics) == 46);

// One name entry of an answer.
struct nodeinfo {
    char name[16];             // 15 name bytes, trailing white space removed, NUL
    uint8_t type;              // suffix byte
    uint16_t flags;            // host order; bit 15: group name
    const char* svcname;       // service text of the entry, or null
};

// A parsed answer.
struct NMB_query_response {
    sockaddr_in remote;        // the sender (set by the caller)
    char domain[16];
    char computer[16];
    char ether[20];            // MAC of the statistics, empty without them
    char user[32];
    int sharing;
    int has_IIS;
    int has_Exchange;
    int has_Notes;
    int has_RAS;
    int is_dc;
    int has_unknown;           // entries without a service text
    NODE_statistics nodestats;
    nodeinfo nodes[NETBIOS_MAX_NODES];
    int nnodes;
    int nametrunc;             // 1 when the answer announced more than 100 names
};

// Writes count x 2 as length byte, two letters per input byte and a zero
// byte; returns 1 + 2 x count (the bytes before the zero). out holds
// 2 + 2 x count bytes.
int NETBIOS_raw_pack_name(const unsigned char* in, int count, unsigned char* out);
// "*" as itself and 15 zero bytes, any other name padded with spaces or cut
// to 15 and followed by type; encoded as above (out: 34 bytes).
int NETBIOS_pack_name(const char* name, int type, unsigned char* out);
// The 50-byte node status request for "*" into packet; *length = 50.
void fill_namerequest(NMBpacket* packet, int* length, uint16_t tranid);

// Decodes the encoded name at *pos (before end) into out (outSize bytes,
// NUL-terminated): the decoded length, or -1 odd length, -2 too long for
// out, -3 a letter outside 'A'..'P', -4 a label pointer, -5 the name runs
// past end. On success *pos is behind the name (and its root label).
int NETBIOS_unpack(const unsigned char** pos, const unsigned char* end, char* out, int outSize);
// The big-endian 16-bit value at *pos; advances by 2. The caller checks room.
uint16_t getshort(const unsigned char** pos);
// Removes trailing white space in place; returns text.
char* strip(char* text);
// Every non-printable byte becomes '.', then strip.
char* NETBIOS_fixname(char* text);
// The service text of an entry (by group flag and suffix type), or null.
const char* NETBIOS_name(const nodeinfo* entry);
// 16- and 32-bit fields from the wire's order to the host's.
void byteswap_nodestats(NODE_statistics* stats);

// Parses the answer of len bytes into resp (cleared first; remote is left
// zero). False with a reason in errmsg (NETBIOS_ERRMSG_SIZE bytes, may be
// null) when it cannot be parsed.
bool parse_nbtstat(const void* packet, int len, NMB_query_response* resp, char* errmsg);
// Computer, domain, user and the service flags from the entries.
void process_response(NMB_query_response* resp);

// Whether a datagram is an answer to our request to asked: it comes from
// asked's port 137, has the response bit and our transaction id. The source
// is the sender as recvfrom gave it.
bool netbios_answer_from(const void* packet, int len, const sockaddr_in* source, in_addr asked, uint16_t tranid);

// Copies src into dst (size bytes, NUL-terminated, cut to fit); the length copied.
int nstrcpy(char* dst, const char* src, size_t size);
// Prints "computername=%s, domain=%s \n" on standard output.
void display_nbtstat(const NMB_query_response* resp);
// Reverse lookup of ip into buf (size bytes, cut to fit): the length, 0 without a name.
int ip_to_name(in_addr ip, char* buf, int size);
