// The level variable of every module of the agent, each named like the
// environment variable that sets it. -1 (off) until the module reads it with
// KO_MODULE_READ, which stores kovalog_str2level(getenv(name)).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

extern int NETIPC_DBGLEVEL;        // datagram channel
extern int ETHPACKET_DBGLEVEL;     // packet and socket layer
extern int ADDRRES_DBGLEVEL;       // ARP and neighbour discovery
extern int DNSRES_DBGLEVEL;        // DNS client
extern int B500OPT_DBGLEVEL;       // unit options
extern int NETCONN_DBGLEVEL;       // connection base
extern int NETINET4_DBGLEVEL;      // IPv4 connection
extern int NETINET4_DBGDHCP;       // IPv4 DHCP client
extern int NETINET6_DBGLEVEL;      // IPv6 connection
extern int NETINET6_DBGAUTO;       // IPv6 autoconfiguration
extern int NETINET6_DBGDHCP;       // DHCPv6
extern int B500PORTCFG_DBGLEVEL;   // Ethernet port configuration
extern int m88e3015_dbglevel;      // Ethernet PHY access
extern int NETPPP_DBGLEVEL;        // PPP connection
extern int NETPPP_DBGECHO;         // user-space PPP stack
extern int PPPOE_DBGLEVEL;
extern int DIALUP_DBGLEVEL;
extern int VLANARPTEST_DBGLEVEL;   // the tests
extern int ADDRRESTEST_DBGLEVEL;
extern int PINGTEST_DBGLEVEL;
extern int TRACETEST_DBGLEVEL;
extern int FTPTEST_DBGLEVEL;
extern int HTTPTEST_DBGLEVEL;
extern int TCPTHRPT_DBGLEVEL;
extern int B500NWDISC_DBGLEVEL;
extern int NETWIFI_DBGLEVEL;
extern int PCAP_DBGLEVEL;
extern int NETFILTER_DBGLEVEL;     // packet filter classes

// The level named by the environment variable name (-1 when unset or unknown).
int ko_module_level(const char* env_name);

#ifdef __cplusplus
}
#endif

#define KO_MODULE_READ(var) ((var) = ko_module_level(#var))
