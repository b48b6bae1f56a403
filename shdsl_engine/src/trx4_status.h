// The status snapshot the reporter delivers once a second, the counters and
// alarms it accumulates, and the conversions from the chip's readings.
#ifndef TRX4_STATUS_H
#define TRX4_STATUS_H

#include "engine_state.h"
#include "shdsl_ui_interface.h"
#include "trx4_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the snapshot (reporter thread; sends chip commands): 0, or -1 when
 * the reporter was told to quit (f_bQuit) before the last pair was read. */
int eng_getStatus(stModemStatus* pstat);

/* Sets cur[id] of the pair's near or far alarms; a value other than 0 also
 * counts one report in his[id]. Under d_lock. */
void alarm_set(int iChannel, SHDSL_ALARM_ID id, int bNear, int value);
/* Copies the pair's near or far alarm record. Under d_lock. */
void alarm_get(int iChannel, stAlarmsStatus* pst, int bNear);

int get_retrain_cnt(int iChannel);
void inc_retrain_cnt(int iChannel, int iCount);

/* Local time of day (" hh:mm:ss", from the first space of the full text) into
 * chTime when given; seconds since the epoch. */
long getCurTime(char* chTime);
/* Time since the test started as "hh:mm:ss" into chTime when given; seconds. */
long getElapsedTime(char* chTime);

/* Diagnostics nothing calls: dump the link 0 readings of both units. */
int eng_getLineStatus(SHDSL_TYPE type, stModemStatus* pstat);
void dumpLine(ACK_PMD_PM_ParamGet* p);

/* ---- conversions ----------------------------------------------------------- */
/* Transmit power in 0.1 dBm from a power back-off in dB. */
int eng_txPower(uint32_t region, uint32_t dataRate, int32_t pbo);
/* Raw SNR in dB from the SNR margin and the negotiated constellation. */
int eng_rawSnr(uint32_t negotiatedConst, int32_t margin);
/* Line rate from the payload rate, kbit/s. */
uint32_t eng_lineRate(uint32_t payloadRate);

/* ---- what the snapshot and the reporter call (trx4_eoc, cellatm) ------------ */
int eocGetStatus(int i, int bStuc);                         /* EOC full status request */
int eocInventoryReq(int i, int bStuc);                      /* EOC inventory request */
int efm_mac_getcnt(int link, int mem, ACK_DbgCounterRead* p); /* EFM TC counters */
int atm_oam_getcnt(int link, ACK_ATM_TC_LinkPmParamGet* p);  /* ATM TC counters */
void atm_oam_applycnt(const ACK_ATM_TC_LinkPmParamGet* p);   /* into f_oamRst, d_lock held */
void atm_tx_check(void);                                     /* loopback time-outs, d_lock held */
int enable_atm_oam(int link, int enable);

#ifdef __cplusplus
}
#endif

#endif
