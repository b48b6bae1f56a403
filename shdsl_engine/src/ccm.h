/* Ethernet OAM on the unit's Ethernet interface: the IEEE 802.1ag
 * continuity-check sender with its transmit thread, and the IEEE 802.3ah
 * information responder with its receive thread. Both share one raw packet
 * socket bound to ETH_DEV.
 *
 * The module keeps its own state and its own mutex_send, apart from the
 * engine's (namespace eng). */
#ifndef CCM_H
#define CCM_H

#include "shdsl_ui_interface.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ETH_DEV "usb0"

/* ---- 802.3ah OAMPDUs --------------------------------------------------- */
#define OAM_PDU_HEADER_SIZE 18
#define PDU_TYPE 0x8809  /* slow protocols */
#define PDU_SUBTYPE 3    /* OAM */
#define OAM_RECV_BUFF_SIZE 1518
#define OAM_INFO_TLV_SIZE 16 /* bytes of an information TLV on the wire */
#define OAM_MIN_FRAME 60

#define LOCAL_INFO_TLV_TYPE 1
#define REMOTE_INFO_TLV_TYPE 2
#define END_INFO_TLV_TYPE 0
#define ORG_INFO_TLV_TYPE 0xFE

#define OAM_INFO_TLV_PARACTION_FWD 0
#define OAM_INFO_TLV_PARACTION_LB 1
#define OAM_INFO_TLV_PARACTION_DISCARD 2
#define OAM_INFO_TLV_MULACTION_FWD 0
#define OAM_INFO_TLV_MULACTION_DISCARD 1

/* OAM_flags: bits of the 16-bit flags field */
#define OAM_FLAG_LINK_FAULT 0x0001
#define OAM_FLAG_DYING_GASP 0x0002
#define OAM_FLAG_CRITICAL_EVENT 0x0004
#define OAM_FLAG_LOCAL_EVALUATING 0x0008 /* LocalField */
#define OAM_FLAG_LOCAL_STABLE 0x0010
#define OAM_FLAG_REMOTE_EVALUATING 0x0020 /* RemoteField */
#define OAM_FLAG_REMOTE_STABLE 0x0040

typedef enum {
    eInformation = 0,
    eEvent = 1,
    eVarRequest = 2,
    eVarResponse = 3,
    eLBCtr = 4,
    eOrgSpecific = 254
} OAM_code;

/* An information TLV in memory: the wire's fields in the wire's order, the
 * 16-bit ones in host order (copyInfoTLVToBuff / copyBuffToInfoTLV convert). */
typedef struct {
    uint8_t type;
    uint8_t length;
    uint8_t version;
    uint16_t revision;
    uint8_t state;      /* bits 0-1 parser action, bit 2 multiplexer action */
    uint8_t config;     /* bit 0 active mode, 1 unidirectional, 2 remote loopback,
                           3 link events, 4 variable retrieval */
    uint16_t pdu_config;
    uint8_t oui[3];
    uint8_t vendor_info[4];
} OAM_infoTLV;

/* parseOamPdu results */
#define OAM_ANSWERED 0
#define OAM_ERR_SHORT (-1)       /* no frame, or 59 bytes or less */
#define OAM_ERR_NOT_OAM (-2)     /* not slow protocols subtype OAM */
#define OAM_ERR_OWN (-3)         /* one of our own frames */
#define OAM_ERR_GROUP_SRC (-4)   /* group source address */
#define OAM_ERR_NOT_INFO (-5)    /* not an Information OAMPDU */
#define OAM_ERR_CRITICAL (-6)    /* the peer reports a fault or critical event */
#define OAM_ERR_FIRST_TLV (-7)   /* the first TLV is no Local Information TLV of 16 bytes */
#define OAM_ERR_LIMITED (-8)     /* over the answer rate; dropped */

/* At most this many answers in any second (802.3ah's OAMPDU rate). */
#define OAM_MAX_ANSWERS_PER_SEC 10

/* ---- continuity checks -------------------------------------------------- */
#define CCM_FRAME_MAX 1518
#define CCM_MEPID 15
#define CCM_MD_NAME "MD2"
#define CCM_MA_NAME "MA1"

int ccm_init(void);
int eng_ccm(EFM_OAM_CCM* pccm);
/* Stores the parameters: 0 (stored or unchanged), -1 refused (a VLAN id
 * outside 0-4095, a priority outside 0-7, a negative interval) and kept. */
int ccm_para(EFM_OAM_CCM* pccm);
void ccm_get_para(EFM_OAM_CCM* pccm);
int ccm_run(int on);
int ccm_is_stopped(void);
void ccm_update_next(int intervalMs);
/* Ends both threads and closes the socket, so ccm_init can start over. */
void ccm_exit(void);

int get_local_mac(const char* ifname, unsigned char* mac);
int open_packet(const char* ifname);
int send_packet(int sock, const char* ifname, const unsigned char* frame, int len);
int ReadRawSocket(int sock, unsigned char* buf, int size);
/* Builds and sends one CCM: 0, or -1 when the send failed. */
int cfm_ccm_sender(const char* ifname, int tag, uint8_t mdLevel, const char* mdName, const char* maName,
                   uint16_t mepid, int intervalMs);
void* ccm_tx_thread(void* arg);
void* ccm_rx_thread(void* arg);

int parseOamPdu(const unsigned char* frame, int len);
int sendInfoPdu(OAM_infoTLV local, OAM_infoTLV remote);
int setOAMHeader(unsigned char* buf, const unsigned char* mac, uint16_t flags, uint8_t code);
void initInfoTLV(OAM_infoTLV* tlv, uint8_t type);
void copyInfoTLVToBuff(unsigned char* buf, OAM_infoTLV tlv);
void copyBuffToInfoTLV(OAM_infoTLV* tlv, const unsigned char* buf);
int isCriticalEvent(uint16_t flags);
int isLocalStatisfied(OAM_infoTLV local, OAM_infoTLV remote);
int comparMacAddr(const unsigned char* a, const unsigned char* b);

#ifdef __cplusplus
}

/* ---- seams for tools, tests and fuzz targets ----------------------------- */

/* The CCM frame of the given parameters, MAC and sequence number in buf (at
 * least CCM_FRAME_MAX bytes); returns its length. */
int ccm_build_frame(uint8_t* buf, const uint8_t* srcMac, int tag, uint8_t mdLevel, const char* mdName,
                    const char* maName, uint16_t mepid, int intervalMs, uint32_t seq);
/* The interval code of the CCM flags for an interval in ms. */
int ccm_interval_code(int intervalMs);

/* The one function every frame of the module goes out through: bytes sent or
 * -1. Null restores the default, send_packet on the module's socket. */
typedef int (*CcmOutput)(const unsigned char* frame, int len);
void ccm_set_output(CcmOutput out);

/* What ccm_init does once it knows its MAC address: counters cleared, the
 * address kept (shdsl_get_ccm_mac hands it out from then on), the local TLV
 * built and the remote one cleared. Tests and fuzz targets that have no
 * interface give an address of their own. */
void ccm_set_identity(const unsigned char* mac);

/* One poll of the transmit thread on the engine clock: sends the CCM that is
 * due, if any. 1 when one was sent (or its send failed), else 0. */
int ccm_tx_poll(void);

/* The receive thread is handed slow-protocol frames only (a socket filter
 * keeps the rest in the kernel); its counters count those. */
struct CcmCounters {
    uint32_t sent;     /* CCMs sent */
    uint32_t seen;     /* frames of 60 bytes or more handed to the parser */
    uint32_t shortFrames; /* shorter frames and failed reads */
    uint32_t answered; /* information PDUs sent */
    uint32_t limited;  /* PDUs dropped over the answer rate */
};
void ccm_get_counters(CcmCounters* c);
#endif

#endif /* CCM_H */
