// The engine behind the command thread: one handler per command.
#ifndef TRX4_INTERFACE_H
#define TRX4_INTERFACE_H

#include "shdsl_ui_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

int eng_init(UI_CALLBACK on_event, int bEFM, int bPT);
int eng_retrain(stModemConfig* pconf);
int eng_atm_tx(SHDSL_ATM_OAM_TX* ptx);
int eng_reset(void);
int eng_retry(void);
int eng_ccm(EFM_OAM_CCM* pccm);
int eng_close(void);

#ifdef __cplusplus
}
#endif

#endif
