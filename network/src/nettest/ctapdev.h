// CTapDev: one emulated host ("stream") of the multi-stream tests. It is a
// TAP interface "tap_<server>_<stream>" that the unit's own IP stack uses as
// a separate host on a physical port: its own IPv4 address, MAC, netmask,
// default gateway and up to three 802.1Q tags. Its forwarding thread reads
// what the stack sends through the interface, puts the stream's tags in and
// sends it raw on the port's device (the main device); the forwarding server
// (ctapforwardserver.h) writes the frames for the stream into the interface
// and answers echo requests to it with icmpReply.
//
// Everything runs in the agent daemon. The configuration (address, MAC,
// netmask, gateway, tags, up flag) is guarded by the device's lock: the
// command loop changes it under the lock, the threads read it under the lock
// once per frame (view, tagsNow). Threads end by a wake event and are joined.
// A device whose interface could not be created stays unusable: every
// operation returns 0 for it and no thread touches it.
#pragma once

#include "process.h"
#include "tap_frame.h"
#include "vlanarp_records.h"

#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Runs one program of the stream devices (ifconfig, route, modprobe): argv
// as given, no shell. Tests put a recording runner in its place.
using TapProgramRunner = std::function<b500::ProcessResult(const std::vector<std::string>& argv)>;

// An eventfd that ends a thread's waits: the thread polls it beside its
// descriptor; set() wakes it for good.
class TapWakeEvent {
public:
    TapWakeEvent();
    ~TapWakeEvent();
    TapWakeEvent(const TapWakeEvent&) = delete;
    TapWakeEvent& operator=(const TapWakeEvent&) = delete;
    int fd() const { return m_fd; }
    void set();
    void clear();

private:
    int m_fd;
};

// Waits until fd is readable or the event is set: 1 readable, 0 the event,
// -1 an error.
int tapWaitReadable(int fd, const TapWakeEvent& stop);

// What a forked stream process needs of a stream, copied in the daemon
// before the fork so that the process never takes a lock it inherited.
struct TapStreamSnapshot {
    bool valid = false;
    int index = -1;
    std::string name;          // the TAP interface
    std::string mainDev;
    uint8_t mac[6] = {};       // the interface's MAC
    in_addr ip = {};           // its IPv4 address (0.0.0.0 without one)
    int tagNum = 0;
    vlanframe::Tag tags[tapframe::kMaxTags];
};

class CTapDev {
public:
    CTapDev(const std::string& name, const std::string& mainDevName, int portId, pthread_mutex_t* pEthMutex);
    ~CTapDev();
    CTapDev(const CTapDev&) = delete;
    CTapDev& operator=(const CTapDev&) = delete;

    // Opens and names the TAP interface (three tries, 500 ms apart): the
    // descriptor, or a negative value.
    int tuntapCreate(const char* name);

    // 1 for success, 0 for failure unless said otherwise.
    int setIP(const char* ip);
    int getIP(char* buf, int len);
    // Sets the interface's MAC only while the device is not up; the cached
    // MAC used for matching changes in any case.
    int setMAC(const unsigned char* mac);
    int getMAC(unsigned char* buf, int len);
    int setNetmask(const char* mask);
    int setGateway(const char* gw);
    int getNetmask(char* buf, int len);
    int getGateway(char* buf, int len);
    int setGatewayOn();
    int setGatewayOff();
    int isGWOn();
    // 0 to 3 tags, outermost first; any other count changes nothing.
    int setVlanInfo(const st8021Q_VlanInfo* info, int count);
    int getVlanInfo(int index, st8021Q_VlanInfo* out);
    int vlanTagNum();

    // Puts the stream's tags into a frame of len bytes in a buffer of
    // bufSize; *newLen (may be null) gets the grown length.
    int packetVlanTag(unsigned char* frame, int len, int bufSize, int* newLen = nullptr);
    // Cuts the stream's tags out of a frame that carries them.
    int packetVlanUntag(unsigned char* frame, int len, int* newLen);
    int isPacketVlanTagMatch(const unsigned char* frame, int len);
    int isMacMatch(const unsigned char* mac);
    int isIpMatch(const char* ip);

    int up();
    int down();
    int isUp();
    // Starts and stops the forwarding thread.
    int run();
    int stop();

    // Bytes written into the interface; 0 when the device is not up.
    int write_tun(const unsigned char* frame, int len);
    // Bytes sent on the main device; 0 for an empty frame, negative on error.
    int write_lan(const unsigned char* frame, int len);
    // Answers an untagged echo request frame to the stream on the main
    // device; 1 when answered.
    int icmpReply(const unsigned char* frame, int len);

    int handle() const { return m_iHandle; }
    const char* getName() const { return m_cName.c_str(); }
    bool usable() const { return m_iHandle > 0; }

    // The stream as one frame sees it (under the lock).
    tapframe::StreamView view();
    // What a forked stream process needs (under the lock, and the
    // interface's own address and MAC).
    TapStreamSnapshot snapshot();
    // Writes into the interface without looking at the up flag (the
    // caller's snapshot said up).
    int writeTap(const unsigned char* frame, int len);

    static void* forward_to_lan_thread(void* dev);

    // The process-wide program runner (default: the process runner with a
    // deadline) and a runner that goes through it.
    static void setProgramRunner(TapProgramRunner runner);
    static b500::ProcessResult runProgram(const std::vector<std::string>& argv);

private:
    void forwardLoop();
    // The tags now (under the lock).
    int tagsNow(vlanframe::Tag* out);

    int m_iHandle = -1;
    std::string m_cVirIp;
    std::string m_sGateway;
    std::string m_sNetmask;
    unsigned char m_cPhyMac[7] = {0xFF};
    std::string m_cName;
    std::string m_cMainDevName;
    std::thread m_recvThread;
    pthread_mutex_t* m_pEthMutex = nullptr;
    std::mutex m_TapMutex;
    std::atomic<int> SockFd{-1};
    sockaddr_ll stTagAddr = {};
    ifreq req = {};
    bool m_bUp = false;
    bool m_bWithGW = false;
    int m_iPortID = 0;
    st8021Q_VlanInfo m_vlanInfo[tapframe::kMaxTags] = {};
    int m_vlanNum = 0;

    in_addr m_virIp = {};      // m_cVirIp as a number, for the frame checks
    bool m_bHasIp = false;
    TapWakeEvent m_stop;
};

// Threads started by the forwarding servers and devices (only printed).
extern std::atomic<int> thread_created_cnt;

// The Internet checksum is inet_cksum (tap_frame.h).
// Sets or clears the promiscuous flag of an interface through sock; 0 or -1.
int ethdump_setPromisc(const char* ifname, int sock, bool on);
