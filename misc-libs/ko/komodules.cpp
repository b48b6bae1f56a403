/*
 * Holds one debug level per module, each starting at -1. KO_MODULE_READ passes a variable's own
 * name to ko_module_level, so renaming a variable also renames the environment setting that
 * controls it.
 */
#include "komodules.h"

#include "kolog.h"

#include <cstdlib>

extern "C" {

int NETIPC_DBGLEVEL = -1;
int ETHPACKET_DBGLEVEL = -1;
int ADDRRES_DBGLEVEL = -1;
int DNSRES_DBGLEVEL = -1;
int B500OPT_DBGLEVEL = -1;
int NETCONN_DBGLEVEL = -1;
int NETINET4_DBGLEVEL = -1;
int NETINET4_DBGDHCP = -1;
int NETINET6_DBGLEVEL = -1;
int NETINET6_DBGAUTO = -1;
int NETINET6_DBGDHCP = -1;
int B500PORTCFG_DBGLEVEL = -1;
int m88e3015_dbglevel = -1;
int NETPPP_DBGLEVEL = -1;
int NETPPP_DBGECHO = -1;
int PPPOE_DBGLEVEL = -1;
int DIALUP_DBGLEVEL = -1;
int VLANARPTEST_DBGLEVEL = -1;
int ADDRRESTEST_DBGLEVEL = -1;
int PINGTEST_DBGLEVEL = -1;
int TRACETEST_DBGLEVEL = -1;
int FTPTEST_DBGLEVEL = -1;
int HTTPTEST_DBGLEVEL = -1;
int TCPTHRPT_DBGLEVEL = -1;
int B500NWDISC_DBGLEVEL = -1;
int NETWIFI_DBGLEVEL = -1;
int PCAP_DBGLEVEL = -1;
int NETFILTER_DBGLEVEL = -1;

int ko_module_level(const char* env_name)
{
    // An unset name and a null env_name both reach kovalog_str2level as null.
    return kovalog_str2level(env_name ? getenv(env_name) : nullptr);
}

}  // extern "C"
