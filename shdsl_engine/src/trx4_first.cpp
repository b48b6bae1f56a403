// First versions of the engine functions that later work builds: each says
// that it was reached and does nothing else. A function moves out of this
// file when its real version is written.
//
// The command handlers among them already refuse to run before start-up has
// mapped the hardware, so no path reaches the registers without a window.
#include "trx4_interface.h"

extern "C" int eng_retrain(stModemConfig* pconf)
{
    if (eng_need_hardware(SHDSL_COMMAND_RETRAIN) != 0)
        return -1;
    my_printf("eng_retrain: received, type=%d wire=%d mode=%d\n", pconf->type, pconf->wire, pconf->mode);
    return 0;
}

extern "C" int eng_atm_tx(SHDSL_ATM_OAM_TX* ptx)
{
    if (eng_need_hardware(SHDSL_COMMAND_ATM_TX) != 0)
        return -1;
    my_printf("eng_atm_tx: received, cell type %d\n", ptx->type);
    return 0;
}

extern "C" int eng_ccm(EFM_OAM_CCM* pccm)
{
    my_printf("eng_ccm: received, tx=%d interval=%d\n", pccm->bCCM_Tx, pccm->iInverval);
    return 0;
}

extern "C" int ccm_init(void)
{
    my_printf("ccm_init: Ethernet OAM not started in this build\n");
    return 0;
}

extern "C" int atm_oam_insert(int iChannel, unsigned char* /*cell*/)
{
    my_printf("atm_oam_insert: loopback answer for channel %d not sent in this build\n", iChannel);
    return 0;
}

extern "C" int eocRet139(int i, int /*bStuc*/)
{
    my_printf("eocRet139: response on channel %d not sent in this build\n", i);
    return 0;
}

extern "C" int eocRet141(int i, int /*bStuc*/)
{
    my_printf("eocRet141: response on channel %d not sent in this build\n", i);
    return 0;
}

extern "C" int eng_retrain_raw(stModemConfig* pconf)
{
    my_printf("eng_retrain_raw: retrain to mode %d on %d pairs not run in this build\n", pconf->mode, pconf->wire + 1);
    return 0;
}
