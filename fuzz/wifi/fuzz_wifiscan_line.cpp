// The scan program's access point lines over arbitrary bytes (cut as the
// follow reader cuts them). Both patterns must end, leave every text of the
// cell and of the record terminated inside its buffer, and read nothing
// outside the line (ASan).
#include "wifi_scanline.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string line(reinterpret_cast<const char*>(data), size < kWifiLineMax ? size : kWifiLineMax);
    WifiScanCell cell;
    int items = -1;
    bool hidden = false;
    bool taken = wifiScanParse(line.data(), line.size(), &cell, &items, &hidden);
    check(items >= 0 && items <= kWifiFullItems);
    check(!taken || items == (hidden ? kWifiHiddenItems : kWifiFullItems));
    for (const char* t : {cell.essid, cell.mode, cell.frequency, cell.quality, cell.signal, cell.noise, cell.encType})
        check(strnlen(t, kWifiTextRoom) < kWifiTextRoom);
    check(!hidden || cell.essid[0] == '\0');
    stB500_WIFISCAN_APDATA ap;
    memset(&ap, 0xff, sizeof ap);
    wifiScanFill(cell, &ap);
    check(strnlen(ap.essid, sizeof ap.essid) < sizeof ap.essid);
    check(strnlen(ap.mode, sizeof ap.mode) < sizeof ap.mode);
    check(strnlen(ap.frequency, sizeof ap.frequency) < sizeof ap.frequency);
    check(strnlen(ap.enctype, sizeof ap.enctype) < sizeof ap.enctype);
    check(strnlen(ap.str_quality, sizeof ap.str_quality) < sizeof ap.str_quality);
    check(strnlen(ap.str_signal, sizeof ap.str_signal) < sizeof ap.str_signal);
    check(strnlen(ap.str_noise, sizeof ap.str_noise) < sizeof ap.str_noise);
    check(ap.bssid[6] == 0 && ap.bssid[7] == 0);
    wifiLineKind(line.c_str());
    return 0;
}
