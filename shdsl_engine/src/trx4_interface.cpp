// First versions of the command handlers: they report that the command
// arrived. Start-up, retrain, ATM OAM and CCM replace them as they are built.
#include "trx4_interface.h"

int eng_init(UI_CALLBACK on_event, int bEFM, int bPT)
{
    my_printf("eng_init: received, efm=%d, pt=%d, callback %s\n", bEFM, bPT, on_event ? "set" : "none");
    return 0;
}

int eng_retrain(stModemConfig* pconf)
{
    my_printf("eng_retrain: received, type=%d wire=%d mode=%d\n", pconf->type, pconf->wire, pconf->mode);
    return 0;
}

int eng_atm_tx(SHDSL_ATM_OAM_TX* ptx)
{
    my_printf("eng_atm_tx: received, cell type %d\n", ptx->type);
    return 0;
}

int eng_reset(void)
{
    my_printf("eng_reset: received\n");
    return 0;
}

int eng_retry(void)
{
    my_printf("eng_retry: received\n");
    return 0;
}

int eng_ccm(EFM_OAM_CCM* pccm)
{
    my_printf("eng_ccm: received, tx=%d interval=%d\n", pccm->bCCM_Tx, pccm->iInverval);
    return 0;
}

int eng_close(void)
{
    my_printf("eng_close: received\n");
    return 0;
}
