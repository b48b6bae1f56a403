// The judge of supplicant configurations: Debian's wpa_supplicant reads the
// file with the "none" driver on lo of this process's network namespace. A
// refused file makes it exit 255; an accepted one runs, prints no line with
// "Invalid", "failed" or "ignored" (a bad WEP key only disables its block),
// and its control socket lists the network, whose ssid the test compares.
// Needs root and a namespace of the process's own (private_netns.h).
#pragma once

#include <string>

namespace wifitest {

struct Verdict {
    bool accepted = false;   // ran, no complaint, one network listed
    int exitCode = -1;       // when it ended by itself (255: refused)
    std::string output;      // what it printed
    std::string ssid;        // GET_NETWORK 0 ssid
    int networks = 0;
};

// Judges the configuration text. ctrlDir must be the file's ctrl_interface.
Verdict judgeConfig(const std::string& text, const std::string& ctrlDir);

// "" when the judge can run here, else why not.
std::string judgeUnavailable();

// The ssid as the supplicant shows it: printable ASCII "quoted", else hex.
std::string shownSsid(const std::string& ssid);

}  // namespace wifitest
