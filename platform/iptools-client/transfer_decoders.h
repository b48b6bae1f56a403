// Decoders of the transfer tests' reports: FTP get and put (20114, 20115),
// HTTP get (20116), TCP throughput totals (20118) and one server session
// (20119). A final report's verdict: FTP and HTTP pass when the overall step
// is pass; TCP throughput passes when flag_failed is 0.
#pragma once

namespace iptools {

// Registers the five decoders (idempotent).
void registerTransferDecoders();

}  // namespace iptools
