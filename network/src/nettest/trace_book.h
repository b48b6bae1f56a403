// The traceroute test's step tables and the matching of answers to steps,
// apart from sockets and clocks (times are monotonic microseconds passed in).
//
// Probe of step k carries sequence k + 1. An answer credits the step whose
// sequence it quotes or echoes: an answer for the current step fills it and
// moves the trace on; a late answer for an earlier step fills that entry only
// while it is empty and never moves the trace; an echo reply ends the trace at
// the step it answers.
#pragma once

#include <stdint.h>

#include "icmp_answer.h"

namespace tracebook {

constexpr int kHopsMax = 60;   // entries of the report

// hop_max as the test runs it: over 60 is 60; 0 or less stays (no step runs).
int clampHopMax(int hopMax);

struct Hop {
    int probes;          // probes sent for this TTL
    int64_t sendUs;      // 0: none
    int64_t replyUs;     // 0: unanswered
    uint8_t addr[16];    // who answered (4 bytes for IPv4)
};

enum Action {
    kIgnored,    // not an answer to any step we probed
    kFilled,     // an entry was filled; the step stays
    kAdvanced,   // the current step was answered; the trace moved on
    kFinished,   // the target answered: the trace ends at the current step
};

class Table {
public:
    void reset(int hopMax);
    int hopMax() const { return hopMax_; }
    int step() const { return step_; }
    void setStep(int step) { step_ = step; }

    // A probe for step went out at sendUs.
    void noteProbe(int step, int64_t sendUs);
    // Applies a classified answer from addr (addrLen bytes) received at recvUs.
    Action apply(const TraceAnswerInfo& a, const uint8_t* addr, int addrLen, int64_t recvUs);

    // The entry of a TTL (1 .. 60); null outside.
    const Hop* hop(int ttl) const;
    // Round trip of a TTL in whole milliseconds, 0 while unanswered.
    int respMs(int ttl) const;

private:
    void fill(Hop& h, const uint8_t* addr, int addrLen, int64_t recvUs);

    Hop hops_[kHopsMax + 1] = {};
    int hopMax_ = 0;
    int step_ = 0;
};

}  // namespace tracebook
