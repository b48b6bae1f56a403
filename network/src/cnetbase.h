// CNetBase: the base of every object of netagent that works on one network
// port (connections, port configurations, tests). It knows the port's identity
// (port id, receiver cookie, bind device, attribute directory), the
// process-wide exit flag, the key='value' and attribute files of the port, the
// port's place on the unit's Ethernet switch and the report channel.
//
// The members are defined in files by topic:
//   cnetbase.cpp        identity, init, bind device, exit flag, switch port
//   cnetbase_codec.cpp  checksum and the text codecs of the port files
//   cnetbase_file.cpp   key='value' lines and the port's attribute files
// The datagram channel (recvTestCommand, sendMeasResult) lives with the
// command loop; the packet and socket layer and the DNS client add their
// members below in sections of their own.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

enum enet_step_type : int32_t {
    eNET_step_unknown = 0,
    eNET_step_init = 1,
    eNET_step_inprogress = 2,
    eNET_step_fail = 3,
    eNET_step_pass = 4,
};

enum ePPP_auth_type : int32_t {
    ePPP_auth_unknown = 0,
    ePPP_auth_pap = 1,
    ePPP_auth_chap = 2,
    ePPP_auth_chap_and_pap = 3,
};

enum enet_proto_type : int32_t {
    eNET_proto_off = 0,
    eNET_proto_ppp_pppoe = 1,
    eNET_proto_ppp_dialup = 2,
    eNET_proto_inet4_static = 3,
    eNET_proto_inet4_dhcp = 4,
    eNET_proto_inet6_static = 5,
    eNET_proto_inet6_auto = 6,
    eNET_proto_inet6_dhcp = 7,
};

enum edev_type_type : int32_t {
    eDEV_type_unknown = 0,
    eDEV_type_ether = 1,
};

// The process-wide stop flag g_bNetAppExitFlag: set once (by the SIGINT/SIGTERM
// handler, by the dispatcher when a job's work is done, by jobs that end
// themselves) and polled by every loop of the agent.
#include "netsignal.h"

class CNetBase {
public:
    CNetBase(int iPortID, unsigned uiReceiver);
    virtual ~CNetBase();

    // Applies the process title (never in the daemon itself), then loads the
    // device kind, the connection kind and the bind device of the port.
    virtual int init();
    virtual int saveStatus();
    virtual int debug();
    virtual int onMainLoop();
    // Opens the unit's switch for this port only, or for all ports.
    virtual int eswitchAllowPort(int bOnlyThis);

    // --- identity and bind device ---------------------------------------
    int getPortID() const { return m_iPortID; }
    unsigned getReceiver() const { return m_uiReceiver; }
    const char* getBindDevName() const { return m_szBindDevName; }
    // The bind device's MAC (6 bytes), read once and kept; all zero when it
    // cannot be read.
    unsigned char* getBindDevHWAddr(int bRefresh);
    // Interface index of the bind device without its ":alias"; 0 for none.
    int getBindDevIface();
    int isDevOnEthSwitch();

    // --- exit flag --------------------------------------------------------
    static void exitExec();
    static int isExecExit();

    // --- checksum and text codecs ----------------------------------------
    static uint16_t u16CheckSum(const void* data, int len);
    static void writeINET4Addr(const in_addr* addr, char* text);
    static void readINET4Addr(const char* text, in_addr* addr);
    static void writeINET6Addr(const in6_addr* addr, char* text);
    static void readINET6Addr(const char* text, in6_addr* addr);
    static void writeMAC6Addr(const unsigned char* mac, char* text);
    static void readMAC6Addr(const char* text, unsigned char* mac);
    static void writeIntValue(int value, char* text);
    static void readIntValue(const char* text, int* value);
    static void writeBoolValue(int value, char* text);
    static void readBoolValue(const char* text, int* value);
    static void writeStatusType(enet_step_type value, char* text);
    static void readStatusType(const char* text, enet_step_type* value);
    static void writePPPAuthType(ePPP_auth_type value, char* text);
    static void readPPPAuthType(const char* text, ePPP_auth_type* value);
    static void writeNetprotoType(enet_proto_type value, char* text);
    static void readNetprotoType(const char* text, enet_proto_type* value);
    static void writeDeviceType(edev_type_type value, char* text);
    static void readDeviceType(const char* text, edev_type_type* value);

    // --- key='value' lines and the port's attribute files ----------------
    // Key and value buffers of the reader hold 128 bytes.
    static int writeFileLine(FILE* file, const char* key, const char* value);
    static int readFileLine(FILE* file, char* key, char* value);
    FILE* openSysCtrlFile(const char* name, int bWrite);
    int writeSysCtrlConf(const char* name, const char* value);
    int readSysCtrlConf(const char* name, char* value);
    int writeSysCtrlAttr(const char* name, const char* key, const char* value);
    int readSysCtrlAttr(const char* name, const char* key, char* value);

    // --- datagram channel (defined with the command loop) -----------------
    static int recvTestCommand(int timeout_us, int* type, int* port_id, uint32_t* receiver, void* payload,
                               int* payload_size);
    static int sendMeasResult(int type, int port_id, uint32_t receiver, const void* payload, int size);
    // Sends with this object's receiver cookie; the port id is the caller's.
    int sendMeasResult(int type, int iPortID, const void* pResult, int resultSize)
    {
        return sendMeasResult(type, iPortID, m_uiReceiver, pResult, resultSize);
    }

    // The daemon's own pid, recorded once when the manager starts (0 before).
    static pid_t daemonPid();
    static void setDaemonPid(pid_t pid);

    // Class-wide settings from the environment, each -1 at program start. The
    // log levels are the module variables of komodules.h under their class
    // names: one variable each, whoever reads or sets it.
    static int DNSREQ_TRYOUT;
    static int& NETIPC_DBGLEVEL;
    static int& ETHPACKET_DBGLEVEL;
    static int& ADDRRES_DBGLEVEL;
    static int& DNSRES_DBGLEVEL;

protected:
    int32_t m_iPortID;
    uint32_t m_uiReceiver;
    char m_szBindDevName[64];
    unsigned char m_cBindDevMAC[64];
    char m_szSysCtrlDir[256];
    edev_type_type m_eDevType;
    enet_proto_type m_eNetProto;
    char m_szProcTitle[256];
};
