// Decoders of the VLAN ARP (20110) and address resolution (20111) reports
// and of the streams' ARP (20134) and ping (20133) reports. Verdicts: VLAN
// ARP passes with step pass; address resolution when resolved; a stream
// test when bSuccess is 1.
#pragma once

namespace iptools {

// Registers the four decoders (idempotent).
void registerVlanDecoders();

}  // namespace iptools
