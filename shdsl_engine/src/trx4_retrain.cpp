// RETRAIN: the user's test configuration becomes a trained line. The mode is
// mapped to what the chip runs, the chip is switched to the right family, all
// links are taken down and reset, the ATM transport (single pair, m-pair or
// IMA) and each pair's span profile, clock and loop are configured, and
// training starts as STU-R (waiting for the far end) or STU-C (driving it).
//
// Every chip command waits for its acknowledgement; a failed one is logged
// and the sequence goes on, so the line simply does not train and the status
// shows it. The retrain lock keeps a user retrain and an automatic retry of
// the send thread from interleaving.
#include "trx4_interface.h"

#include "clock.h"
#include "fpga.h"
#include "lib_dsl_chip_msg.h"
#include "trx4_auto.h"

#include <cstdio>
#include <cstring>
#include <ctime>

using namespace eng;

namespace {

// Attempts of a retrain that finds the lock held, and the pause between them.
constexpr int kLockTries = 30;
constexpr int kLockStepMs = 100;
// Pause while the reporter finishes its collection.
constexpr int kBusyStepMs = 500;

// Line rates of the span profile, bit/s.
constexpr uint32_t kRateStep = 64000;
constexpr uint32_t kAdaptiveMin = 192000;
constexpr uint32_t kAdaptiveMax = 5696000;

// Values of the chip maker's records as this engine sends them.
constexpr uint32_t kRefClkIn2048 = 3;       // REF_CLK_IN_2048KHZ_
constexpr uint32_t kDataClk2048 = 0x13;     // DATA_CLK_2048KHZ_
constexpr uint32_t kDataOrNetworkClk = 4;   // DATA_OR_NETWORK_CLK
constexpr uint32_t kLineProbeOn = 2;        // LP_ENABLE
constexpr uint32_t kNewStyleCaplist = 0;
constexpr uint32_t kOldStyleCaplist = 1;
constexpr uint32_t kAutoCaplist = 2;
constexpr uint32_t kEgressLoop = 2;

template <typename T>
int send(int id, T& rec)
{
    return eng_sendMessage(id, reinterpret_cast<unsigned char*>(&rec), sizeof rec, nullptr, 0, nullptr);
}

// The configuration's enum fields as the numbers the command carried: a value
// outside the enum must be checked, not loaded as the enum.
struct Fields {
    int32_t type, wire, mode, rateMode, annex, testMode;
};

Fields fields_of(const stModemConfig* c)
{
    Fields f;
    memcpy(&f.type, &c->type, 4);
    memcpy(&f.wire, &c->wire, 4);
    memcpy(&f.mode, &c->mode, 4);
    memcpy(&f.rateMode, &c->rateMode, 4);
    memcpy(&f.annex, &c->annex, 4);
    memcpy(&f.testMode, &c->testMode, 4);
    return f;
}

// The last pair a configuration uses: wire is bounded by the check of RETRAIN,
// and bounded here again because the send thread's retry reads f_AutoCfg.
int last_pair(const stModemConfig* c)
{
    int32_t w = fields_of(c).wire;
    return w < 0 ? 0 : (w > ENG_LINKS - 1 ? ENG_LINKS - 1 : w);
}

// The test start as the status shows it: seconds since the epoch and " %H:%M:%S".
void record_start_time()
{
    const time_t t = b500::clock().realtime().tv_sec;
    struct tm tmv;
    localtime_r(&t, &tmv);
    char full[32];
    strftime(full, sizeof full, "%Y-%m-%d %H:%M:%S", &tmv);
    pthread_mutex_lock(&d_lock);
    g_lStartTime = static_cast<long>(t);
    const char* sp = strchr(full, ' ');
    snprintf(g_startTime, sizeof g_startTime, "%s", sp ? sp : "");
    if (f_bStuR_Auto.load())
        f_autoStart = b500::fromNs(b500::clock().monotonicNs());
    pthread_mutex_unlock(&d_lock);
}

// The CONFIG event gives the mode back in the user's terms.
void report_config(const stModemConfig* pconf)
{
    stModemConfig shown = *pconf;
    int32_t mode = fields_of(pconf).mode;
    if (f_bATM_NonSTD.load())
        mode = SHDSL_MODE_ATM_NOSTD;
    else if (f_bOldstyle.load())
        mode = last_pair(pconf) == 3 ? SHDSL_MODE_IMA_ECI : SHDSL_MODE_ATM_ECI;
    memcpy(&shown.mode, &mode, 4);
    report_event(SHDSL_EVENT_CONFIG, &shown, sizeof shown);
}

// Steps 2-3 of a retrain as one step under d_lock: the reporter sets
// f_bGetBusy only under d_lock after it saw g_retrain = 1, so once this sees
// it clear with g_retrain already 0, no collection can start.
void stop_reporting()
{
    for (;;) {
        pthread_mutex_lock(&d_lock);
        g_retrain.store(0);
        g_brcnt.store(0);
        const int busy = f_bGetBusy.load();
        pthread_mutex_unlock(&d_lock);
        if (!busy)
            return;
        my_printf("eng_retrain: wait get_busy OK...\n");
        b500::clock().sleepMs(kBusyStepMs);
    }
}

// Link events and retrain counts on, once the test's training starts.
void start_reporting()
{
    g_reportStatus.store(1);
    g_brcnt.store(1);
}

void print_span(const CMD_PMD_SpanProfileGroupConfig& s)
{
    static const char* const kNames[] = {
        "sPmdSpan.LinkNo",           "sPmdSpan.WireInterface",       "sPmdSpan.MinLineRate",
        "sPmdSpan.MaxLineRate",      "sPmdSpan.MinLineSubRate",      "sPmdSpan.MaxLineSubRate",
        "sPmdSpan.PSD",              "sPmdSpan.TransMode",           "sPmdSpan.RemoteEnabled",
        "sPmdSpan.PowerFeeding",     "sPmdSpan.CC_TargetMarginDown", "sPmdSpan.WC_TargetMarginDown",
        "sPmdSpan.CC_TargetMarginUp", "sPmdSpan.WC_TargetMarginUp",  "sPmdSpan.UsedTargetMargins",
        "sPmdSpan.RefClock",         "sPmdSpan.LineProbe",           "sPmdSpan.PAM_Constellation",
        "sPmdSpan.CapListStyle",     "sPmdSpan.PBO_Mode",            "sPmdSpan.EPL_Mode",
        "sPmdSpan.PBO_Value",        "sPmdSpan.PBO_Offset"};
    static_assert(sizeof kNames / sizeof kNames[0] * 4 == sizeof(CMD_PMD_SpanProfileGroupConfig), "one name a field");
    uint32_t w[sizeof kNames / sizeof kNames[0]];
    memcpy(w, &s, sizeof w);
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
        my_printf("==== %-8d(%08X): %s\n", static_cast<int>(w[i]), w[i], kNames[i]);
}

} // namespace

extern "C" int retrain_lock(void)
{
    pthread_mutex_lock(&d_lock);
    const int held = f_bRetrain;
    f_bRetrain = 1;
    pthread_mutex_unlock(&d_lock);
    return held ? 1 : 0;
}

extern "C" int retrain_unlock(void)
{
    pthread_mutex_lock(&d_lock);
    f_bRetrain = 0;
    pthread_mutex_unlock(&d_lock);
    return 0;
}

extern "C" int eng_retrain_check(const stModemConfig* pconf)
{
    const Fields f = fields_of(pconf);
    const struct {
        const char* name;
        int32_t value;
        int32_t max;
    } kChecks[] = {{"type", f.type, 2}, {"wire", f.wire, 3},         {"mode", f.mode, 5},
                   {"rateMode", f.rateMode, 1}, {"annex", f.annex, 1}, {"testMode", f.testMode, 1}};
    for (const auto& c : kChecks) {
        if (c.value < 0 || c.value > c.max) {
            my_printf("eng_retrain: invalid %s=%d, dropped\n", c.name, c.value);
            return -1;
        }
    }
    return 0;
}

extern "C" int eng_retrain(stModemConfig* pconf)
{
    if (eng_need_hardware(SHDSL_COMMAND_RETRAIN) != 0)
        return -1;
    if (eng_retrain_check(pconf) != 0)
        return -1;
    const Fields f = fields_of(pconf);
    f_bAutoDone.store(0);
    f_bForceOK.store(0);
    f_bScrambling.store(1);
    f_bLoopEn.store(0);
    if (f.type == SHDSL_TYPE_STU_R_AUTO) {
        // The automatic search starts from EFM on four pairs as STU-R.
        g_curType.store(SHDSL_TYPE_STU_R);
        f_bATM_NonSTD.store(0);
        f_bOldstyle.store(0);
        pthread_mutex_lock(&d_lock);
        f_AutoCfg = *pconf;
        f_AutoCfg.type = SHDSL_TYPE_STU_R;
        f_AutoCfg.wire = SHDSL_4PAIR;
        f_AutoCfg.mode = SHDSL_MODE_EFM;
        f_AutoCfg.rateMode = SHDSL_RATE_ADAPTIVE;
        f_AutoCfg.annex = SHDSL_ANNEX_B_G;
        f_AutoCfg.testMode = SHDSL_TEST_TERMINAL;
        f_autoStart = b500::fromNs(b500::clock().monotonicNs());
        f_bStuR_Auto.store(3);
        eng_auto_restart();
        pthread_mutex_unlock(&d_lock);
    } else {
        g_curType.store(f.type);
        int32_t applied = f.mode;
        int nonstd = 0, old = 0, loop = 0;
        switch (f.mode) {
        case SHDSL_MODE_ATM_NOSTD: applied = SHDSL_MODE_ATM; nonstd = 1; break;
        case SHDSL_MODE_ATM_ECI: applied = SHDSL_MODE_ATM; old = 1; break;
        case SHDSL_MODE_IMA_ECI:
            applied = SHDSL_MODE_IMA;
            old = 1;
            loop = f.type == SHDSL_TYPE_STU_C ? 0 : 1;
            break;
        default: break;
        }
        f_bATM_NonSTD.store(nonstd);
        f_bOldstyle.store(old);
        f_bLoopEn.store(loop);
        pthread_mutex_lock(&d_lock);
        f_AutoCfg = *pconf;
        memcpy(&f_AutoCfg.mode, &applied, 4);
        f_bStuR_Auto.store(0);
        eng_auto_restart();
        pthread_mutex_unlock(&d_lock);
    }
    stModemConfig cfg;
    pthread_mutex_lock(&d_lock);
    cfg = f_AutoCfg;
    pthread_mutex_unlock(&d_lock);
    return eng_do_retrain(&cfg);
}

extern "C" int eng_do_retrain(stModemConfig* pconf)
{
    int rc = 1;
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        rc = eng_retrain_raw(pconf);
        if (rc != 1)
            return rc;
        b500::clock().sleepMs(kLockStepMs);
    }
    my_printf("eng_do_retrain: timeout.\n");
    return rc;
}

extern "C" int eng_retrain_raw(stModemConfig* pconf)
{
    if (retrain_lock() != 0) {
        my_printf("eng_retrain_raw: already locked.\n");
        return 1;
    }
    return eng_retrain_locked(pconf);
}

extern "C" int eng_retrain_locked(stModemConfig* pconf)
{
    const Fields f = fields_of(pconf);
    const int wire = last_pair(pconf);
    my_printf("\n\n**** eng_retrain: begin, mode=%d, wire=%d, testmode=%d\n", f.mode, f.wire, f.testMode);
    stop_reporting();
    clear_global();

    const int sw = eng_switch(f.mode == SHDSL_MODE_EFM, f.testMode == SHDSL_TEST_PASSTHROUGH);
    if (sw != 0) {
        // The chip is not running the firmware this test needs: training it
        // would cost some forty commands of 15 s each with nobody answering.
        my_printf("eng_retrain_raw: switch failed, code %d\n", sw);
        retrain_unlock();
        return -1;
    }
    record_start_time();

    if (f.testMode == SHDSL_TEST_TERMINAL)
        fpga_ima_set_type(f.type == SHDSL_TYPE_STU_C ? 1 : 0);
    if (f_bFpgaType.load() == SHDSL_FPGA_ATM)
        fpga_ima_force_ok(0);

    g_reportStatus.store(0);
    report_config(pconf);

    g_curWire.store(wire);
    g_curMode.store(f.mode);
    g_curTestMode.store(f.testMode);
    g_retrain.store(1);

    eng_getversion(nullptr, 0);

    for (int n = 0; n < ENG_LINKS; ++n)
        enableLink(n, 0);
    resetPMD();
    waitToState(STOP_DOWN_READY, STOP_DOWN_READY, STOP_DOWN_READY, STOP_DOWN_READY);

    if (f.mode != SHDSL_MODE_EFM)
        enable_mpair(SHDSL_1PAIR, f.mode == SHDSL_MODE_IMA);
    int bMPair = 0;
    if (f.mode == SHDSL_MODE_ATM && wire > 0) {
        my_printf("ATM Mode: Enable m-pair\n");
        enable_mpair(static_cast<SHDSL_WIRE_MODE>(wire), 0);
        bMPair = 1;
        f_bMpair.store(1);
    } else {
        my_printf("ATM Mode: Disable m-pair\n");
    }

    // Link events are reported from the first training start on: a pair may
    // reach its handshake before the last pair's start is acknowledged (a
    // busy host, a slow chip), and its event must not be lost. The reset's
    // own link drops are all handled by now: the configuration's commands
    // were acknowledged through the polling thread after them.
    if (f.type == SHDSL_TYPE_STU_C) {
        setConfiguration_c(pconf, bMPair);
        NeedAutoEnable(1);
        start_reporting();
        startTraining(pconf, 1);
    } else {
        setConfiguration(pconf, bMPair);
        start_reporting();
        startTraining(pconf, 0);
    }
    retrain_unlock();
    my_printf("Retrain Done.\n");
    return 0;
}

extern "C" int setConfiguration(stModemConfig* pconf, int bMPair)
{
    const Fields f = fields_of(pconf);
    if (f.mode != SHDSL_MODE_EFM) {
        CMD_UTOPIA_L2_Modify u = {0, 0, 0, 0x03020100};
        int rc = send(CMD_UTOPIA_L2_MODIFY, u);
        if (rc == 0)
            my_printf("utopia modify ok\n");
        else
            my_printf("Error: utopia l2 modfi failed %d\n", rc);
    }
    const int last = bMPair ? 0 : last_pair(pconf);
    for (int i = 0; i <= last; ++i) {
        const int link = f_lr_map[i];
        if (f_bATM_NonSTD.load()) {
            enable_iop_mode(link, 1);
            f_bATM_NonSTD_RUN.store(1);
        } else if (f_bATM_NonSTD_RUN.load()) {
            enable_iop_mode(link, 0);
            f_bATM_NonSTD_RUN.store(0);
        }

        CMD_PMD_AlarmControl ac = {static_cast<uint32_t>(link), 255};
        int rc = send(CMD_PMD_ALARMCONTROL, ac);
        if (rc != 0)
            my_printf("Error! Set Alarm contro failed, code=%d\n", rc);

        CMD_PMD_SpanProfileGroupConfig s;
        memset(&s, 0, sizeof s);
        s.LinkNo = static_cast<uint32_t>(link);
        s.WireInterface = 0;
        if (f.rateMode == SHDSL_RATE_FIXED) {
            s.MinLineRate = s.MaxLineRate = pconf->bitRate / kRateStep * kRateStep;
        } else {
            s.MinLineRate = kAdaptiveMin;
            s.MaxLineRate = kAdaptiveMax;
        }
        s.TransMode = f.annex == SHDSL_ANNEX_B_G ? 1 : 0;
        s.CC_TargetMarginDown = 2;
        s.CC_TargetMarginUp = 2;
        s.UsedTargetMargins = 5;
        s.RefClock = kDataOrNetworkClk;
        my_printf("CLOCK MODE: set to DATA_OR_NETWORK_CLK\n");
        s.LineProbe = kLineProbeOn;
        if (f.type == SHDSL_TYPE_STU_C) {
            s.CapListStyle = kNewStyleCaplist;
            my_printf("STU_C Mode, use new style caplist.\n");
        } else if (f_bOldstyle.load()) {
            s.CapListStyle = kOldStyleCaplist;
            my_printf("ECI Mode, use old style caplist.\n");
        } else {
            s.CapListStyle = kAutoCaplist;
            my_printf("Non-ECI Mode, use AUTO style caplist.\n");
        }
        print_span(s);
        rc = send(CMD_PMD_SPANPROFILEGROUPCONFIG, s);
        if (rc == 0)
            my_printf("Span config OK.\n");
        else
            my_printf("Error: Set span profile return %d\n", rc);

        CMD_PMD_ReferenceClockConfig clk = {static_cast<uint32_t>(link), kRefClkIn2048, kDataClk2048, 0};
        rc = send(CMD_PMD_REFERENCECLOCKCONFIG, clk);
        if (rc != 0)
            my_printf("Error: Set ref clock return %d\n", rc);

        const bool loop = f_bLoopEn.load() != 0;
        CMD_TC_LayerLoopControl lc = {static_cast<uint32_t>(link), loop ? kEgressLoop : 0u};
        rc = send(CMD_TC_LAYERLOOPCONTROL, lc);
        if (rc != 0)
            my_printf("Error: Set loop return %d\n", rc);
        else if (loop)
            my_printf("channel %d set to loop mode\n", link);
        else
            my_printf("channel %d set to Non-loop mode\n", link);
    }
    return 0;
}

extern "C" int setConfiguration_c(stModemConfig* pconf, int bMPair)
{
    int want[ENG_LINKS] = {STOP_DOWN_READY, STOP_DOWN_READY, STOP_DOWN_READY, STOP_DOWN_READY};
    const int wire = last_pair(pconf);
    if (bMPair)
        for (int i = 0; i <= wire; ++i)
            want[f_lr_map[i]] = DOWN_NOT_READY;
    const int last = bMPair ? 0 : wire;
    int rc = 0;
    for (int i = 0; i <= last; ++i) {
        const int link = f_lr_map[i];
        my_printf("*** Channel %d move to STU-C mode..\n", link);
        CMD_PMD_CO_PortSubTypeSelect p = {static_cast<uint32_t>(link)};
        rc = send(CMD_PMD_CO_PORTSUBTYPESELECT, p);
        if (rc != 0)
            my_printf("Error! channel %d port type select failed, code %d\n", link, rc);
        want[link] = DOWN_NOT_READY;
    }
    waitToState(want[0], want[1], want[2], want[3]);
    setConfiguration(pconf, bMPair);
    return rc;
}

extern "C" int enable_mpair(SHDSL_WIRE_MODE wire, int bImaEn)
{
    int32_t w;
    memcpy(&w, &wire, 4);
    static const uint32_t kPorts[ENG_LINKS] = {0, 0x00000100, 0x00020100, 0x03020100};
    const int pairs = (w < 0 ? 0 : (w > 3 ? 3 : w)) + 1;
    CMD_ATM_TC_LinkModify m;
    memset(&m, 0, sizeof m);
    m.LinkNo = 0;
    m.IMA_Mode = bImaEn ? 1 : 0;
    m.CRD_AtmHdr = 1;
    m.CRD_AtmPL = 106;
    m.RX_Alpha = 7;
    m.RX_Delta = 6;
    if (bImaEn) {
        m.RX_descrambling = m.TX_scrambling = f_bScrambling.load() ? 1 : 0;
        my_printf(m.TX_scrambling ? "IMA: scrambling enabled." : "IMA: scrambling disabled.");
    } else {
        m.RX_descrambling = m.TX_scrambling = 1;
        my_printf("Non-IMA: scrambling enable.");
    }
    m.LI_M_PairPorts = kPorts[pairs - 1];
    m.ClockingMode = 0;
    m.RX_Err_Fwd = bImaEn ? 1 : 0;
    if (pairs > 1)
        for (int i = 0; i < ENG_LINKS; ++i)
            f_bMpairMapping[i].store(i < pairs ? i : 0);
    my_printf("*** config ATM %d-pair, mapping=%08X\n", pairs, m.LI_M_PairPorts);
    int rc = send(CMD_ATM_TC_LINKMODIFY, m);
    if (rc == 0)
        my_printf("*** config ATM m-pair-IMA, Done.\n");
    else
        my_printf("Error! channel %d atm link modify failed, code %d\n", 0, rc);
    waitToState(STOP_DOWN_READY, STOP_DOWN_READY, STOP_DOWN_READY, STOP_DOWN_READY);
    return rc;
}

extern "C" int enable_iop_mode(int iChan, int bNonSTD)
{
    CMD_IOP_Mode m;
    memset(&m, 0, sizeof m);
    m.LinkNo = static_cast<uint32_t>(iChan);
    m.IDC_IOP_Mode = bNonSTD ? 1 : 0;
    my_printf("*** chan %d: config IOP Mode, to %08X\n", iChan, m.IDC_IOP_Mode);
    int rc = send(CMD_IOP_MODE, m);
    if (rc == 0)
        my_printf("*** config IOM mode, Done.\n");
    else
        my_printf("Error! channel %d iop mode modify failed, code %d\n", iChan, rc);
    return rc;
}

extern "C" int startTraining(stModemConfig* pconf, unsigned command)
{
    const int last = last_pair(pconf);
    for (int i = 0; i <= last; ++i)
        startTraining_raw(f_lr_map[i], command);
    return 0;
}

extern "C" int startTraining_raw(int i, unsigned command)
{
    my_printf("\nstart training for channel %d...\n", i);
    CMD_PMD_Control c = {static_cast<uint32_t>(i), command, 3};
    int rc = send(CMD_PMD_CONTROL, c);
    if (rc != 0)
        my_printf("Error! channel %d start training failed, code %d\n", i, rc);
    return rc;
}

extern "C" int AlarmConfig(int i)
{
    my_printf("\nBegin config endpoint alarm...\n");
    CMD_PMD_EndpointAlarmConfig a = {static_cast<uint32_t>(i), 0, 40, 1, 0};
    int rc = send(CMD_PMD_ENDPOINTALARMCONFIG, a);
    if (rc != 0)
        my_printf("Error! Set endpoint Alarm failed, code=%d\n", rc);
    return rc;
}

extern "C" int enableEOC(int iChannel)
{
    my_printf("*** Enable EOC on channel.. %d\n", iChannel);
    CMD_EOC_Control c = {static_cast<uint32_t>(iChannel), 1, 1, 2, 1};
    int rc = send(CMD_EOC_CONTROL, c);
    if (rc != 0)
        my_printf("CMD_EOC_CONTROL: Falied with code %d, channel %d\n", rc, iChannel);
    CMD_EOC_StatusRequestControl r = {static_cast<uint32_t>(iChannel), 10, 10};
    rc = send(CMD_EOC_STATUSREQUESTCONTROL, r);
    if (rc != 0)
        my_printf("CMD_EOC_STATUSREQUESTCONTROL: Falied with code %d, channel %d\n", rc, iChannel);
    return rc;
}

extern "C" int eng_getversion(char* /*csBuf*/, int /*ilen*/)
{
    my_printf("\n>>>>>>send message: CMD_INVENTORYREQUEST");
    ACK_InventoryRequest inv;
    memset(&inv, 0, sizeof inv);
    unsigned got = 0;
    int rc = eng_sendMessage(CMD_INVENTORYREQUEST, nullptr, 0, reinterpret_cast<unsigned char*>(&inv), sizeof inv, &got);
    if (rc != 0) {
        my_printf("CMD_INVENTORYREQUEST failed with code %d\n", rc);
        return rc;
    }
    my_printf("<<<<send message: CMD_INVENTORYREQUEST, Done");
    my_printf("\nHW %08X, ROM %08X, FW %08X, CCONF %08X, TCCONF %08X, CBOOT %08X, MAC_PHY %08X, PMD %08X\n", inv.HW_VER,
              inv.ROM_VER, inv.FW_VER, inv.CCONF, inv.TCCONF, inv.CBOOT, inv.MAC_PHY, inv.PMD_VER[0]);

    ACK_IDC_FeatureStrGet fs;
    memset(&fs, 0, sizeof fs);
    rc = eng_sendMessage(CMD_IDC_FEATURESTRGET, nullptr, 0, reinterpret_cast<unsigned char*>(&fs), sizeof fs, &got);
    if (rc != 0) {
        my_printf("CMD_IDC_FEATURESTRGET failed with code %d\n", rc);
        return rc;
    }
    char hdr[sizeof fs.WhatHdr + 1];
    char text[sizeof fs.FeatureStr + 1];
    snprintf(hdr, sizeof hdr, "%.*s", static_cast<int>(sizeof fs.WhatHdr), fs.WhatHdr);
    snprintf(text, sizeof text, "%.*s", static_cast<int>(sizeof fs.FeatureStr), fs.FeatureStr);
    my_printf("IDC Feature What header: %s\n", hdr);
    my_printf("IDC Feature: %s\n", text);
    return 0;
}
