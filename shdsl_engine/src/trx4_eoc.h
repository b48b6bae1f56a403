// The embedded operations channel: the messages the engine composes (status
// and inventory requests, status responses 139 and 141) and the handling of
// the ones the chip delivers. eoc_ok, do_eoc_msg and dump_eoc_msg are
// declared with the event dispatch (trx4_interface.h), eocGetStatus and
// eocInventoryReq with the snapshot (trx4_status.h), eocRet139 and eocRet141
// with the send thread.
#ifndef TRX4_EOC_H
#define TRX4_EOC_H

#include "engine_state.h"
#include "trx4_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Unit addresses in SrcDst. */
#define STU_C_UNIT 1
#define STU_R_UNIT 2
#define SRU_1_UNIT 3
#define SRU_8_UNIT 10

/* Message ids. */
#define EOC_ID_INVENTORY_REQ 2
#define EOC_ID_STATUS_REQ 11
#define EOC_ID_FULL_STATUS_REQ 12
#define EOC_ID_INVENTORY_RSP 130
#define EOC_ID_STATUS_139 139
#define EOC_ID_STATUS_141 141

/* The wait for a transmit confirmation: checks, and the pause before each. */
#define EOC_CONFIRM_CHECKS 100
#define EOC_CONFIRM_STEP_MS 1

/* Octets each handled message needs; a shorter one is dropped. */
#define EOC_OCTETS_139 3
#define EOC_OCTETS_141 11
#define EOC_OCTETS_130 67

/* A margin octet that says "no valid reading". */
#define EOC_MARGIN_NOT_VALID 127

/* Sends one EOC message of len bytes (16, 32 or 48): 0 once the chip
 * confirmed it (or, while its resources are critical, at once without
 * sending), the command's code, or -1 without a confirmation in 100 ms. One
 * send at a time. */
int eng_send_eoc(unsigned char* buf, int len);
/* The confirmation count (d_lock). */
void eoc_clear(void);
int eoc_isOK(void);

/* Status responses from a status record on link i. */
int eocRet139_raw(int i, int bStuc, EOC_FULL_STAT* ps);
int eocRet141_raw(int i, int bStuc, EOC_FULL_STAT* ps);
/* The messages themselves: fill msg (zeroed first) and give the bytes to hand
 * to the chip. */
int eoc_build_request(EOC_TransmitMsg* msg, int link, int id, int bStuc);
int eoc_build139(EOC_TransmitMsg* msg, int link, const EOC_FULL_STAT* ps);
int eoc_build141(EOC_TransmitMsg* msg, int link, const EOC_FULL_STAT* ps);

/* The name of a unit address (16 bytes are enough). */
void get_eoc_addr(unsigned char addr, char* paddr);

#ifdef __cplusplus
}
#endif

#endif
