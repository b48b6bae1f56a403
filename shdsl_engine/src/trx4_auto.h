// The STU-R automatic mode search (eng_checkAuto, the reporter's once-a-second
// check, is declared with the other worker-thread calls in trx4_interface.h).
#ifndef TRX4_AUTO_H
#define TRX4_AUTO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Moves to the next configuration of the search: prints its line, sets wire
 * and mode of f_AutoCfg, the new state and the try's start, and queues the
 * retry for the send thread. */
int eng_auto_next(void);
/* The send thread's retry for the search's move gen: retrains on f_AutoCfg
 * unless the retrain lock is held (1) or the retry is stale (the search ended,
 * is done, moved on or met show time; dropped with a line, 0). */
int eng_auto_retry(uint32_t gen);
/* A RETRAIN starts or ends a search: retries queued before it are stale.
 * d_lock held. */
void eng_auto_restart(void);

#ifdef __cplusplus
}
#endif

#endif
