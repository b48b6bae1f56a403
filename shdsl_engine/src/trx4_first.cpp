// First versions of the engine functions that later work builds: each says
// that it was reached and does nothing else. A function moves out of this
// file when its real version is written.
//
// The command handlers among them already refuse to run before start-up has
// mapped the hardware, so no path reaches the registers without a window.
#include "trx4_interface.h"
#include "trx4_status.h"

#include "engine_hooks.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The engine's threads run until the process ends, so the record lives on the
// heap and is never destroyed: a call at exit must not find it freed. It keeps
// the latest calls only, as the reporter makes some every second.
constexpr size_t kMaxCalls = 1024;

std::mutex& callsLock()
{
    static auto* m = new std::mutex;
    return *m;
}

std::deque<std::string>& calls()
{
    static auto* c = new std::deque<std::string>;
    return *c;
}

void record(const std::string& call)
{
    std::lock_guard<std::mutex> g(callsLock());
    calls().push_back(call);
    if (calls().size() > kMaxCalls)
        calls().pop_front();
}

} // namespace

std::vector<std::string> eng_first_calls(bool clear)
{
    std::lock_guard<std::mutex> g(callsLock());
    std::vector<std::string> out(calls().begin(), calls().end());
    if (clear)
        calls().clear();
    return out;
}

extern "C" int eng_atm_tx(SHDSL_ATM_OAM_TX* ptx)
{
    if (eng_need_hardware(SHDSL_COMMAND_ATM_TX) != 0)
        return -1;
    my_printf("eng_atm_tx: received, cell type %d\n", ptx->type);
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


extern "C" int eoc_ok(void)
{
    record("eoc_ok()");
    my_printf("eoc_ok: EOC message sent, not counted in this build\n");
    return 0;
}

extern "C" int do_eoc_msg(struct EOC_ReceiveMsg* /*pmsg*/, int maxlen)
{
    record("do_eoc_msg(" + std::to_string(maxlen) + ")");
    my_printf("do_eoc_msg: EOC message of %d bytes not handled in this build\n", maxlen);
    return 0;
}

extern "C" int dump_eoc_msg(struct EOC_ReceiveMsg* /*pmsg*/)
{
    record("dump_eoc_msg()");
    my_printf("dump_eoc_msg: EOC header not decoded in this build\n");
    return 0;
}

extern "C" int eng_onOamEvt(unsigned char* /*cell*/, int length)
{
    record("eng_onOamEvt(" + std::to_string(length) + ")");
    my_printf("eng_onOamEvt: ATM cell of %d bytes not handled in this build\n", length);
    return 0;
}

extern "C" int eng_checkAuto(void)
{
    record("eng_checkAuto()");
    return 0;
}

// ---- what the status reporter calls -----------------------------------------
// The EOC and ATM OAM work replace these. The counter readers send no command
// and fail, so nothing is kept or applied.

extern "C" int eocGetStatus(int i, int bStuc)
{
    record("eocGetStatus(" + std::to_string(i) + ", " + std::to_string(bStuc) + ")");
    my_printf("eocGetStatus: status request on channel %d (STU-C %d) not sent in this build\n", i, bStuc);
    return 0;
}

extern "C" int eocInventoryReq(int i, int bStuc)
{
    record("eocInventoryReq(" + std::to_string(i) + ", " + std::to_string(bStuc) + ")");
    my_printf("eocInventoryReq: inventory request on channel %d (STU-C %d) not sent in this build\n", i, bStuc);
    return 0;
}

extern "C" int efm_mac_getcnt(int link, int mem, ACK_DbgCounterRead* /*p*/)
{
    record("efm_mac_getcnt(" + std::to_string(link) + ", " + std::to_string(mem) + ")");
    my_printf("efm_mac_getcnt: counters of link %d, memory %d not read in this build\n", link, mem);
    return -1;
}

extern "C" int atm_oam_getcnt(int link, ACK_ATM_TC_LinkPmParamGet* /*p*/)
{
    record("atm_oam_getcnt(" + std::to_string(link) + ")");
    my_printf("atm_oam_getcnt: counters of link %d not read in this build\n", link);
    return -1;
}

extern "C" void atm_oam_applycnt(const ACK_ATM_TC_LinkPmParamGet* /*p*/) {}

extern "C" void atm_tx_check(void) { record("atm_tx_check()"); }

extern "C" int enable_atm_oam(int link, int enable)
{
    record("enable_atm_oam(" + std::to_string(link) + ", " + std::to_string(enable) + ")");
    my_printf("enable_atm_oam: link %d, enable %d not sent in this build\n", link, enable);
    return 0;
}
