// ATM OAM loopback cells (fault-management loopback, F4 and F5 flows): the
// cell builder and classifier, the requests of ATM_TX with their result
// entries, the answers to far-end requests, and the chip commands for cell
// insertion and the ATM and EFM counters.
#ifndef CELLATM_H
#define CELLATM_H

#include "engine_state.h"
#include "trx4_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ATM_CELL_SIZE 53
#define ATM_CELL_BUF 64
/* OAM type and function of a fault-management loopback cell. */
#define ATM_OAM_LOOPBACK 0x18
/* A pending entry whose cell the chip took longer ago than this is timed out. */
#define ATM_OAM_TIMEOUT_MS 2000
/* Bits per cell, for the rates. */
#define ATM_CELL_BITS 424

/* Builds a loopback cell in buf (zeroed first): 0, or -1 when buf is shorter
 * than a cell or type is not 1-4. */
int atm_cell_lp(unsigned char* buf, int size, int type, int vpi, int vci, int bReply);
/* Classifies a cell; null out-pointers are skipped. 0, or -1 (type unknown)
 * when fewer than 53 bytes are given. */
int atm_cell_check(const unsigned char* cell, int len, int* type, int* vpi, int* vci, int* pti, int* oam);
/* Marks the pending entries that match as answered. */
void atm_tx_received(int vpi, int vci, int type);

/* EFM counters: 1 when any of the TC (0, 1, 4, 5, 6, 8, 9) or MAC counters
 * (0, 1, 2, 7, 8, 9, 10, 19, 20, 21) differ; the dumps log each listed
 * counter that changed as "%-32s %d\n". */
int efm_tc_checkcnt(const ACK_DbgCounterRead* old, const ACK_DbgCounterRead* cur);
int efm_mac_checkcnt(const ACK_DbgCounterRead* old, const ACK_DbgCounterRead* cur);
int efm_tc_dumpcnt(const ACK_DbgCounterRead* old, const ACK_DbgCounterRead* cur);
int efm_mac_dumpcnt(const ACK_DbgCounterRead* old, const ACK_DbgCounterRead* cur);

/* The counter memory of the EFM TC counters. */
#define EFM_TC_COUNTER_MEM 10

#ifdef __cplusplus
}
#endif

#endif
