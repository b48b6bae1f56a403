// CTapForwardServer: joins ten stream devices (CTapDev) to one physical port
// device, the main device ("usb1" or "usb2"). Its receive thread takes every
// frame that arrives on the main device and hands it to the streams it
// belongs to (tapframe::classify decides): broadcasts to every stream,
// unicasts to the stream with the destination MAC, each after its tags were
// checked and removed; echo requests to a stream are answered here. It also
// sends ARP requests and gratuitous ARP for a stream and waits for the reply
// (in a forked stream process), and keeps the pids of the streams' ping and
// ARP processes so that a new one replaces the old.
//
// One server per main device, created on first use and kept for the life of
// the daemon; only the command loop creates, configures, starts and stops
// servers. The stream table never changes after construction, so the
// threads read it without a lock.
#pragma once

#include "ctapdev.h"
#include "stream_records.h"

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CTapForwardServer {
public:
    // The server of the main device, created (with its ten devices) on
    // first use; null for a null name.
    static CTapForwardServer* getTapForwardServer(int portId, const char* mainDevName);
    // Stops every server of this process (the daemon's end).
    static void stopAll();
    // The reaper's news: pid has ended and was reaped; slots that hold it
    // are cleared, so no later stop signals a reused pid.
    static void onChildReaped(pid_t pid);

    CTapForwardServer(int portId, const char* mainDevName);
    virtual ~CTapForwardServer();
    CTapForwardServer(const CTapForwardServer&) = delete;
    CTapForwardServer& operator=(const CTapForwardServer&) = delete;

    // --- stream table ------------------------------------------------------
    CTapDev* createDev(int index);
    int addDevAll(int count);
    int delDevAll();
    int destroyDev(int index);
    CTapDev* getTapDevByIndex(int index);
    int devNum();
    char* devName(int index, char* buf, int len);
    char* getMainDevName(char* buf, int len);

    // --- per stream: 1 when the stream exists, else 0 ---------------------
    int devUp(int index);
    int devDown(int index);
    int devIsUp(int index);
    int devVlanTagNum(int index);
    int devDownAll();
    int setDevIP(int index, const char* ip);
    int setDevMAC(int index, const unsigned char* mac);
    // 1 only when a gateway is to be installed.
    int setDevGateway(int index, int withGW, const char* gw, const char* mask);
    int setDevVlan(int index, const st8021Q_VlanInfo* info, int count);

    // The receive thread and the up streams' forwarding threads. 1 or 0.
    int run();
    int stop();
    bool isRunning() const { return m_recvThread.joinable(); }

    static void* do_proc(void* server);
    static void* receiveArpReply(void* block);

    // One ARP request for the stream, after 2 s, then up to timeout seconds
    // (at least 1) for the reply: 1 with the MAC in mac, else 0.
    int ArpCommand(int index, const unsigned char* ip, unsigned char* mac, int timeout);
    int ArpCommand(const TapStreamSnapshot& stream, const unsigned char* ip, unsigned char* mac, int timeout);
    // A gratuitous ARP for the stream; always 0.
    int GratArpCommand(int index);
    int GratArpCommand(const TapStreamSnapshot& stream);
    // What a forked stream process needs of a stream (invalid for an index
    // without a usable device).
    TapStreamSnapshot snapshot(int index);

    // Streams 0 to 9: the older process of the kind is ended first. 1, or 0
    // for another index.
    int savePidPing(int index, pid_t pid);
    int savePidArp(int index, pid_t pid);
    // Kills (the ping's whole process group) and reaps the recorded process
    // while it is a live child of ours; clears the slot. 1, or 0 for another
    // index.
    int waitPingProcess(int index);
    int waitArpProcess(int index);
    pid_t pingPid(int index) const;
    pid_t arpPid(int index) const;

    // Never used by the system: no lookup by these keys.
    CTapDev* getTapDevByIp(const char*) { return nullptr; }
    CTapDev* getTapDevByMac(const unsigned char*) { return nullptr; }
    CTapDev* getTapDevByName(const char*) { return nullptr; }
    int delDev(CTapDev*) { return 1; }
    int delDev(const unsigned char*) { return 1; }

    static int m_sServerCnt;

private:
    void receiveLoop();
    // The reply wait of one ARP command.
    struct ArpReplyBlock;
    static bool validIndex(int index) { return index >= 0 && index < B500_STREAMS; }
    static void endRecorded(volatile pid_t* slot, bool group);

    int m_sServerIndex = 10;
    std::thread m_recvThread;
    std::map<int, CTapDev*> m_mDevMap;
    std::string m_cMainDevName;
    std::mutex m_mtxArpReplyThr;
    volatile pid_t pidPing[B500_STREAMS];
    volatile pid_t pidArp[B500_STREAMS];
    int m_iPotrID = 0;
    bool m_bPromiscPre = false;
    TapWakeEvent m_stop;
};

// Sends a frame as it is on the named device to its broadcast address: the
// bytes sent, or -1.
int arp_request_send(const char* dev, const unsigned char* frame, int len);
// One received wire frame of the main device: its length, 0 for an error or
// a frame to pass over.
int raw_data_forward_recv(int sock, unsigned char* buf, int len, const char* dev);

// The main device of an agent port's streams ("usb1" for 1, 3, 5; "usb2"
// for 2, 4, 6), or null for a port without streams.
const char* streamMainDevice(int portId);
