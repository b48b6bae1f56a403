// Per-packet costs of the PPP stack: the discovery tag walk, our answers to
// an LCP and an IPCP Configure-Request, the CHAP-MD5 value and a pppd log
// line.
#include "ppp_dialup_log.h"
#include "ppp_wire.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace pppwire;

namespace {

// Measures small PPP parsing and reply functions one at a time on fixed input. Binary input is
// prepared before the timed loop, so building it is not counted, and a result goes to
// DoNotOptimize so that the compiler cannot drop the work. The five tags built here feed the tag
// walk.
std::vector<uint8_t> padoTags()
{
    std::vector<uint8_t> t;
    // Type and length go out high byte first: 12 bytes of payload are announced as 00 0c, then the
    // fill follows.
    auto add = [&](uint16_t type, size_t n, uint8_t fill) {
        t.push_back(static_cast<uint8_t>(type >> 8));
        t.push_back(static_cast<uint8_t>(type));
        t.push_back(static_cast<uint8_t>(n >> 8));
        t.push_back(static_cast<uint8_t>(n));
        t.insert(t.end(), n, fill);
    };
    add(kTagServiceName, 0, 0);
    add(kTagACName, 12, 'a');
    add(kTagHostUniq, 16, 'a');
    add(kTagACCookie, 20, 'c');
    add(kTagVendorSpecific, 24, 'v');
    return t;
}

void BM_TagWalk(benchmark::State& state)
{
    const std::vector<uint8_t> tags = padoTags();
    for (auto _ : state) {
        PppoeTagReader rd(tags.data(), static_cast<int>(tags.size()));
        PppoeTag t;
        int n = 0;
        // The lengths add up to 72 (0 + 12 + 16 + 20 + 24).
        while (rd.next(&t) == 1)
            n += t.length;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_TagWalk);

void BM_LcpReply(benchmark::State& state)
{
    // The options fill the array exactly: MRU 1492, CHAP with MD5, a magic number and the two
    // header compressions.
    const uint8_t req[] = {1, 4, 0x05, 0xd4, 3, 5, 0xc2, 0x23, 5, 5, 6, 1, 2, 3, 4, 7, 2, 8, 2};
    LcpReply r;
    for (auto _ : state) {
        lcpDecideReply(req, sizeof req, 1492, kAuthChapAndPap, &r);
        benchmark::DoNotOptimize(r.code);
    }
}
BENCHMARK(BM_LcpReply);

void BM_IpcpReply(benchmark::State& state)
{
    const uint8_t req[] = {3, 6, 10, 64, 0, 1, 2, 6, 0, 0x2d, 0x0f, 1};
    IpcpReply r;
    for (auto _ : state) {
        ipcpDecideReply(req, sizeof req, &r);
        benchmark::DoNotOptimize(r.code);
    }
}
BENCHMARK(BM_IpcpReply);

void BM_ChapMd5(benchmark::State& state)
{
    const uint8_t challenge[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t out[kChapMd5Size];
    for (auto _ : state) {
        // The 8 is the length of the secret without its terminating zero.
        chapMd5(7, "secret-1", 8, challenge, sizeof challenge, out);
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_ChapMd5);

void BM_PppdLogLine(benchmark::State& state)
{
    for (auto _ : state) {
        pppdlog::Event e = pppdlog::parseLine("ipcp: secondary DNS address 10.1.0.54");
        benchmark::DoNotOptimize(e.addr);
    }
}
BENCHMARK(BM_PppdLogLine);

}  // namespace

BENCHMARK_MAIN();
