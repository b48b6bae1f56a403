// Line rate of the test port around a transfer: the interface's byte
// counters at the transfer start and at every statistics pass, turned into
// current, smallest, largest and average receive and transmit rates. The
// counters cover all traffic of the port, not only the test's.
#pragma once

#include "netfilter.h"

#include <stdint.h>
#include <sys/time.h>

class CB500TransferLineRate {
public:
    // Clears the with-flags, the rates and the counters.
    void resetLineRate();
    // At the transfer start: reads the counters of dev.
    void startLineRate(const char* dev);
    // A statistics pass at stamp; last is the engine's previous pass, begin
    // the transfer start. rxLog selects the log line of the direction.
    void statLineRate(const char* dev, int bFirstStat, const timeval* last, const timeval* stamp,
                      const timeval* begin, bool rxLog, int logLevel);

    int m_bStatB500LineRate = 0;
    int m_bFiltTCP113Port = 0;
    CB500NetFilter_base* m_pB500NetFilter = nullptr;
    int m_bWithB500RxLineRate = 0;
    uint32_t m_iB500RxLineRateCur = 0, m_iB500RxLineRateMin = 0, m_iB500RxLineRateMax = 0, m_iB500RxLineRateAvg = 0;
    int m_bWithB500TxLineRate = 0;
    uint32_t m_iB500TxLineRateCur = 0, m_iB500TxLineRateMin = 0, m_iB500TxLineRateMax = 0, m_iB500TxLineRateAvg = 0;
    unsigned long long m_llStartRecvBytes = 0, m_llStartRecvPackets = 0, m_llStartSendBytes = 0,
                       m_llStartSendPackets = 0;
    unsigned long long m_llStatRecvBytes = 0, m_llStatRecvPackets = 0, m_llStatSendBytes = 0,
                       m_llStatSendPackets = 0;
};
