// An extracted ATM cell of any bytes: the classifier reads only the cell, and
// only fault-management loopback cells (0x18) of a known flow are answered
// (indication 1) or matched against the pending entries (otherwise).
#include "fuzz_oam.h"

#include "cellatm.h"

#include "clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzoam::setUp();
    static bool clockSet = false;
    if (!clockSet) {
        b500::setClock(std::make_shared<b500::ManualClock>());
        clockSet = true;
    }
    std::vector<unsigned char> cell(data, data + (size > 53 ? 53 : size));
    int type = -1, vpi = -1, vci = -1, pti = -1, oam = -1;
    const int rc = atm_cell_check(cell.data(), static_cast<int>(cell.size()), &type, &vpi, &vci, &pti, &oam);
    if (cell.size() < 53)
        return rc == -1 && type == ATMCELL_UNKNOWN ? 0 : (abort(), 0);
    if (type < ATMCELL_UNKNOWN || type > ATMCELL_F5SG || vpi > 255 || vci > 65535 || pti > 7)
        abort();

    // Every entry pending on the cell's own VP, so any match is seen.
    clear_global();
    pthread_mutex_lock(&eng::d_lock);
    for (SHDSL_ATM_OAM_VP& vp : eng::f_oamRst.vp)
        vp = {vpi, vci, VPSTAT_SENT, static_cast<ATMCELL_TYPE>(type)};
    pthread_mutex_unlock(&eng::d_lock);
    eng_onOamEvt(cell.data(), 53);
    const std::vector<fuzzoam::Queued> q = fuzzoam::drain();
    pthread_mutex_lock(&eng::d_lock);
    const SHDSL_ATM_OAM_RESULT r = eng::f_oamRst;
    pthread_mutex_unlock(&eng::d_lock);

    const bool loopback = type != ATMCELL_UNKNOWN && oam == ATM_OAM_LOOPBACK;
    const bool request = loopback && cell[6] == 1;
    if (r.f4_cnt + r.f5_cnt != (type != ATMCELL_UNKNOWN ? 1 : 0))
        abort();
    if (q.size() != (request ? 1u : 0u))
        abort();
    if (request) {
        int t2, p2, c2, o2;
        atm_cell_check(q[0].data.data(), 53, &t2, &p2, &c2, nullptr, &o2);
        if (q[0].type != SHDSL_AE_LOOPBACK || q[0].data.size() != ATM_CELL_BUF || t2 != type || p2 != vpi ||
            c2 != vci || o2 != ATM_OAM_LOOPBACK || q[0].data[6] != 0)
            abort();
    }
    for (const SHDSL_ATM_OAM_VP& vp : r.vp)
        if ((vp.stat == VPSTAT_OK) != (loopback && !request))
            abort();
    return 0;
}
