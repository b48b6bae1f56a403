// The node status parser on a recorded nmbd answer, and the sweep's and the
// echo's answer checks, per call.
#include "discovery_core.h"
#include "netbios.h"
#include "nmbd_answer.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void BM_ParseNbtstat(benchmark::State& state)
{
    // One result struct serves all iterations, and nothing reads it; ClobberMemory makes the
    // compiler treat the writes into it as needed, so they stay in the measured loop.
    NMB_query_response r;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse_nbtstat(kNmbdAnswer, sizeof kNmbdAnswer, &r, nullptr));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ParseNbtstat);

void BM_ArpReplyCheck(benchmark::State& state)
{
    const uint8_t own[6] = {2, 0, 0, 0, 0, 1};
    in_addr asked{}, self{};
    inet_pton(AF_INET, "192.0.2.11", &asked);
    inet_pton(AF_INET, "192.0.2.1", &self);
    uint8_t pkt[DISC_ARP_SIZE];
    discArpRequest(pkt, own, asked, self);
    // Byte 7 is the low byte of the ARP opcode: 2 marks a reply, where the request just built
    // carries 1.
    pkt[7] = 2;
    uint8_t mac[6];
    for (auto _ : state)
        benchmark::DoNotOptimize(discArpReplyCheck(pkt, sizeof pkt, asked, mac));
}
BENCHMARK(BM_ArpReplyCheck);

void BM_EchoReplyCheck(benchmark::State& state)
{
    in_addr asked{};
    inet_pton(AF_INET, "192.0.2.11", &asked);
    // 0x45 means IPv4 with a header of 5 words, 5 * 4 = 20 bytes, so the ICMP message starts at
    // offset 20.
    uint8_t pkt[20 + DISC_ECHO_SIZE] = {0x45};
    memcpy(pkt + 12, &asked, 4);
    discEchoRequest(pkt + 20, 0x1234);
    // ICMP type 0 is an echo reply.
    pkt[20] = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(discEchoReplyCheck(pkt, sizeof pkt, asked, 0x1234));
}
BENCHMARK(BM_EchoReplyCheck);

}  // namespace

BENCHMARK_MAIN();
