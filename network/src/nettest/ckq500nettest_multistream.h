// The tests of one stream: an ARP test (who has an address, seen from the
// stream, optionally after a gratuitous ARP; report 20134) and a ping test
// (two echo requests of the system's ping program through the stream's
// interface; report 20133). Each runs in a process forked from the daemon
// and sends its one report; the daemon records the process per stream on
// the port's forwarding server, which ends it when a new test of the kind
// starts for the stream or the stop command comes.
#pragma once

#include "cnettest.h"
#include "ctapforwardserver.h"
#include "stream_records.h"

#include <string>

class CKQ500NetTest_MutilStreamArp : public CNetTest {
public:
    CKQ500NetTest_MutilStreamArp(int iPortID, unsigned uiReceiver);

    // Without a server nothing is sent and no report goes out; else the ARP
    // exchange (about 2 s + the reply, or 2 + 5 s without one) and a report.
    int startTest() override;
    // Ends the recorded ARP process of every stream.
    int stopTest() override;
    virtual int reportMultiStreamArpResult(int result);

    // The stream as the daemon saw it before the fork; without one the
    // test takes it from the server itself.
    void setStreamSnapshot(const TapStreamSnapshot& stream) { m_stream = stream; }
    // The report for a result (also what tests look at).
    stIPC_EthStream_ARP_result buildResult(int result) const;

    CTapForwardServer* pForwardServer;

private:
    stIPC_EthStream_ARP setup() const;
    TapStreamSnapshot m_stream;
};

class CKQ500NetTest_MutilStreamPing : public CNetTest {
public:
    CKQ500NetTest_MutilStreamPing(int iPortID, unsigned uiReceiver);

    // In the daemon: restarts an up stream, forks the ping process and
    // records it; returns its pid (-1 without a server or fork). In the
    // forked process: runs the ping, reports, returns 0.
    int startTest() override;
    // Ends the recorded ping process (with its ping) of every stream.
    int stopTest() override;
    virtual int reportMultiStreamPingResult(int result);

    // The ping program's words for a stream and target.
    static std::vector<std::string> pingCommand(const in_addr& target, const char* ifname);
    // Whether the ping program's output shows a reply.
    static bool outputShowsReply(const std::string& out);

    CTapForwardServer* pForwardServer;

private:
    stIPC_EthStream_PING setup() const;
};
