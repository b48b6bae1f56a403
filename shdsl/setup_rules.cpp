/*
 * Maps the setup page's choices to engine values and back, and holds the line-rate grid and the
 * range checks. Type and pair count select a mode list; a row index becomes a mode through
 * modeFor, and profileModeIndex goes the other way. Outside values pass through a RawConfig of
 * wide integers and are compared there before one is stored in an enum. The functions keep no
 * state.
 */
#include "setup_rules.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace setuprules {

// The automatic STU-R type does not count as STU-R here and gets General on one or two pairs; four
// pairs give Ima whatever the type.
ModeList modeListFor(int type, int wire)
{
    if (type == SHDSL_TYPE_STU_R && wire == SHDSL_1PAIR)
        return ModeList::StuR1;
    if (type == SHDSL_TYPE_STU_R && wire == SHDSL_2PAIR)
        return ModeList::StuR2;
    if (wire == SHDSL_4PAIR)
        return ModeList::Ima;
    return ModeList::General;
}

int modeListSize(ModeList list)
{
    switch (list) {
    case ModeList::General: return 2;
    case ModeList::StuR1: return 3;
    case ModeList::StuR2:
    case ModeList::Ima: return 4;
    }
    return 2;
}

// Ima stops at 2 although it has four rows, so index 3 carried over from StuR2 becomes 2; a
// negative index becomes 0.
int carriedModeIndex(ModeList list, int oldIndex)
{
    oldIndex = std::max(oldIndex, 0);
    switch (list) {
    case ModeList::StuR1:
    case ModeList::Ima: return std::min(oldIndex, 2);
    case ModeList::StuR2: return std::min(oldIndex, 3);
    case ModeList::General: return std::min(oldIndex, 1);
    }
    return 0;
}

// Rows 2 and 3 change meaning with the pair count: ATM ECI is row 2 on one pair but row 3 on two.
SHDSL_MODE modeFor(int modeIndex, int wire)
{
    switch (modeIndex) {
    case 0: return SHDSL_MODE_ATM;
    case 1: return SHDSL_MODE_EFM;
    case 2:
        switch (wire) {
        case SHDSL_1PAIR: return SHDSL_MODE_ATM_ECI;
        case SHDSL_2PAIR: return SHDSL_MODE_ATM_NOSTD;
        case SHDSL_4PAIR: return SHDSL_MODE_IMA;
        default: return SHDSL_MODE_ATM;
        }
    case 3: return wire == SHDSL_4PAIR ? SHDSL_MODE_IMA_ECI : SHDSL_MODE_ATM_ECI;
    default: return SHDSL_MODE_ATM;
    }
}

int profileModeIndex(ModeList list, int mode)
{
    if (mode == SHDSL_MODE_ATM)
        return 0;
    if (mode == SHDSL_MODE_EFM)
        return 1;
    switch (list) {
    case ModeList::StuR1: return mode == SHDSL_MODE_ATM_ECI ? 2 : -1;
    case ModeList::StuR2:
        if (mode == SHDSL_MODE_ATM_ECI)
            return 3;
        return mode == SHDSL_MODE_ATM_NOSTD ? 2 : -1;
    case ModeList::Ima:
        if (mode == SHDSL_MODE_IMA_ECI)
            return 3;
        return mode == SHDSL_MODE_IMA ? 2 : -1;
    case ModeList::General: break;
    }
    return -1;
}

// Unlike profileModeIndex this has no -1: a mode without a case of its own is shown at row 2.
int reportModeIndex(int mode, int wire)
{
    switch (mode) {
    case SHDSL_MODE_ATM: return 0;
    case SHDSL_MODE_EFM: return 1;
    case SHDSL_MODE_IMA_ECI: return 3;
    case SHDSL_MODE_ATM_ECI:
        if (wire == SHDSL_2PAIR)
            return 3;
        return 2;
    default: return 2;
    }
}

uint32_t bitRateForIndex(int index) { return MaxBitRate - RateStep * uint32_t(index); }

// The division truncates, so an off-grid rate within the range lands on the next faster item:
// 5,600,000 gives 96,000 / 64,000 = 1, the item for 5,632,000.
uint32_t rateIndexFor(uint32_t bitRate) { return (MaxBitRate - bitRate) / RateStep; }

bool onRateGrid(uint32_t bitRate)
{
    return bitRate >= MinBitRate && bitRate <= MaxBitRate && (MaxBitRate - bitRate) % RateStep == 0;
}

stModemConfig defaultConfig()
{
    stModemConfig cfg{};
    cfg.type = SHDSL_TYPE_STU_R_AUTO;
    cfg.wire = SHDSL_1PAIR;
    cfg.mode = SHDSL_MODE_ATM;
    cfg.rateMode = SHDSL_RATE_ADAPTIVE;
    cfg.bitRate = MaxBitRate;
    cfg.annex = SHDSL_ANNEX_B_G;
    cfg.testMode = SHDSL_TEST_TERMINAL;
    cfg.loopEn = 0;
    cfg.ScramblingpEn = 0;
    return cfg;
}

stModemConfig sanitize(const RawConfig& raw)
{
    stModemConfig cfg = defaultConfig();
    // A value within [0, hi] is taken; any other leaves the default.
    auto take = [](long long v, long long hi, auto& field) {
        if (v >= 0 && v <= hi)
            field = std::remove_reference_t<decltype(field)>(v);
    };
    take(raw.type, SHDSL_TYPE_MAX - 1, cfg.type);
    take(raw.wire, SHDSL_WIRE_MAX - 1, cfg.wire);
    take(raw.mode, SHDSL_MODE_MAX - 1, cfg.mode);
    take(raw.rateMode, SHDSL_RATE_MAX - 1, cfg.rateMode);
    take(raw.annex, SHDSL_ANNEX_MAX - 1, cfg.annex);
    take(raw.testMode, SHDSL_TEST_MODE_MAX - 1, cfg.testMode);
    take(raw.loopEn, 1, cfg.loopEn);
    take(raw.scrambling, 1, cfg.ScramblingpEn);
    // The bound is tested before narrowing: 4,295,159,296 would otherwise shrink to 192,000 and
    // pass as on the grid.
    if (raw.bitRate >= 0 && raw.bitRate <= MaxBitRate && onRateGrid(uint32_t(raw.bitRate)))
        cfg.bitRate = uint32_t(raw.bitRate);
    return cfg;
}

stModemConfig sanitize(const stModemConfig& cfg)
{
    // Read the fields as plain integers: an enum field may hold any value.
    int32_t f[9];
    static_assert(sizeof f == sizeof cfg, "stModemConfig is nine 32-bit fields");
    // The indexes below follow the struct's field order; the assertion checks only the total size,
    // so reordering the fields needs a matching change here.
    std::memcpy(f, &cfg, sizeof f);
    RawConfig raw;
    raw.type = f[0];
    raw.wire = f[1];
    raw.mode = f[2];
    raw.rateMode = f[3];
    raw.bitRate = uint32_t(f[4]);
    raw.annex = f[5];
    raw.testMode = f[6];
    raw.loopEn = uint32_t(f[7]);
    raw.scrambling = uint32_t(f[8]);
    return sanitize(raw);
}

SHDSL_INIT_PARAM initParams(const stModemConfig& cfg)
{
    SHDSL_INIT_PARAM p{};
    // The automatic type sets bEFM whatever the mode, so defaultConfig, with mode ATM, gives bEFM
    // 1 and bPT 0.
    p.bEFM = (cfg.type == SHDSL_TYPE_STU_R_AUTO || cfg.mode == SHDSL_MODE_EFM) ? 1 : 0;
    p.bPT = cfg.testMode != SHDSL_TEST_TERMINAL ? 1 : 0;
    return p;
}

}  // namespace setuprules
