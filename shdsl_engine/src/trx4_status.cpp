// The status snapshot: once a second the reporter reads each configured
// pair's state, line values, counters and alarms from the chip, adds the
// counters to what the test has accumulated and hands the GUI one record.
//
// The chip's PM counters are cleared on read per (link, Unit_ID): every
// event counter it returns is what happened since the previous read with the
// same pair of values, so the per-second sums below are plain additions.
//
// Everything a RESET or the polling thread also touches (error records,
// alarms, far-end copies, the own status) is read-added-written under d_lock,
// never across a chip command, so a RESET between a read and its addition is
// kept and not undone.
#include "trx4_status.h"

#include "clock.h"
#include "engine_hooks.h"
#include "fpga.h"
#include "lib_dsl_chip_msg.h"
#include "trx4_interface.h"

#include <climits>
#include <cstring>
#include <ctime>

using namespace eng;

namespace {

// Null means no hook is installed. It is atomic so that it can be set while the reporter runs.
std::atomic<EngReporterHook> f_reporterHook{nullptr};

// Holds d_lock until the end of the enclosing scope. alarm_set, alarm_get and the retrain counter
// functions take the same lock themselves, so they must be called outside such a scope, or a
// non-recursive mutex would deadlock.
struct Locked {
    Locked() { pthread_mutex_lock(&d_lock); }
    ~Locked() { pthread_mutex_unlock(&d_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// The five event counters of one receiver as the chip numbers them, in the
// order the record and the log lines use (code violations, errored, severely
// errored, unavailable and LOSW seconds).
struct Events {
    // Events is filled by position, so this order is part of its contract: uas stands before
    // losws.
    int32_t crc, es, ses, uas, losws;
};

// Counter_7 comes before Counter_6 on purpose: the chip numbers LOSW seconds 6 and unavailable
// seconds 7, while Events wants unavailable seconds first. The STU-R set below swaps 15 and 14 for
// the same reason.
Events stuc_events(const ACK_PMD_PM_ParamGet& p) { return {p.Counter_3, p.Counter_4, p.Counter_5, p.Counter_7, p.Counter_6}; }
Events stur_events(const ACK_PMD_PM_ParamGet& p)
{
    return {p.Counter_11, p.Counter_12, p.Counter_13, p.Counter_15, p.Counter_14};
}

// Keeps the counters at least min (the others become 0).
Events at_least(Events e, int32_t min)
{
    // With min 1 this also drops negative values: {3, -1, 0, 2, 0} becomes {3, 0, 0, 2, 0}. The
    // argument is a copy, so the caller's counters stay as they were.
    for (int32_t* v : {&e.crc, &e.es, &e.ses, &e.uas, &e.losws})
        if (*v < min)
            *v = 0;
    return e;
}

bool any(const Events& e) { return e.crc || e.es || e.ses || e.uas || e.losws; }

// Adds the counters to an accumulated record. d_lock held.
void add(stErrorsStatus& rec, const Events& e)
{
    // The casts would turn a negative count into a huge addition; for counters straight from the
    // chip, at_least has removed those before this point.
    rec.crcErr += static_cast<uint32_t>(e.crc);
    rec.errSec += static_cast<uint32_t>(e.es);
    rec.sevErrSec += static_cast<uint32_t>(e.ses);
    rec.unavalilableSec += static_cast<uint32_t>(e.uas);
    rec.loswSec += static_cast<uint32_t>(e.losws);
}

// "CRC: %d ES: %d ..." for the non-zero counters.
void log_events(const Events& e)
{
    if (e.crc)
        my_printf("CRC: %d ", e.crc);
    if (e.es)
        my_printf("ES: %d ", e.es);
    if (e.ses)
        my_printf("SES: %d ", e.ses);
    if (e.uas)
        my_printf("UAS: %d ", e.uas);
    if (e.losws)
        my_printf("LOSWS: %d ", e.losws);
    // The line break is printed even when no counter is set, because it ends the heading the
    // caller has begun.
    my_printf("\n");
}

void hook(EngReporterPoint point, int link)
{
    // The pointer is loaded once, so a hook removed at the same moment cannot become null between
    // the test and the call. The hook runs on the calling thread.
    if (EngReporterHook h = f_reporterHook.load())
        h(point, link);
}

// Records a margin in the extremes of one end. d_lock held.
void note_extremes(int32_t* maxSnr, int32_t* minSnr, int* recorded, int32_t snr)
{
    // The two tests are independent, without an else, because the first margin recorded can be
    // both the highest and the lowest so far.
    if (snr > *maxSnr)
        *maxSnr = snr;
    if (snr < *minSnr)
        *minSnr = snr;
    *recorded = 1;
}

// Copies the extremes of one end into the snapshot's end record. d_lock held.
void copy_extremes(stLineEndStatus& end, int32_t maxSnr, int32_t minSnr, int recorded)
{
    end.maxSnr = maxSnr;
    end.minSnr = minSnr;
    end.bValidMax = recorded;
}

// Copies an accumulated error record with its validity. d_lock held.
stErrorsStatus errors_of(const stErrorsStatus& rec, int valid)
{
    // The validity goes into a copy, so the accumulated record itself is not changed by taking a
    // snapshot.
    stErrorsStatus e = rec;
    e.bValid = valid ? 1 : 0;
    return e;
}

// Sends one counter read and returns eng_sendMessage's code, 0 for success. As the read clears the
// chip's counters for this link and unit, events that a caller drops are not reported again.
int pm_param_get(int link, uint32_t unit, ACK_PMD_PM_ParamGet* out)
{
    CMD_PMD_PM_ParamGet cmd = {static_cast<uint32_t>(link), unit};
    memset(out, 0, sizeof *out);
    return eng_sendMessage(CMD_PMD_PM_PARAMGET, reinterpret_cast<unsigned char*>(&cmd), sizeof cmd,
                           reinterpret_cast<unsigned char*>(out), sizeof *out, nullptr);
}

// Reads the alarm bits of one link; 0 and the words on success.
int link_state_get(int link, uint32_t unit, ACK_PMD_LinkStateGet* out)
{
    CMD_PMD_LinkStateGet cmd = {static_cast<uint32_t>(link), unit};
    memset(out, 0, sizeof *out);
    int code = eng_sendMessage(CMD_PMD_LINKSTATEGET, reinterpret_cast<unsigned char*>(&cmd), sizeof cmd,
                               reinterpret_cast<unsigned char*>(out), sizeof *out, nullptr);
    if (code != 0)
        my_printf("Error: CMD_PMD_LINKSTATEGET return %d\n", code);
    return code;
}

// Status word bits of one receiver.
constexpr uint32_t kAlarmSnr = 0x08;
constexpr uint32_t kAlarmLosw = 0x02;
constexpr uint32_t kAlarmAttn = 0x04;

void set_alarms(int i, int bNear, uint32_t bits)
{
    // A clear bit switches the current alarm off, so one status word sets all three: 0x0A turns
    // SNR and LOSW on and attenuation off. Each alarm_set takes d_lock by itself.
    alarm_set(i, ALARM_ID_SNR, bNear, (bits & kAlarmSnr) != 0);
    alarm_set(i, ALARM_ID_LOSW, bNear, (bits & kAlarmLosw) != 0);
    alarm_set(i, ALARM_ID_ATTN, bNear, (bits & kAlarmAttn) != 0);
}

stAlarmsStatus alarms_of(int i, int bNear, int valid)
{
    // The record starts out unset and alarm_get leaves it alone for a bad index, so i must be
    // below ENG_LINKS, as it is in eng_getStatus's loop.
    stAlarmsStatus a;
    alarm_get(i, &a, bNear);
    a.bValid = valid ? 1 : 0;
    return a;
}

// What one pair's cycle knows.
struct Pair {
    // The snapshot, the accumulated errors and the alarm records are indexed by i; chip commands
    // and the EOC copies go by link. f_lr_map translates between them, so the two must not be
    // swapped.
    int i;                  // pair index
    int link;               // chip link
    ACK_PMD_StatusGet st;   // valid when statusOk
    bool statusOk;
    bool bRead;             // in data mode
    bool bReadFar;          // the link's EOC is ready
    bool bFarValid;         // both
    bool bReadC;            // both, in this cycle and the previous one
};

// STU-R tester: the near end is this receiver, the far end the STU-C over
// the EOC.
void stur_pair(const Pair& p, stModemStatus* pstat)
{
    // The steps are: read and add the near counters, ask the far end over the EOC, add the change
    // in the far end's copy, then fetch the alarms. Failed reads are logged and the pair still
    // gets its accumulated values.
    const int i = p.i;
    const int link = p.link;
    stLineEndStatus& nearEnd = pstat->line[i].near;
    ACK_PMD_PM_ParamGet pm;
    int code = pm_param_get(link, 2, &pm);
    if (code != 0) {
        my_printf("\n!!!! Error: getstat: read near para failed, chan=%d, code=%d\n", link, code);
    } else {
        // The tester's own counters are taken whenever they are read.
        const Events e = at_least(stur_events(pm), 1);
        // The hook runs between the chip read and the addition with d_lock free, the very gap in
        // which a RESET may come in.
        hook(ENG_REPORTER_READ, i);
        if (any(e)) {
            {
                Locked l;
                add(f_ErrorNear[i], e);
            }
            pstat->bNewErrors = 1;
            my_printf("\n*** STU-R Chan %d Near Err: ", link);
            log_events(e);
        }
        // Attenuation and margin count only in data mode, and a margin of 0 is taken as no
        // reading, so it cannot become the recorded minimum.
        if (p.bRead) {
            nearEnd.attn = pm.Counter_8;
            nearEnd.snr = pm.Counter_10;
            if (nearEnd.snr != 0) {
                nearEnd.bValid = 1;
                Locked l;
                note_extremes(&g_maxSnrNear[i], &g_minSnrNear[i], &g_maxValidNear[i], nearEnd.snr);
                // Nothing in this function clears the flag again, so the near totals stay valid in
                // the snapshot after the link drops.
                f_ErrorValidNear[i] = 1;
            }
            nearEnd.txPower = eng_txPower(p.st.Region, p.st.DataRate, pm.Counter_17);
            nearEnd.rawSnr = eng_rawSnr(p.st.NegotiatedConst, nearEnd.snr);
        }
    }
    {
        Locked l;
        // This stands outside the read's success branch, so a failed read still shows the extremes
        // and totals gathered earlier.
        copy_extremes(nearEnd, g_maxSnrNear[i], g_minSnrNear[i], g_maxValidNear[i]);
        pstat->errNear[i] = errors_of(f_ErrorNear[i], f_ErrorValidNear[i]);
    }

    // With f_bMpair set, only the link in f_bMpairMapping[0] is asked; otherwise every link whose
    // EOC is ready. The call is made without d_lock, as it is not to be held across a chip
    // command.
    if (f_bEOCReady[link].load() && (!f_bMpair.load() || link == f_bMpairMapping[0].load()))
        eocGetStatus(link, 0);

    stErrorsStatus copy;
    bool first;
    stErrorsStatus last;
    {
        // Status, counters, baseline and the first-reading flag are taken under one lock so they
        // belong together. The work after it uses the copies and can log without holding up the
        // polling thread.
        Locked l;
        pstat->line[i].far = f_stC[link];
        copy = f_ErrorC[link];
        last = f_ErrorC_last[link];
        first = !f_bFarTaken[link];
    }
    stLineEndStatus& farEnd = pstat->line[i].far;
    if (copy.bValid) {
        // The EOC carries the code violations in 16 bits and the seconds in 8,
        // both wrapping. The first reading after a retrain is the baseline.
        struct Field {
            uint32_t stErrorsStatus::*f;
            uint32_t range;
            const char* text;
        };
        // Each row names a counter, the modulus at which the EOC value wraps and its log text, so
        // one loop handles all five. A row's text must take three ints.
        static const Field kFields[] = {
            {&stErrorsStatus::crcErr, 65536, "\n*** CRC Error Far: %d, chann: %d, bRead=%d\n"},
            {&stErrorsStatus::errSec, 256, "\n*** Err seconds Far: %d, chann: %d, bRead=%d\n"},
            {&stErrorsStatus::sevErrSec, 256, "\n*** Sev err sec Far: %d, chann: %d, bRead=%d\n"},
            {&stErrorsStatus::unavalilableSec, 256, "\n*** UAS Far: %d, chann: %d, bRead=%d\n"},
            {&stErrorsStatus::loswSec, 256, "\n*** LOSWS Far: %d, chann: %d, bRead=%d\n"},
        };
        stErrorsStatus delta;
        memset(&delta, 0, sizeof delta);
        bool added = false;
        if (!first) {
            for (const Field& fd : kFields) {
                uint32_t d = copy.*fd.f - last.*fd.f;
                // A reading below the last one means the counter has wrapped. For CRC, last 65530
                // and now 4 gives 4 + 65536 - 65530 = 10; for seconds, last 250 and now 3 gives 9.
                // More than one wrap between readings cannot be seen.
                if (copy.*fd.f < last.*fd.f)
                    d = copy.*fd.f + fd.range - last.*fd.f;
                if (d > 0) {
                    my_printf(fd.text, static_cast<int>(d), link, p.bRead ? 1 : 0);
                    // Outside data mode, or with f_bShowError off, the change is logged but not
                    // added. The baseline still moves on below, so these events do not turn up in
                    // a later sum.
                    if (f_bShowError.load() && p.bRead) {
                        delta.*fd.f = d;
                        added = true;
                    }
                }
            }
        }
        {
            Locked l;
            if (added) {
                add(f_ErrorFar[i], {static_cast<int32_t>(delta.crcErr), static_cast<int32_t>(delta.errSec),
                                    static_cast<int32_t>(delta.sevErrSec), static_cast<int32_t>(delta.unavalilableSec),
                                    static_cast<int32_t>(delta.loswSec)});
            }
            // The baseline becomes the copy that was evaluated, not a fresh read of f_ErrorC, so
            // whatever arrived in the meantime is counted in the next cycle.
            f_ErrorC_last[link] = copy;
            f_bFarTaken[link] = 1;
        }
        if (added)
            pstat->bNewErrors = 1;
        // Until here txPower holds the far end's back-off, and it is replaced in place by the
        // power. That works once per cycle because the far record is copied anew from f_stC each
        // time.
        farEnd.txPower = eng_txPower(p.st.Region, p.st.DataRate, farEnd.txPower);
        farEnd.rawSnr = eng_rawSnr(p.st.NegotiatedConst, farEnd.snr);
    }
    {
        Locked l;
        // Unlike the near flag, this one follows the present cycle: the far totals are marked
        // invalid as soon as data mode or the EOC is gone, though the sums are kept.
        f_ErrorValidFar[i] = p.bFarValid ? 1 : 0;
        pstat->errFar[i] = errors_of(f_ErrorFar[i], f_ErrorValidFar[i]);
    }

    ACK_PMD_LinkStateGet ls;
    // The command is sent in any link state, but its bits are used only in data mode. Otherwise
    // the stored alarms keep their last values and are handed out with bValid 0.
    if (link_state_get(link, 2, &ls) == 0 && p.bRead)
        set_alarms(i, 1, ls.NS_Status);
    pstat->alarmNear[i] = alarms_of(i, 1, p.bRead);
    int farAlarmsValid;
    {
        Locked l;
        // The far alarms are not read from the chip here; the snapshot takes the stored ones and
        // this flag, which goes by link and not by pair.
        farAlarmsValid = f_AlarmValidFar[link];
    }
    pstat->alarmFar[i] = alarms_of(i, 0, farAlarmsValid);
}

// STU-C tester: the near end is this receiver, the far end the STU-R as the
// chip sees it.
void stuc_pair(const Pair& p, stModemStatus* pstat)
{
    const int i = p.i;
    const int link = p.link;
    stLineEndStatus& nearEnd = pstat->line[i].near;
    stLineEndStatus& farEnd = pstat->line[i].far;
    EOC_FULL_STAT own;
    memset(&own, 0, sizeof own);
    // Declared out here because the counts are used twice: for the near totals and again for the
    // tester's own status at the end. They stay 0 when nothing was read.
    Events kept = {0, 0, 0, 0, 0};
    bool nearRead = false;
    int32_t ownPbo = 0;

    ACK_PMD_PM_ParamGet pm;
    int code = pm_param_get(link, 1, &pm);
    if (code != 0) {
        my_printf("Get Near-end STU_C status failed, code %d\n", code);
    } else if (p.bReadC) {
        // The counters are read in every cycle, which empties them in the chip, but are used only
        // from the second good cycle in a row. Events from before data mode thus go out with the
        // dropped first reading.
        nearRead = true;
        ownPbo = pm.Counter_16;
        nearEnd.attn = pm.Counter_0;
        nearEnd.snr = pm.Counter_2;
        // A margin of exactly 0 is no reading.
        nearEnd.bValid = nearEnd.snr != 0 ? 1 : 0;
        kept = f_bShowError.load() ? at_least(stuc_events(pm), 1) : Events{0, 0, 0, 0, 0};
        hook(ENG_REPORTER_READ, i);
        {
            Locked l;
            if (nearEnd.bValid)
                note_extremes(&g_maxSnrNear[i], &g_minSnrNear[i], &g_maxValidNear[i], nearEnd.snr);
            // With f_bShowError off, kept is all zero and this adds nothing, while the record is
            // still marked valid below.
            add(f_ErrorNear[i], kept);
            f_ErrorValidNear[i] = 1;
        }
        if (any(kept))
            pstat->bNewErrors = 1;
        // The STU-C's own back-off is counter 16; 17 is the STU-R's.
        nearEnd.txPower = eng_txPower(p.st.Region, p.st.DataRate, pm.Counter_16);
        nearEnd.rawSnr = eng_rawSnr(p.st.NegotiatedConst, nearEnd.snr);
    }
    {
        Locked l;
        copy_extremes(nearEnd, g_maxSnrNear[i], g_minSnrNear[i], g_maxValidNear[i]);
        pstat->errNear[i] = errors_of(f_ErrorNear[i], f_ErrorValidNear[i]);
    }

    ACK_PMD_PM_ParamGet farPm;
    // Unit 2 is a separate counter set, so this read does not disturb the near-end one. It is also
    // sent in every cycle, whether or not the values are then used.
    code = pm_param_get(link, 2, &farPm);
    if (code != 0) {
        my_printf("Get far-end STU_R status failed, code %d\n", code);
    } else if (p.bReadFar) {
        // A ready EOC is enough to fill in the far values; bValid further down also asks for data
        // mode.
        farEnd.attn = farPm.Counter_8;
        farEnd.snr = farPm.Counter_10;
        if (farEnd.snr != 0) {
            const Events e = f_bShowError.load() ? at_least(stur_events(farPm), 1) : Events{0, 0, 0, 0, 0};
            int32_t lastCrc;
            {
                Locked l;
                note_extremes(&g_maxSnrFar[i], &g_minSnrFar[i], &g_maxValidFar[i], farEnd.snr);
                add(f_ErrorFar[i], e);
                f_ErrorValidFar[i] = 1;
                // The previous reading is wanted only for the log line. It has to be fetched
                // before farPm overwrites it at the end of this branch.
                lastCrc = f_sParamGet_last[link].Counter_11;
            }
            farEnd.bValid = p.bFarValid ? 1 : 0;
            if (any(e)) {
                pstat->bNewErrors = 1;
                my_printf("\n*** STU-C Chan %d Far Err: ", link);
                if (e.crc)
                    my_printf("CRC: %d (%d-%d)", e.crc, e.crc, lastCrc);
                // The CRC count has been printed above with its extra detail, so 0 is passed here
                // to keep it from appearing twice.
                log_events({0, e.es, e.ses, e.uas, e.losws});
            }
            farEnd.txPower = eng_txPower(p.st.Region, p.st.DataRate, farPm.Counter_17);
            farEnd.rawSnr = eng_rawSnr(p.st.NegotiatedConst, farEnd.snr);
        }
        // Taken only now, after the logging and conversions, and held to the end of the branch.
        // The reading is stored even when its margin was 0.
        Locked l;
        f_sParamGet_last[link] = farPm;
    }
    {
        Locked l;
        copy_extremes(farEnd, g_maxSnrFar[i], g_minSnrFar[i], g_maxValidFar[i]);
        pstat->errFar[i] = errors_of(f_ErrorFar[i], f_ErrorValidFar[i]);
    }

    ACK_PMD_LinkStateGet ls;
    uint32_t ownBits = 0;
    if (link_state_get(link, 1, &ls) == 0) {
        // Unit 1 answers in CS_Status and unit 2 in NS_Status. If this read fails, ownBits stays 0
        // and the own status below shows no alarms, while the stored alarm records keep their last
        // state.
        ownBits = ls.CS_Status;
        set_alarms(i, 1, ownBits);
    }
    pstat->alarmNear[i] = alarms_of(i, 1, p.bRead);

    own.snr = nearRead ? nearEnd.snr : 0;
    own.attn = nearRead ? nearEnd.attn : 0;
    {
        // Updated in one locked step, since other threads use this status too and would otherwise
        // see a new margin beside old counts.
        Locked l;
        EOC_FULL_STAT& st = f_stat_C[link];
        st.snr = own.snr;
        st.attn = own.attn;
        // Margin, attenuation and back-off are replaced in each cycle, but the counts are running
        // sums and grow only when this cycle had a usable margin.
        if (nearEnd.bValid) {
            st.crc += kept.crc;
            st.es += kept.es;
            st.ses += kept.ses;
            st.losws += kept.losws;
            st.uas += kept.uas;
        }
        st.pbo = ownPbo;
        // Loop numbers start at 1, so link 0 is loop 1.
        st.loop_id = link + 1;
        st.bAlarmSNR = (ownBits & kAlarmSnr) != 0;
        st.bAlarmAttn = (ownBits & kAlarmAttn) != 0;
        st.bAlarmLosw = (ownBits & kAlarmLosw) != 0;
        st.bValid = nearEnd.bValid;
    }

    if (link_state_get(link, 2, &ls) == 0)
        set_alarms(i, 0, ls.NS_Status);
    pstat->alarmFar[i] = alarms_of(i, 0, p.bReadFar);
}

SHDSL_MODE bonding_type()
{
    // The order decides: the non-standard ATM flag wins over everything, then a test that is not
    // old-style reports its plain mode. Only old-style tests depend on the wire count.
    if (f_bATM_NonSTD.load())
        return SHDSL_MODE_ATM_NOSTD;
    if (!f_bOldstyle.load())
        return static_cast<SHDSL_MODE>(g_curMode.load());
    return g_curWire.load() == SHDSL_4PAIR ? SHDSL_MODE_IMA_ECI : SHDSL_MODE_ATM_ECI;
}

void summary(stModemStatus* pstat)
{
    const bool eci4 = f_bOldstyle.load() && g_curWire.load() == SHDSL_4PAIR;
    // Tried again in each snapshot during showtime until the FPGA call returns non-zero; from then
    // on the stored flag keeps it from being repeated.
    if (eci4 && f_bShowTime.load() && !f_bForceOK.load())
        f_bForceOK.store(fpga_ima_force_ok(1));
    stModemSummary& s = pstat->summary;
    s.wire = static_cast<SHDSL_WIRE_MODE>(g_curWire.load());
    s.bondingType = bonding_type();
    s.testmode = static_cast<SHDSL_TEST_MODE>(g_curTestMode.load());
    s.modem_type = f_bStuR_Auto.load() ? SHDSL_TYPE_STU_R_AUTO : static_cast<SHDSL_TYPE>(g_curType.load());
    pstat->bShowTime = f_bShowTime.load();
    // Outside IMA showtime the FPGA is not read and the IMA part stays zero from eng_getStatus's
    // memset.
    if (g_curMode.load() == SHDSL_MODE_IMA && f_bShowTime.load()) {
        fpga_ima_read_grp_ne(&pstat->ima.grp_ne);
        fpga_ima_read_grp_fe(&pstat->ima.grp_fe);
        fpga_ima_read_link_ne(pstat->ima.link_ne);
        fpga_ima_read_link_fe(pstat->ima.link_fe);
        if (eci4) {
            // For old-style four-pair tests the near-end group and link states just read are
            // replaced by fixed ones; the far-end states are kept as read.
            pstat->ima.grp_ne = IMA_GRP_OPERATIONAL;
            for (IMA_LINK_STAT& l : pstat->ima.link_ne)
                l = {7, 7, 0};
        }
    }
}

} // namespace

void eng_set_reporter_hook(EngReporterHook h) { f_reporterHook.store(h); }
void eng_reporter_hook(EngReporterPoint point, int link) { hook(point, link); }

extern "C" int eng_txPower(uint32_t region, uint32_t dataRate, int32_t pbo)
{
    // The higher base needs both a non-zero region and a rate of at least 2048, and each back-off
    // step takes off 10. Region 1, rate 2048 and pbo 3 give 145 - 30 = 115; region 0 gives 105.
    return (region != 0 && dataRate >= 2048 ? 145 : 135) - 10 * pbo;
}

// A margin of 6 gives 35 when negotiatedConst is 1 and 29 for any other value.
extern "C" int eng_rawSnr(uint32_t negotiatedConst, int32_t margin) { return margin + (negotiatedConst == 1 ? 29 : 23); }

// A payload rate of 2048 gives 2056. Zero stays 0, so a pair that is down does not add 8 to the
// total line rate.
extern "C" uint32_t eng_lineRate(uint32_t payloadRate) { return payloadRate ? payloadRate + 8 : 0; }

extern "C" void alarm_set(int iChannel, SHDSL_ALARM_ID id, int bNear, int value)
{
    if (iChannel < 0 || iChannel >= ENG_LINKS || id < 0 || id >= ALARM_ID_MAX)
        return;
    Locked l;
    stAlarmsStatus& a = bNear ? f_alarmNear[iChannel] : f_alarmFar[iChannel];
    a.cur[id] = static_cast<uint32_t>(value);
    // The history counts calls with the alarm on, not changes: an alarm present in five snapshots
    // adds 5. Clearing an alarm leaves its history alone.
    if (value)
        ++a.his[id];
}

extern "C" void alarm_get(int iChannel, stAlarmsStatus* pst, int bNear)
{
    // On a bad index or a null pointer the caller's record is left untouched, not zeroed.
    if (iChannel < 0 || iChannel >= ENG_LINKS || !pst)
        return;
    Locked l;
    *pst = bNear ? f_alarmNear[iChannel] : f_alarmFar[iChannel];
}

extern "C" int get_retrain_cnt(int iChannel)
{
    if (iChannel < 0 || iChannel >= ENG_LINKS)
        return 0;
    Locked l;
    return g_retrainCnt[iChannel];
}

extern "C" void inc_retrain_cnt(int iChannel, int iCount)
{
    if (iChannel < 0 || iChannel >= ENG_LINKS)
        return;
    // The addition reads and writes the counter, so it needs the lock even for one line.
    Locked l;
    g_retrainCnt[iChannel] += iCount;
}

extern "C" long getCurTime(char* chTime)
{
    const struct timespec now = b500::clock().realtime();
    const time_t t = now.tv_sec;
    struct tm tmv;
    localtime_r(&t, &tmv);
    char full[32];
    strftime(full, sizeof full, "%Y-%m-%d %H:%M:%S", &tmv);
    if (chTime) {
        // The text starts at the blank, so the caller gets " 12:34:56" with a leading space and
        // needs room for 10 bytes. A null chTime skips the text; the return value is still the
        // time in seconds.
        const char* space = strchr(full, ' ');
        strcpy(chTime, space ? space : "");
    }
    return static_cast<long>(t);
}

extern "C" long getElapsedTime(char* chTime)
{
    long start;
    {
        Locked l;
        start = g_lStartTime;
    }
    long secs = static_cast<long>(b500::clock().realtime().tv_sec) - start;
    // The wall clock may be set back during a test; the elapsed time then shows 0 and not a
    // negative value.
    if (secs < 0)
        secs = 0;
    // The buffer must hold 16 bytes. 3725 s prints as 01:02:05, and the hours wrap at 100, so
    // 360000 s prints as 00:00:00 while the returned value is not wrapped.
    if (chTime)
        snprintf(chTime, 16, "%02d:%02d:%02d", static_cast<int>(secs / 3600 % 100), static_cast<int>(secs / 60 % 60),
                 static_cast<int>(secs % 60));
    return secs;
}

// Returns 0 even when chip commands fail, with those pairs marked invalid, and -1 when told to
// quit, with the record only partly filled. bReadlast carries state from one call to the next.
extern "C" int eng_getStatus(stModemStatus* pstat)
{
    memset(pstat, 0, sizeof *pstat);
    {
        Locked l;
        memcpy(pstat->summary.startTime, g_startTime, sizeof pstat->summary.startTime);
    }
    // Ends the text even if the copied bytes hold no terminator.
    pstat->summary.startTime[sizeof pstat->summary.startTime - 1] = 0;
    getElapsedTime(pstat->summary.elapsedTime);
    summary(pstat);

    // Any type other than STU-C takes the STU-R path.
    const bool stur = g_curType.load() != SHDSL_TYPE_STU_C;
    const int wire = g_curWire.load();
    // The wire mode is the index of the last pair, hence the <=: 0 reads one pair and 1 reads two.
    // The second test keeps the index inside the per-link arrays.
    for (int i = 0; i <= wire && i < ENG_LINKS; ++i) {
        // Told to quit, the reporter sends no more commands: the snapshot
        // would be made of refused reads.
        if (f_bQuit.load())
            return -1;
        Pair p;
        memset(&p, 0, sizeof p);
        p.i = i;
        p.link = f_lr_map[i];
        CMD_PMD_StatusGet cmd = {static_cast<uint32_t>(p.link)};
        pstat->summary.numOfRetrain[i] = static_cast<uint32_t>(get_retrain_cnt(i));
        int code = eng_sendMessage(CMD_PMD_STATUSGET, reinterpret_cast<unsigned char*>(&cmd), sizeof cmd,
                                   reinterpret_cast<unsigned char*>(&p.st), sizeof p.st, nullptr);
        if (code != 0) {
            my_printf("\n!!!! Error: PMD_STATUSGET failed, chann %d, code %d\n", p.link, code);
            // A failed command may have left part of an answer, so the record is emptied again;
            // the power and margin conversions then work on zeros.
            memset(&p.st, 0, sizeof p.st);
        } else {
            p.statusOk = true;
            stLineStatus& line = pstat->line[i];
            pstat->summary.lineStatus[i] = status_conv(static_cast<int>(p.st.LinkStatus));
            // Rates are filled in only in data mode, so a pair still training adds nothing to the
            // totals below.
            if (p.st.LinkStatus == UP_DATA_MODE) {
                line.payloadRate = p.st.DataRate;
                line.tcpam = static_cast<SHDSL_TCPAM>(p.st.NegotiatedConst);
            }
            line.lineRate = eng_lineRate(line.payloadRate);
            pstat->summary.totalLineRate += line.lineRate;
            pstat->summary.totalPayloadRate += line.payloadRate;
        }
        p.bRead = p.statusOk && p.st.LinkStatus == UP_DATA_MODE;
        p.bReadFar = f_bEOCReady[p.link].load() != 0;
        p.bFarValid = p.bRead && p.bReadFar;
        // With far-valid cycles no, yes, yes this is false, false, true: the first good cycle only
        // arms it. bReadlast must therefore be updated after the pair has been handled.
        p.bReadC = p.bFarValid && bReadlast[i];
        if (stur)
            stur_pair(p, pstat);
        else
            stuc_pair(p, pstat);
        bReadlast[i] = p.bFarValid ? 1 : 0;
    }
    return 0;
}

extern "C" void dumpLine(ACK_PMD_PM_ParamGet* p)
{
    // These labels and the fields table below are matched by index alone, so an entry added or
    // moved in one must be changed in the other. Counter_0 sits at index 4, behind the two status
    // words.
    static const char* const kLabels[22] = {
        "channel", "id", "STU-C Side", "STU-R side", "STU-C: Attenuation", "STU-C: LinkLoss counter",
        "STU-C: RX SNR Margin", "STU-C: Code violation counter", "STU-C: Error second counter",
        "STU-C: Severely Error second counter", "STU-C: LOSWS counter", "STU-C: Unavalible second counter",
        "STU-R: Attenuation", "STU-R: LinkLoss counter", "STU-R: RX SNR Margin", "STU-R: Code violation counter",
        "STU-R: Error second counter", "STU-R: Severely Error second counter", "STU-R: LOSWS counter",
        "STU-R: Unavalible second counter", "STU-C: power back-off value", "STU-R: power back-off value"};
    // The record's fields in order, with the names the dump prints; the two
    // status words sit apart in the record, so they are listed by hand.
    const struct {
        int32_t value;
        const char* name;
    } fields[22] = {
        {static_cast<int32_t>(p->LinkNo), "sParamGet.LinkNo"},
        {static_cast<int32_t>(p->Unit_ID), "sParamGet.Unit_ID"},
        {static_cast<int32_t>(p->Status_CS), "sParamGet.Status_CS"},
        {static_cast<int32_t>(p->Status_NS), "sParamGet.Status_NS"},
        {p->Counter_0, "sParamGet.Counter_0"},   {p->Counter_1, "sParamGet.Counter_1"},
        {p->Counter_2, "sParamGet.Counter_2"},   {p->Counter_3, "sParamGet.Counter_3"},
        {p->Counter_4, "sParamGet.Counter_4"},   {p->Counter_5, "sParamGet.Counter_5"},
        {p->Counter_6, "sParamGet.Counter_6"},   {p->Counter_7, "sParamGet.Counter_7"},
        {p->Counter_8, "sParamGet.Counter_8"},   {p->Counter_9, "sParamGet.Counter_9"},
        {p->Counter_10, "sParamGet.Counter_10"}, {p->Counter_11, "sParamGet.Counter_11"},
        {p->Counter_12, "sParamGet.Counter_12"}, {p->Counter_13, "sParamGet.Counter_13"},
        {p->Counter_14, "sParamGet.Counter_14"}, {p->Counter_15, "sParamGet.Counter_15"},
        {p->Counter_16, "sParamGet.Counter_16"}, {p->Counter_17, "sParamGet.Counter_17"},
    };
    for (int k = 0; k < 22; ++k)
        my_printf("==== %-8d: %s(%s)\n", fields[k].value, kLabels[k], fields[k].name);
}

// Logs both counter sets of link 0 and does nothing else: pstat is unused, and 0 is returned even
// if a read fails, in which case that section is left out.
extern "C" int eng_getLineStatus(SHDSL_TYPE type, stModemStatus* /*pstat*/)
{
    const uint32_t local = type == SHDSL_TYPE_STU_R ? 2 : 1;
    ACK_PMD_PM_ParamGet pm;
    if (pm_param_get(0, local, &pm) == 0) {
        my_printf("\n================ Local ================\n");
        dumpLine(&pm);
    }
    if (pm_param_get(0, local == 1 ? 2 : 1, &pm) == 0) {
        my_printf("\n================ Remote ================\n");
        dumpLine(&pm);
    }
    return 0;
}
