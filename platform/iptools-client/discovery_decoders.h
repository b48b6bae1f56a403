// The report decoder of the network discovery (20122) for the client library.
#pragma once

namespace iptools {

// Registers the decoder of eIPC_rpt_NwDISCREQ_result.
void registerDiscoveryDecoders();

}  // namespace iptools
