// The capture end to end: netagent in a namespace with port 3 on p3, trafgen
// sending from the other end of the wire (sequence numbers, one CPU, 20,000
// frames a second, tagged and untagged), tcpdump on the same device at the
// same time; iptools-cli runs the capture. Ours must be contained in tcpdump's,
// byte for byte, and the standard tools must read our file.
#include "capture_bed.h"
#include "test_env.h"
#include "transfer_testbed.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace b500test;

namespace {

TEST(PCapE2e, OursIsAPartOfTcpdumpsCapture)
{
    CaptureBed bed;
    std::string why;
    if (!bed.up(&why)) {
        if (!netnsUnavailable().empty() || why.find("needs") == 0)
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    const std::string theirs = bed.scratch() + "/tcpdump.pcap";
    Peer tcpdump, untagged, tagged;
    ASSERT_TRUE(bed.startTcpdump(tcpdump, theirs, &why)) << why;
    ASSERT_TRUE(bed.startTrafgen(untagged, CaptureBed::sequenceConfig(64), 200000, 10000, &why)) << why;
    ASSERT_TRUE(bed.startTrafgen(tagged, CaptureBed::sequenceConfig(1514, true), 200000, 10000, &why)) << why;

    b500::ProcessResult r = bed.agent().cli({"--timeout", "30", "pcap", "--port", "3", "--for", "5"}, "", 120000);
    untagged.stop();
    tagged.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tcpdump.stop();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    auto lines = transfertest::linesOfType(transfertest::parseCliLines(r.out), eIPC_rpt_PCap_result);
    ASSERT_FALSE(lines.empty()) << r.out;
    EXPECT_EQ(lines.back().num("overall_step"), 6);
    const long pktNum = lines.back().num("pkt_num");
    EXPECT_GT(pktNum, 1000);

    std::vector<PcapRecord> ours, all;
    ASSERT_TRUE(readPcapFile(bed.captureFile(), &ours));
    ASSERT_TRUE(readPcapFile(theirs, &all));
    EXPECT_EQ(static_cast<long>(ours.size()), pktNum) << "pkt_num is the number of records";
    std::map<std::vector<uint8_t>, int> tcpdumpFrames;
    for (const PcapRecord& rec : all)
        ++tcpdumpFrames[rec.data];
    int missing = 0, tagsSeen = 0;
    for (const PcapRecord& rec : ours) {
        EXPECT_EQ(rec.caplen, rec.data.size());
        auto it = tcpdumpFrames.find(rec.data);
        if (it == tcpdumpFrames.end() || it->second == 0)
            ++missing;
        else
            --it->second;
        tagsSeen += rec.data.size() > 13 && rec.data[12] == 0x81 && rec.data[13] == 0x00;
    }
    EXPECT_EQ(missing, 0) << "frames of ours that tcpdump did not see";
    EXPECT_GT(tagsSeen, 0) << "802.1Q tags as on the wire";

    b500::ProcessOptions o;
    o.timeoutMs = 60000;
    b500::ProcessResult caps = b500::runProcess({"capinfos", "-c", "-M", bed.captureFile()}, o);
    EXPECT_TRUE(caps.ok()) << caps.err;
    EXPECT_NE(caps.out.find("Number of packets:   " + std::to_string(pktNum)), std::string::npos) << caps.out;
    b500::ProcessResult shark = b500::runProcess({"tshark", "-r", bed.captureFile(), "-q", "-z", "io,stat,0"}, o);
    EXPECT_TRUE(shark.ok()) << shark.err;
    EXPECT_NE(shark.out.find(std::to_string(pktNum)), std::string::npos) << shark.out;
}

}  // namespace
