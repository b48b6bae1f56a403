// Decoders of the Wi-Fi scan (20210), Wi-Fi connect (20211) and packet
// capture (20123) reports. Fields are named as the records'; the access
// point data and the capture summary are flattened into the report's fields;
// MACs as aa:bb:cc:dd:ee:ff. Verdicts: a scan's final report (flag_running 0)
// passes with flag_pass; a connect report is running until its final one,
// whose own verdict is pass when flag_fail is 0 (the command's verdict also
// needs an earlier flag_pass); a capture report is running at overall_step 4
// and passes at 6.
#pragma once

#include "iptools_client.h"

#include <vector>

namespace iptools {

// Registers the three decoders (idempotent).
void registerWifiPcapDecoders();

// The connect test's verdict over its reports (the final one last): pass
// when one of them had flag_pass 1 and the final one has flag_fail 0.
Verdict wifiConnVerdict(const std::vector<Report>& reports);

// True for the report that ends a capture (overall_step 5 or 6).
bool pcapFinal(const Report& report);

}  // namespace iptools
