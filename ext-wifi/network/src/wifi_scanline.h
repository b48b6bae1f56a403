// The access point lines of the scan program, read as its two patterns read
// them, but bounded: every text is taken whole (so names can be compared
// exactly) inside fixed buffers, and the report fields get it cut to their
// size. Pure code: no state, no system calls.
#pragma once

#include <stddef.h>

#include "wifi_records.h"

// Room for one text of a line: lines are cut at 510 characters before they
// are parsed.
constexpr size_t kWifiLineMax = 510;
constexpr size_t kWifiTextRoom = kWifiLineMax + 1;

// What a line says of one access point.
struct WifiScanCell {
    int cellNo;
    unsigned mac[6];
    char essid[kWifiTextRoom];     // empty when the second pattern matched
    char mode[kWifiTextRoom];
    char frequency[kWifiTextRoom];
    int channel;
    char quality[kWifiTextRoom];
    char signal[kWifiTextRoom];
    char noise[kWifiTextRoom];
    int encKey;
    char encType[kWifiTextRoom];
};

// The two patterns, as the program's lines are written behind their prefix:
//   "CellNo=%d, Address=%x:%x:%x:%x:%x:%x, ESSID=%[^\n,], Mode=%[^,],
//    Frequency=%[^,], Channel=%d, Quality=%[^,], Signal=%[^,], Noise=%[^,],
//    EncKey=%d, EncType=%s"
// and the same with "ESSID=, " for a hidden network.
constexpr int kWifiFullItems = 16;
constexpr int kWifiHiddenItems = 15;

// Reads the line (len bytes, no NUL needed) with the first pattern and, when
// exactly seven items matched (an empty name), with the second. *items gets
// the count of the pattern used last; *hidden tells which. Returns true when
// the line describes an access point: all 16 items with a cell number above 0,
// or all 15 of the second pattern.
bool wifiScanParse(const char* line, size_t len, WifiScanCell* cell, int* items, bool* hidden);

// The record's access point data from a parsed cell, each text cut to its
// field and NUL-terminated; bytes 6-7 of the BSSID are 0.
void wifiScanFill(const WifiScanCell& cell, stB500_WIFISCAN_APDATA* ap);

// Copies at most size - 1 bytes of src and always terminates (size > 0);
// returns strlen(src). The supplicant client's name for it.
size_t strlcpy(char* dst, const char* src, size_t size);

// The line prefixes of the scan program (compared over their own length).
extern const char kWifiStatPrefix[];       // "wifiscan: stat> "
extern const char kWifiOverPrefix[];       // "wifiscan: over"
extern const char kWifiNoResultsPrefix[];  // "wifiscan: NoResults"
extern const char kWifiFailPrefix[];       // "wifiscan: fail"
extern const char kWifiTimeoutPrefix[];    // "wifiscan: timeout"

// What a line of the program means.
enum class WifiLineKind { Other, Cell, Pass, Fail };
WifiLineKind wifiLineKind(const char* line);
