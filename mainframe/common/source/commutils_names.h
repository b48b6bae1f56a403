// The names the chassis leaves to this build: the applications of the
// maker's other product lines (types 17, 28, 29) and the carrier modules'
// mode names. Changing one here changes every mapping that uses it.
#pragma once

namespace commutils {

// Type 17: both slot client names, its client-name key (tested after
// "cpriun"), status text and mode name.
constexpr const char* kOther17Slot1 = "other17_2";
constexpr const char* kOther17Slot2 = "other17_1";
constexpr const char* kOther17Key = "other17";
constexpr const char* kOther17Stat = "OTHER17";
constexpr const char* kOther17Mode = "OTHER17";
// Types 28 and 29: a mode name read as the type, and the status texts.
constexpr const char* kOther28Mode = "OTHER28";
constexpr const char* kOther29Mode = "OTHER29";
constexpr const char* kOther28Stat = "CABLE";
constexpr const char* kOther29Stat = "ETHER";
// The mode names of the one-argument mapping for 17, 28, 29.
constexpr const char* kOther17Mode1 = "OTHER17";
constexpr const char* kOther28Mode1 = "OTHER28";
constexpr const char* kOther29Mode1 = "OTHER29";

// The carrier modules' mode names, read as APP_TYPE_WEMJUX, in their fixed
// order; the first six also have the status text "WEMJUX".
constexpr const char* kCarrierModes[15] = {
    "WEM-K01", "WEM-K02", "WEM-K03", "WEM-K04", "WEM-K05", "WEM-K06", "WEM-K07", "WEM-K08",
    "WEM-K09", "WEM-K10", "WEM-K11", "WEM-K12", "WEM-K13", "WEM-K14", "WEM-K15",
};
constexpr int kCarrierModesWithStat = 6;

}  // namespace commutils
