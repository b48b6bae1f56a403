// First versions of the engine functions that later work builds: each says
// that it was reached and does nothing else. A function moves out of this
// file when its real version is written.
//
#include "trx4_interface.h"
#include "trx4_status.h"

#include "engine_hooks.h"

#include <atomic>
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

extern "C" int eng_ccm(EFM_OAM_CCM* pccm)
{
    my_printf("eng_ccm: received, tx=%d interval=%d\n", pccm->bCCM_Tx, pccm->iInverval);
    return 0;
}

extern "C" int shdsl_get_ccm_mac(unsigned char* /*mac*/)
{
    // No Ethernet OAM yet, so no address read: callers show none.
    return 0;
}

extern "C" int ccm_init(void)
{
    my_printf("ccm_init: Ethernet OAM not started in this build\n");
    return 0;
}

extern "C" int ccm_run(int on)
{
    record("ccm_run(" + std::to_string(on) + ")");
    // Called at every link change: say only when it turns.
    static std::atomic<int> last{-1};
    if (last.exchange(on ? 1 : 0) != (on ? 1 : 0))
        my_printf("ccm_run: continuity checks %s (not sent in this build)\n", on ? "on" : "off");
    return 0;
}

