/*
 * Keeps the probe and reply times of each trace step and decides what an answer does to the trace.
 * The owner calls reset, sets the step, notes each probe and then applies answers; an answer is
 * credited only to a step already reached and probed.
 */
#include "trace_book.h"

#include <climits>
#include <cstring>

namespace tracebook {

int clampHopMax(int hopMax)
{
    return hopMax > kHopsMax ? kHopsMax : hopMax;
}

void Table::reset(int hopMax)
{
    memset(hops_, 0, sizeof hops_);
    hopMax_ = clampHopMax(hopMax);
    step_ = 0;
}

void Table::noteProbe(int step, int64_t sendUs)
{
    if (step < 1 || step > kHopsMax)
        return;
    ++hops_[step].probes;
    hops_[step].sendUs = sendUs;
}

void Table::fill(Hop& h, const uint8_t* addr, int addrLen, int64_t recvUs)
{
    h.replyUs = recvUs;
    memset(h.addr, 0, sizeof h.addr);
    if (addr && addrLen > 0)
        memcpy(h.addr, addr, addrLen > 16 ? 16 : addrLen);
}

Action Table::apply(const TraceAnswerInfo& a, const uint8_t* addr, int addrLen, int64_t recvUs)
{
    // Sequence 4 belongs to step 3; 0 and 1 fall below step 1 and are ignored.
    const int k = static_cast<int>(a.sequence) - 1;
    if (k < 1 || k > step_ || k > kHopsMax)
        return kIgnored;
    Hop& h = hops_[k];
    if (h.probes == 0)
        return kIgnored;
    const bool empty = h.replyUs == 0;
    if (a.kind == TRACE_ECHO_REPLY) {
        if (empty)
            fill(h, addr, addrLen, recvUs);
        // This can move the trace back: an echo for step 5 ends it there even when step 7 is
        // current.
        step_ = k;
        return kFinished;
    }
    if (a.kind != TRACE_TIME_EXCEEDED)
        return kIgnored;
    if (!empty)
        return kIgnored;
    fill(h, addr, addrLen, recvUs);
    if (k < step_)
        return kFilled;
    // The last step waits for its time-out even when answered.
    if (step_ < hopMax_) {
        ++step_;
        return kAdvanced;
    }
    return kFilled;
}

const Hop* Table::hop(int ttl) const
{
    return ttl >= 1 && ttl <= kHopsMax ? &hops_[ttl] : nullptr;
}

int Table::respMs(int ttl) const
{
    const Hop* h = hop(ttl);
    if (!h || !h->sendUs || !h->replyUs)
        return 0;
    // Counts from the latest probe of the step and drops the fraction: 2999 microseconds give 2
    // ms.
    int64_t ms = (h->replyUs - h->sendUs) / 1000;
    if (ms > INT_MAX)
        return INT_MAX;
    return ms < 0 ? 0 : static_cast<int>(ms);
}

}  // namespace tracebook
