// The per-frame costs of the streams and VLAN ARP: the tag codec (insert,
// match, remove, the outer tag put back), the classifier over ten streams
// and the echo reply.
#include "tap_frame.h"
#include "vlan_frame.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

namespace {

// An Ethernet header (two addresses of 0x02 bytes, type 0x0800 for IPv4) before a filler of 0x5A.
// Built at full buffer size and then cut to len: shrinking a vector keeps its capacity.
std::vector<uint8_t> frame(size_t len)
{
    std::vector<uint8_t> f(vlanframe::kFrameBuf, 0x5A);
    memset(f.data(), 0x02, 12);
    f[12] = 0x08;
    f[13] = 0x00;
    f.resize(len);
    return f;
}

const vlanframe::Tag kTags[] = {vlanframe::makeTag(0x88A8, 5, 10), vlanframe::makeTag(0x8100, 1, 20),
                                vlanframe::makeTag(0x8100, 0, 30)};

void BM_TagInsertMatchRemove(benchmark::State& state)
{
    const size_t len = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> buf = frame(len);
    // Three tags of 4 bytes need 12 bytes of room: 64 grows to 76, 1514 to 1526. Removing them
    // inside the loop brings the frame back to len for the next round.
    buf.resize(len + 12);
    for (auto _ : state) {
        size_t n = vlanframe::insertTags(buf.data(), len, buf.size(), kTags, 3);
        bool m = vlanframe::matchTags(buf.data(), n, kTags, 3);
        n = vlanframe::removeTags(buf.data(), n, 3);
        benchmark::DoNotOptimize(m);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_TagInsertMatchRemove)->Arg(64)->Arg(1514);

void BM_RestoreOuterTag(benchmark::State& state)
{
    std::vector<uint8_t> buf = frame(1514);
    buf.resize(1518);
    vlanframe::AuxTag aux;
    aux.present = aux.tpidKnown = true;
    aux.tpid = 0x8100;
    aux.tci = 10;
    for (auto _ : state) {
        size_t n = vlanframe::restoreOuterTag(buf.data(), 1514, buf.size(), aux);
        benchmark::DoNotOptimize(n);
        // Takes the tag off again so each round starts from 1514 bytes. It lies inside the loop,
        // so the time covers both calls.
        vlanframe::removeTags(buf.data(), n, 1);
    }
}
BENCHMARK(BM_RestoreOuterTag);

void BM_ClassifyTenStreams(benchmark::State& state)
{
    tapframe::StreamView views[10];
    for (int i = 0; i < 10; ++i) {
        views[i].usable = views[i].up = views[i].hasIp = true;
        views[i].mac[0] = 0x02;
        views[i].mac[5] = static_cast<uint8_t>(i);
        views[i].ip.s_addr = htonl(0xC6336432u + static_cast<uint32_t>(i));
        views[i].tagNum = i % 3;
        for (int t = 0; t < views[i].tagNum; ++t)
            views[i].tags[t] = kTags[t];
    }
    // A unicast IPv4 frame for stream 9 (untagged), and a broadcast.
    std::vector<uint8_t> uni = frame(98);
    memcpy(uni.data(), views[9].mac, 6);
    // An IPv4 header of 20 bytes with protocol 17 (UDP) at offset 9 and the destination at offset
    // 16. Address and MAC are both copied from stream 9, so the frame fits that view.
    uni[14] = 0x45;
    uni[14 + 9] = 17;
    memcpy(uni.data() + 14 + 16, &views[9].ip, 4);
    std::vector<uint8_t> bc = frame(60);
    memset(bc.data(), 0xFF, 6);
    const bool broadcast = state.range(0);
    const std::vector<uint8_t>& f = broadcast ? bc : uni;
    for (auto _ : state) {
        tapframe::Decision d = tapframe::classify(f.data(), f.size(), views, 10);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_ClassifyTenStreams)->Arg(0)->Arg(1);

void BM_EchoReply(benchmark::State& state)
{
    const size_t payload = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> req = frame(14 + 20 + 8 + payload);
    uint8_t* ip = req.data() + 14;
    // Clears the 20 bytes of IP header and 8 of ICMP header, then sets just the fields of an echo
    // request: protocol 1 and ICMP type 8.
    memset(ip, 0, 28);
    ip[0] = 0x45;
    const size_t total = 28 + payload;
    // The total length is stored high byte first: 1472 bytes of payload make 1500, written as 0x05
    // 0xDC.
    ip[2] = static_cast<uint8_t>(total >> 8);
    ip[3] = static_cast<uint8_t>(total);
    ip[9] = 1;
    ip[20] = 8;
    std::vector<uint8_t> out(tapframe::kEchoReplyBuf);
    for (auto _ : state) {
        size_t n = tapframe::buildEchoReply(req.data(), req.size(), kTags, 2, out.data(), out.size());
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_EchoReply)->Arg(56)->Arg(1472);

}  // namespace

BENCHMARK_MAIN();
