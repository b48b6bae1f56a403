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
// command loop; the packet and socket layer (cnetbase_packet.cpp) and the DNS
// client (cnetbase_dns.cpp, on the codec of kodns.h) add their members below
// in sections of their own.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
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
    // The same for the files that hold longer values (a connection's
    // net-conf and net-stat: free text coded as %XX, protected secrets):
    // values of up to kLongValueMax characters; value holds one byte more.
    static constexpr int kLongValueMax = 400;
    static int writeFileLineLong(FILE* file, const char* key, const char* value);
    static int readFileLineLong(FILE* file, char* key, char* value);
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

    // --- packet and socket layer (cnetbase_packet.cpp) --------------------
    // Every wait below ends at a fixed deadline, polls in slices of at most
    // 250 ms and ends early when the exit flag is set. A bind device that is
    // empty or names no interface fails every socket it would bind.

    // The bind device's IPv4 address (the one "inet4_ip" records while the
    // device holds it, else its first) and mask and the "inet4_gw" gateway;
    // outputs (each may be null) are written only when all three were read.
    int getINET4Info(in_addr* pAddr, in_addr* pMask, in_addr* pGateway);
    // The port's own IPv4 address (the one "inet4_ip" records while the
    // bind device, alias included, holds it, else the label's first) and,
    // when pMask is given, its mask; -1 without one.
    int ownInet4(in_addr* pAddr, in_addr* pMask);
    int isINET4Connected();
    // The bind device's global IPv6 address (the one "inet6_ip" records
    // while the device holds it, else its first), its prefix length and the
    // "inet6_gw" gateway. -1 without such an address.
    int getINET6Info(in6_addr* pAddr, int* pPrefixLen, in6_addr* pGateway);
    int isINET6Connected();
    // Cooked packet socket for iEthProto (network order), bound to the bind
    // device when bBind; -1 on failure.
    int openEthPacket(int iEthProto, int bBind);
    // Socket of the family bound to the bind device (and, for port > 0, to
    // the port's own address and that port, as openPortSocket); -1 on failure.
    int openINET4Socket(int type, int proto, int port);
    int openINET6Socket(int type, int proto, int port);
    // The port's own address of the family (ownInet4's, getINET6Info's)
    // with port (host order, 0: any) as a socket address, and its length.
    // -1 when the port holds no address of that family, or when the address
    // it records as its own ("inet4_ip", "inet6_ip") is not on the device.
    int getPortSockAddr(int family, int port, sockaddr_storage* pAddr, socklen_t* pLen);
    // A socket of the family on the bind device, bound to the port's own
    // address and port (0: any). Every test sends from one: a port without
    // an address of the family sends nothing, rather than leave with the
    // address that the kernel would take from another port. -1 on failure,
    // the step in *pStep: 11 socket, 12 device, 13 no address, 21 bind.
    int openPortSocket(int family, int type, int proto, int port, int* pStep = nullptr);
    // 0 when connected within timeout microseconds (< 0: a blocking connect);
    // the socket's flags are restored on every path.
    int connectTCP(int sock, const sockaddr* addr, int timeout);
    int sendPPPoEPacket(int sock, const char* pDstMAC, int iEthProto, int code, int sessionId,
                        const void* payload, int len);
    int sendINET4Packet(int sock, int ttl, int proto, const in_addr* pDst, const void* payload, int len);
    int sendUDPV4Packet(int sock, int ttl, const in_addr* pDst, int srcPort, int dstPort,
                        const void* payload, int len);
    // One ARP request, then the target's reply until the deadline
    // (timeout <= 0: one second). pMAC (6 bytes) and pRespTime may be null.
    int arpEthINET4(int timeout, const in_addr* pTarget, void* pMAC, timeval* pRespTime);
    // ARP for the target inside the port's subnet, else for its gateway.
    int arpEthINET4Target(int timeout, const in_addr* pTarget, timeval* pRespTime);
    // One Neighbor Solicitation, then the target's advertisement.
    int inet6ND_AddrRes(int timeout, const in6_addr* pTarget, void* pMAC, timeval* pRespTime);

    // Monotonic clock in microseconds.
    static int64_t clockUs();
    // When a received datagram arrived, on that clock: the kernel's stamp
    // (SO_TIMESTAMPNS, when the socket asked for it) moved onto the
    // monotonic base, else now. Never earlier than the true arrival: a
    // thread held between its clock reads (b500::clock()) only makes it
    // later. Every reply time of the tests comes from here.
    static int64_t arrivalUs(const struct msghdr& mh);
    // Waits for fd to become readable (POLLIN) or writable (POLLOUT) until
    // deadlineUs: 1 ready, 0 deadline passed, -1 exit flag set or poll error.
    static int waitReady(int fd, short events, int64_t deadlineUs);
    // The same over several descriptors (data and control, a listening
    // socket and its sessions): the number of ready entries (revents set),
    // 0 at the deadline, -1 on a poll error or, with bStopOnExit, the exit
    // flag. nowUs is the caller's latest clock reading, so a wait that finds
    // a descriptor ready reads no clock.
    static int waitReadyAny(struct pollfd* fds, int count, int64_t nowUs, int64_t deadlineUs,
                            bool bStopOnExit = true);

    // --- DNS client (cnetbase_dns.cpp) ------------------------------------
    // Rounds over the port's two servers with a doubling time-out; the
    // answer in this process's result storage (or pHost), or null.
    hostent* getHostAddr(int family, const char* pszHostName, hostent* pHost);
    // One query to server 1 (bUseDNS1) or server 2, waiting timeout microseconds.
    hostent* getHostAddr2(int family, const char* pszHostName, hostent* pHost, int bUseDNS1, int timeout);
    hostent* getHostSrv(int family, const char* pszHostName, hostent* pHost);
    hostent* getHostSrv2(int family, const char* pszHostName, hostent* pHost, int bUseDNS1, int timeout);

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

// Receives one datagram of sock into buf (len bytes), its sender into from
// (fromLen bytes; may be null) and its control messages into control; *pMh
// is then the header as recvmsg left it (flags, sender length, control
// messages; no buffer), for CNetBase::arrivalUs. recvmsg's result.
ssize_t recvDatagram(int sock, void* buf, size_t len, void* from, socklen_t fromLen, void* control,
                     size_t controlLen, int flags, struct msghdr* pMh);

// Neighbour discovery of the packet layer: an ICMPv6 raw socket with the hop
// limits set to hops and the received hop limit reported, or -1.
int sock_inet6_neighdisc(int hops);
// Waits up to pTimeout for a Neighbor Advertisement for pTarget that carries
// a target link-layer address and arrived with hop limit 255; 0 with the MAC
// and the arrival time, else -1.
int inet6_addrres_recvadv(int logLevel, unsigned char* buf, int bufSize, int sock, const sockaddr_in6* pTarget,
                          const timeval* pTimeout, unsigned char* pMAC, timeval* pRecvTime);
