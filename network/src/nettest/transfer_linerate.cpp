/*
 * Samples the port's interface counters at the transfer start and on later passes, and turns the
 * byte differences into rates. startLineRate stores one sample as both the baseline of the average
 * and the previous sample; statLineRate measures against them and then moves the previous sample
 * on. The caller keeps the times, so begin and last must belong to the moments those samples were
 * taken.
 */
#include "transfer_linerate.h"

#include "cb500nettest_base.h"
#include "netlog.h"
#include "transfer_stat.h"

#include <algorithm>

// Leaves the enable flag, the port filter flag and the filter pointer alone, so settings outlive a
// reset.
void CB500TransferLineRate::resetLineRate()
{
    m_bWithB500RxLineRate = m_bWithB500TxLineRate = 0;
    m_iB500RxLineRateCur = m_iB500RxLineRateMin = m_iB500RxLineRateMax = m_iB500RxLineRateAvg = 0;
    m_iB500TxLineRateCur = m_iB500TxLineRateMin = m_iB500TxLineRateMax = m_iB500TxLineRateAvg = 0;
    m_llStartRecvBytes = m_llStartRecvPackets = m_llStartSendBytes = m_llStartSendPackets = 0;
    m_llStatRecvBytes = m_llStatRecvPackets = m_llStatSendBytes = m_llStatSendPackets = 0;
}

void CB500TransferLineRate::startLineRate(const char* dev)
{
    if (!m_bStatB500LineRate)
        return;
    CB500NetTest_Base::statB500PortIface(dev, &m_llStartRecvBytes, &m_llStartRecvPackets, &m_llStartSendBytes,
                                         &m_llStartSendPackets, nullptr, nullptr, nullptr, nullptr);
    // The first pass measures from the start sample; left at 0, it would count all traffic since
    // the interface came up.
    m_llStatRecvBytes = m_llStartRecvBytes;
    m_llStatRecvPackets = m_llStartRecvPackets;
    m_llStatSendBytes = m_llStartSendBytes;
    m_llStatSendPackets = m_llStartSendPackets;
}

void CB500TransferLineRate::statLineRate(const char* dev, int bFirstStat, const timeval* last, const timeval* stamp,
                                         const timeval* begin, bool rxLog, int logLevel)
{
    // A pass at the same time as the last one has no interval to divide by; the stored sample
    // stays for the next pass.
    if (!m_bStatB500LineRate || !stamp || (last && nettest::tvEqual(*stamp, *last)))
        return;
    unsigned long long rxB = 0, rxP = 0, txB = 0, txP = 0;
    CB500NetTest_Base::statB500PortIface(dev, &rxB, &rxP, &txB, &txP, nullptr, nullptr, nullptr, nullptr);
    m_iB500RxLineRateCur = CB500NetTest_Base::evalB500Speed(last, stamp, m_llStatRecvBytes, rxB);
    m_iB500TxLineRateCur = CB500NetTest_Base::evalB500Speed(last, stamp, m_llStatSendBytes, txB);
    // Seeds the minimum, which would otherwise stay at the 0 left by resetLineRate.
    if (bFirstStat) {
        m_iB500RxLineRateMin = m_iB500RxLineRateMax = m_iB500RxLineRateAvg = m_iB500RxLineRateCur;
        m_iB500TxLineRateMin = m_iB500TxLineRateMax = m_iB500TxLineRateAvg = m_iB500TxLineRateCur;
    } else {
        m_iB500RxLineRateMin = std::min(m_iB500RxLineRateMin, m_iB500RxLineRateCur);
        m_iB500RxLineRateMax = std::max(m_iB500RxLineRateMax, m_iB500RxLineRateCur);
        m_iB500TxLineRateMin = std::min(m_iB500TxLineRateMin, m_iB500TxLineRateCur);
        m_iB500TxLineRateMax = std::max(m_iB500TxLineRateMax, m_iB500TxLineRateCur);
        // Taken over the whole transfer, not as the mean of the current rates, so a long pass
        // weighs more than a short one.
        m_iB500RxLineRateAvg = CB500NetTest_Base::evalB500Speed(begin, stamp, m_llStartRecvBytes, rxB);
        m_iB500TxLineRateAvg = CB500NetTest_Base::evalB500Speed(begin, stamp, m_llStartSendBytes, txB);
    }
    if (rxLog)
        NETLOG_MOD(logLevel, 1, "rx linerate: min=%u, max=%u, cur=%u, avg=%u", m_iB500RxLineRateMin,
                   m_iB500RxLineRateMax, m_iB500RxLineRateCur, m_iB500RxLineRateAvg);
    else
        NETLOG_MOD(logLevel, 1, "tx linerate: min=%u, max=%u, cur=%u, avg=%u", m_iB500TxLineRateMin,
                   m_iB500TxLineRateMax, m_iB500TxLineRateCur, m_iB500TxLineRateAvg);
    m_bWithB500RxLineRate = m_bWithB500TxLineRate = 1;
    // Moved on only after both current rates have been derived from the old sample.
    m_llStatRecvBytes = rxB;
    m_llStatRecvPackets = rxP;
    m_llStatSendBytes = txB;
    m_llStatSendPackets = txP;
}
