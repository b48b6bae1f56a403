/* IEEE 802.1ag connectivity fault management frames: the Ethernet
 * encapsulation (with or without an 802.1Q tag), the CFM common header, the
 * linktrace bodies, matching of loopback and linktrace replies, the tag
 * setters and MAC address text.
 *
 * Functions that look at a received or finished frame take its length and
 * never read or write past it: a frame too short for what a matcher reads
 * does not match, a setter leaves a frame too short for its field unchanged.
 * Builders write into a buffer the caller sized (a full frame is at most 1518
 * bytes). */
#ifndef IEEE8021AG_H
#define IEEE8021AG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ETYPE_8021Q 0x8100
#define ETYPE_CFM 0x8902
#define ETHER_DOT1Q_LEN 4
#define DOT1AG_VERSION 0

/* opcodes */
#define CFM_CCM 1
#define CFM_LBR 2
#define CFM_LBM 3
#define CFM_LTR 4
#define CFM_LTM 5

/* first TLV offsets */
#define FIRST_TLV_CCM 70
#define FIRST_TLV_LBM 4
#define FIRST_TLV_LBR 4
#define FIRST_TLV_LTM 17
#define FIRST_TLV_LTR 6

/* TLV types */
#define TLV_END 0
#define TLV_SENDER_ID 1
#define TLV_PORT_STATUS 2
#define TLV_DATA 3
#define TLV_INTERFACE_STATUS 4
#define TLV_REPLY_INGRESS 5
#define TLV_REPLY_EGRESS 6
#define TLV_LTM_EGRESS_IDENTIFIER 7
#define TLV_LTR_EGRESS_IDENTIFIER 8
#define TLV_ORG_SPECIFIC 31

/* port status */
#define DOT1AG_PS_BLOCKED 1
#define DOT1AG_PS_UP 2

/* interface status */
#define DOT1AG_IS_UP 1
#define DOT1AG_IS_DOWN 2
#define DOT1AG_IS_TESTING 3
#define DOT1AG_IS_UNKNOWN 4
#define DOT1AG_IS_DORMANT 5
#define DOT1AG_IS_NOTPRESENT 6
#define DOT1AG_IS_LOWERLAYERDOWN 7

/* ingress actions */
#define DOT1AG_IngOK 1
#define DOT1AG_IngDown 2
#define DOT1AG_IngBlocked 3
#define DOT1AG_IngVID 4

/* relay actions */
#define ACTION_RLYHIT 1
#define ACTION_RLYFDB 2
#define ACTION_RLYMPDB 3

/* linktrace flags */
#define DOT1AG_LTFLAGS_USEFDBONLY 0x80
#define DOT1AG_LTFLAGS_FWDYES 0x40
#define DOT1AG_LTFLAGS_TERMINALMEP 0x20

#define ETHER_CFM_GROUP "01:80:C2:00:00:30"
#define DOT1AG_MAX_MD_LENGTH 43
#define MAX_MEPID 8191

/* Group address tests on a 6-byte address: CCM 01:80:C2:00:00:30-37,
 * linktrace 01:80:C2:00:00:38-3F. */
#define IS_CFM_GROUP_PREFIX(a) \
    ((a)[0] == 0x01 && (a)[1] == 0x80 && (a)[2] == 0xC2 && (a)[3] == 0x00 && (a)[4] == 0x00)
#define IS_CCM_MCAST(a) (IS_CFM_GROUP_PREFIX(a) && ((a)[5] & 0xF8) == 0x30)
#define IS_LTM_MCAST(a) (IS_CFM_GROUP_PREFIX(a) && ((a)[5] & 0xF8) == 0x38)

/* Wire layouts. Multi-byte fields are big-endian on the wire; the functions
 * below write them byte by byte, the records give the layout and sizes. */
#pragma pack(push, 1)
struct cfmencap { /* tagged form; untagged frames carry the ethertype at 12 */
    uint8_t dstmac[6];
    uint8_t srcmac[6];
    uint16_t tpid;
    uint16_t tci;
    uint16_t ethertype;
};

struct cfmhdr {
    uint8_t octet1; /* MD level in bits 5-7, version in bits 0-4 */
    uint8_t opcode;
    uint8_t flags;
    uint8_t tlv_offset;
};

struct cfm_ltm {
    uint32_t transID;
    uint8_t ttl;
    uint8_t orig_mac[6];
    uint8_t target_mac[6];
};

struct cfm_ltr {
    uint32_t transID;
    uint8_t ttl;
    uint8_t action;
};

struct cfm_maid {
    uint8_t format;
    uint8_t length;
    uint8_t var[46];
};

struct cfm_cc {
    uint32_t seqNumber;
    uint16_t mepid;
    struct cfm_maid maid;
    uint8_t y1731[16];
};
#pragma pack(pop)

/* Parses "01:80:C2:00:00:30", "01-80-c2-00-00-30" or "0180.c200.0030"
 * (groups of one digit and up allowed) into 6 bytes: 0, or -1 for any other
 * text (the output is cleared either way). */
int eth_addr_parse(uint8_t* addr, const char* text);
/* Prints the address as xx:xx:xx:xx:xx:xx on standard output, no line end. */
void eaprint(const uint8_t* addr);

/* Destination, source and type at the start of buf; *len becomes 14, or 18
 * when tag is 1 or more (0x8100, the tag, 0x8902). */
void cfm_addencap(int tag, const uint8_t* src, const uint8_t* dst, uint8_t* buf, int* len);
/* The 4-byte CFM header; a level above 7 is written as 0, with a line on
 * standard error. */
void cfm_addhdr(int mdLevel, uint8_t flags, uint8_t firstTLV, uint8_t opcode, uint8_t* buf);
/* The 17-byte LTM body and the 6-byte LTR body. */
void cfm_addltm(uint32_t transID, uint8_t ttl, const uint8_t* origMac, const uint8_t* targetMac, uint8_t* buf);
void cfm_addltr(uint32_t transID, uint8_t ttl, uint8_t action, uint8_t* buf);

/* Overwrite the transaction id or TTL of the LTM in a complete frame of len
 * bytes; a frame too short for the field is left unchanged. */
void cfm_ltm_settransid(uint32_t transID, uint8_t* frame, int len);
void cfm_ltm_setttl(uint8_t ttl, uint8_t* frame, int len);

/* 1 when the frame is a CFM LBR from src to dst; vlan, level and transaction
 * id are not compared. 0 otherwise, also for a frame too short to tell. */
int cfm_matchlbr(const uint8_t* frame, int len, const uint8_t* dst, const uint8_t* src, uint16_t vlan,
                 uint8_t mdLevel, uint32_t transID);
/* 1 when the frame is a CFM LTR to dst with this transaction id; sets *hit to
 * 1 when its relay action is ACTION_RLYHIT. vlan and level are not compared. */
int cfm_matchltr(const uint8_t* frame, int len, const uint8_t* dst, uint16_t vlan, uint8_t mdLevel,
                 uint32_t transID, int* hit);

/* 802.1Q tag fields: priority (bits 13-15), VLAN id (1-4094; the tag becomes
 * the id alone, anything else gives 1 and a line on standard error), CFI
 * (bit 12; 0 clears it, 1 sets it, other values count as 1 with a line). */
void tci_setpcp(uint8_t pcp, uint16_t* tci);
void tci_setvid(uint16_t vid, uint16_t* tci);
void tci_setcfi(uint8_t cfi, uint16_t* tci);

#ifdef __cplusplus
}

static_assert(sizeof(cfmencap) == 18, "cfmencap");
static_assert(sizeof(cfmhdr) == 4, "cfmhdr");
static_assert(sizeof(cfm_ltm) == 17, "cfm_ltm");
static_assert(sizeof(cfm_ltr) == 6, "cfm_ltr");
static_assert(sizeof(cfm_maid) == 48, "cfm_maid");
static_assert(sizeof(cfm_cc) == FIRST_TLV_CCM, "cfm_cc");
#endif

#endif /* IEEE8021AG_H */
