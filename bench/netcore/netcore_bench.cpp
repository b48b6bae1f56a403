// Per-packet costs: classifying a ping reply, a traceroute answer, recording
// a request and its reply in the ping book, decoding a DNS answer.
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "dns_message.h"
#include "cnetbase.h"
#include "icmp_answer.h"
#include "icmp_packets.h"
#include "kodns.h"
#include "ping_book.h"

namespace {

// Goes into the packets built below and is also the id the classifiers are told to look for, so
// the matching path is the one timed.
constexpr uint16_t kId = 0xBEEF;

void BM_U16CheckSum(benchmark::State& state)
{
    // Filled before the loop, so neither the allocation nor the fill is timed.
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0xA5);
    for (auto _ : state)
        benchmark::DoNotOptimize(CNetBase::u16CheckSum(data.data(), static_cast<int>(data.size())));
    // Total bytes over all iterations, which gives a throughput comparable between the 64 and 1500
    // byte runs.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_U16CheckSum)->Arg(64)->Arg(1500);

void BM_PingClassifier(benchmark::State& state)
{
    icmptest::Bytes d = icmptest::ip4(icmptest::icmp(0, kId, 7, 56));
    PingReplyInfo info;
    for (auto _ : state) {
        int code = classifyPingReply(d.data(), static_cast<int>(d.size()), AF_INET, kId, 64, &info);
        // Both the code and the filled struct are kept alive, or the compiler could drop the work
        // that produces them.
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_PingClassifier);

void BM_TraceClassifier(benchmark::State& state)
{
    icmptest::Bytes probe = icmptest::icmp(8, kId, 3, 64);
    // The echo request is wrapped as the quoted packet of an ICMP error, so kId sits behind two IP
    // headers and the error header.
    icmptest::Bytes d = icmptest::ip4(icmptest::icmpError(icmptest::ip4(probe, 1, 1)));
    TraceAnswerInfo info;
    for (auto _ : state) {
        int code = classifyTraceAnswer(d.data(), static_cast<int>(d.size()), AF_INET, kId, &info);
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_TraceClassifier);

void BM_PingBookSendAndReply(benchmark::State& state)
{
    pingbook::Book book;
    book.start(65536, 1000000);
    int64_t t = 1;
    for (auto _ : state) {
        // Each request is answered before the next is sent, with a reply time 50 after the send
        // time.
        uint16_t seq = book.noteSent(t);
        benchmark::DoNotOptimize(book.noteReply(seq, t + 50));
        t += 10;
        if ((t & 0xFFFF) == 0)
            book.finaliseDue(t);
    }
}
BENCHMARK(BM_PingBookSendAndReply);

void BM_DnsDecode(benchmark::State& state)
{
    using namespace dnstest;
    Message m(0x1234);
    // Offset 12 is the question name, right after the DNS header. The question takes 18 name bytes
    // plus 4 for type and class, and the CNAME record has 12 bytes before its data, so 12 + 22 +
    // 12 = 46 points at the edge name that owns both A records.
    m.question(name("www.example.test"), 1)
        .record(pointer(12), 5, name("edge.cdn.example.test"))
        .a(pointer(12 + 22 + 12), 192, 0, 2, 7)
        .a(pointer(12 + 22 + 12), 192, 0, 2, 8);
    static kodns_answer ans;
    for (auto _ : state) {
        int code = kodns_decode_response(m.bytes().data(), static_cast<int>(m.size()), 0x1234, KODNS_TYPE_A,
                                         "www.example.test", &ans);
        benchmark::DoNotOptimize(code);
    }
}
BENCHMARK(BM_DnsDecode);

}  // namespace

BENCHMARK_MAIN();
