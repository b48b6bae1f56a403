// The capture engine's threads on the 10GE port's stand-in driver (no
// network needed, so it also runs under ThreadSanitizer): frames served in
// the driver's batches, the driver's failures, the stop and its drain, and
// the progress reports.
#include "pcap_world.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace pcaptest;

namespace {

// Byte i is seq * 7 + i modulo 256, so frame 0 starts 0, 1, 2 and frame 1 starts 7, 8, 9.
// Neighbouring frames differ at each position, which exposes mixed-up or shifted data.
std::vector<uint8_t> frameOf(uint32_t seq, size_t len)
{
    std::vector<uint8_t> f(len);
    for (size_t i = 0; i < len; ++i)
        f[i] = static_cast<uint8_t>(seq * 7 + i);
    return f;
}

std::vector<std::vector<uint8_t>> framesOf(const std::vector<size_t>& lengths)
{
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < lengths.size(); ++i)
        out.push_back(frameOf(static_cast<uint32_t>(i), lengths[i]));
    return out;
}

class TenGCapture : public ::testing::Test {
protected:
    void SetUp() override { world_ = std::make_unique<PCapWorld>(); }
    // Call this before run(). Both files are replaced whole, so a case in a loop inherits neither
    // frames nor script lines from the one before it.
    void serve(const std::vector<std::vector<uint8_t>>& frames, const std::string& script)
    {
        writePcap(world_->root() + "/run/tengecap/eth5/capture.pcap", frames);
        world_->write("/run/tengecap/eth5/script", script);
    }
    std::unique_ptr<PCapWorld> world_;
};

TEST_F(TenGCapture, FramesOfTheDriverEndTheCaptureOnTheirOwn)
{
    // The lengths cover both sides of the 2,048-byte cut: 4,000 and 65,535 are stored shortened,
    // while their records must still state the full length.
    const auto frames = framesOf({60, 1514, 4000, 65535, 64});
    struct Case {
        const char* what;
        std::string script;
    } cases[] = {
        {"ready at once", ""},
        {"ready after two queries", "ready_after 2\n"},
        {"two frames a batch", "batch 2\n"},
    };
    for (const Case& c : cases) {
        serve(frames, c.script);
        // No report asks for a stop, so the run has to end once the driver's five frames are
        // through.
        ObjectRun r = world_->run(1, "unused", pcapSetup(), never, 60000);
        auto res = results(r);
        ASSERT_FALSE(res.empty()) << c.what;
        EXPECT_FALSE(r.timedOut) << c.what << ": the capture ends after all_packets frames";
        const auto& fin = res.back();
        EXPECT_EQ(fin.overall_step, 6u) << c.what;
        EXPECT_EQ(fin.summary.pkt_num, 5) << c.what;
        std::vector<Record> recs;
        ASSERT_TRUE(readPcap(world_->captureFile(), &recs)) << c.what;
        ASSERT_EQ(recs.size(), 5u) << c.what;
        for (size_t i = 0; i < recs.size(); ++i) {
            const size_t stored = frames[i].size() < 2048 ? frames[i].size() : 2048;
            EXPECT_EQ(recs[i].len, frames[i].size()) << c.what << " #" << i;
            EXPECT_EQ(recs[i].caplen, stored) << c.what << " #" << i;
            EXPECT_EQ(recs[i].data, std::vector<uint8_t>(frames[i].begin(), frames[i].begin() + stored))
                << c.what << " #" << i;
        }
        // Stored bytes are 60 + 1514 + 2048 + 2048 + 64 = 5,734. With five record headers of 16
        // bytes pkt_len is 5,814, and with the file header the size is 5,838; pkt_size is the
        // stored bytes alone.
        EXPECT_EQ(fin.file_size, 24 + 5 * 16 + 60 + 1514 + 2048 + 2048 + 64u) << c.what;
        EXPECT_EQ(fin.summary.pkt_len, fin.file_size - 24) << c.what;
        EXPECT_EQ(fin.summary.pkt_size, static_cast<int32_t>(fin.summary.pkt_len - 5 * 16)) << c.what;
        EXPECT_STREQ(fin.file_name, "/tmp/tmp-pcap.pcap");
        EXPECT_STREQ(fin.summary.description, "Ethernet II(DIX)");
    }
}

TEST_F(TenGCapture, APrefixPastTheBufferEndsTheBatch)
{
    // The large all_packets keeps the capture from ending by itself, so the stop comes from the
    // first progress report.
    serve(framesOf({60}), "past_buffer\nall_packets 1000\n");
    ObjectRun r = world_->run(1, "unused", pcapSetup(), [](const AgentReport& rep) {
        return rep.as<stIPC_PCap_result>().overall_step == 4;
    });
    auto res = results(r);
    std::vector<Record> recs;
    ASSERT_TRUE(readPcap(world_->captureFile(), &recs));
    // The frame, then the fillers that fit; the prefix past the end is not a frame.
    size_t fillers = 0;
    // The 60-byte frame and its 4-byte prefix use 64 bytes of the 1 MiB buffer, and each filler
    // takes 65,539. Fifteen fit and leave 65,427 bytes, too few for another, so 16 records are
    // expected.
    for (size_t left = 1048576 - 64; left > 4 + 65535; left -= 4 + 65535)
        ++fillers;
    ASSERT_EQ(recs.size(), 1 + fillers);
    EXPECT_EQ(recs[0].len, 60u);
    for (size_t i = 1; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].len, 65535u);
        EXPECT_EQ(recs[i].caplen, 2048u);
    }
    EXPECT_EQ(res.back().overall_step, 6u);
    EXPECT_EQ(res.back().summary.pkt_num, static_cast<int>(recs.size()));
}

TEST_F(TenGCapture, DriverFailuresEndTheRunAsFailed)
{
    const auto frames = framesOf({60, 61, 62});
    struct Case {
        const char* what;
        std::string script;
    } cases[] = {
        {"query fails", "fail_query\n"},
        {"read fails", "fail_read\n"},
        {"null buffer address", "null_address\n"},
    };
    // Each row serves three good frames, so a count of 0 and a bare 24-byte header show that none
    // was written after the failure.
    for (const Case& c : cases) {
        serve(frames, c.script);
        ObjectRun r = world_->run(2, "unused", pcapSetup(), never, 60000);
        auto res = results(r);
        ASSERT_FALSE(res.empty()) << c.what;
        EXPECT_FALSE(r.timedOut) << c.what;
        EXPECT_EQ(res.back().overall_step, 5u) << c.what;
        EXPECT_EQ(res.back().summary.pkt_num, 0) << c.what;
        EXPECT_EQ(res.back().file_size, 24u) << c.what;
    }
}

TEST_F(TenGCapture, WithoutADriverPortsOneAndTwoDoNotStart)
{
    const std::string root = world_->root();
    // The root is copied first because the variable has to be restored from it. It is put back
    // before the checks, so an ASSERT that returns early cannot leave it unset.
    unsetenv("B500_FAKEROOT");
    ObjectRun r = world_->run(1, "unused", pcapSetup(), never, 30000);
    setenv("B500_FAKEROOT", root.c_str(), 1);
    auto res = results(r);
    ASSERT_EQ(res.size(), 1u) << "one report";
    EXPECT_EQ(res[0].overall_step, 5u);
    EXPECT_EQ(res[0].file_size, 24u);
    EXPECT_EQ(res[0].summary.pkt_num, 0);
    EXPECT_FALSE(r.timedOut);
}

TEST_F(TenGCapture, StopBeforeAFrameLeavesTheHeaderOnly)
{
    // The driver would need 100,000 queries to become ready, so the bound of 1,500 ms sends the
    // stop first. A stopped capture without frames still ends with step 6, not with the failed
    // step 5.
    serve(framesOf({60}), "ready_after 100000\n");
    ObjectRun r = world_->run(1, "unused", pcapSetup(), never, 1500);
    auto res = results(r);
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res[0].overall_step, 6u);
    EXPECT_EQ(res[0].file_size, 24u);
    EXPECT_EQ(res[0].summary.pkt_num, 0);
    std::vector<Record> recs;
    uint32_t snaplen = 0, linktype = 0;
    ASSERT_TRUE(readPcap(world_->captureFile(), &recs, &snaplen, &linktype));
    EXPECT_TRUE(recs.empty());
    // The file header states 65,535 although records are cut at 2,048. Link type 1 is Ethernet.
    EXPECT_EQ(snaplen, 65535u);
    EXPECT_EQ(linktype, 1u);
}

TEST_F(TenGCapture, ProgressReportsChainTheirStretches)
{
    // Two frames a second; the stop comes after the third progress report.
    serve(framesOf({100, 200, 300, 400, 500, 600, 700, 800}), "batch 2\nall_packets 100\n");
    // The counter rises only for reports with step 4, because && skips the increment for others.
    int progress = 0;
    ObjectRun r = world_->run(1, "unused", pcapSetup(), [&](const AgentReport& rep) {
        return rep.as<stIPC_PCap_result>().overall_step == 4 && ++progress == 3;
    });
    auto res = results(r);
    ASSERT_GE(res.size(), 4u);
    // The first stretch begins right after the 24-byte file header, and each next one begins where
    // the last ended, so the final end equals the file size.
    EXPECT_EQ(res[0].cur_offset, 24);
    int frames = 0;
    // The loop leaves out the last report, which is the final one; its stretch may be empty, so it
    // is only added to the sum below.
    for (size_t i = 0; i + 1 < res.size(); ++i) {
        EXPECT_EQ(res[i].overall_step, 4u);
        EXPECT_EQ(res[i + 1].cur_offset, res[i].cur_offset + res[i].cur_pktsize) << "report " << i;
        EXPECT_GT(res[i].cur_pktnum, 0) << "a progress report covers something new";
        frames += res[i].cur_pktnum;
    }
    frames += res.back().cur_pktnum;
    EXPECT_EQ(frames, res.back().summary.pkt_num) << "the stretches cover every record";
    EXPECT_EQ(static_cast<uint64_t>(res.back().cur_offset + res.back().cur_pktsize), res.back().file_size);
}

TEST_F(TenGCapture, ZeroLengthEndsTheBatchAndABurstOfStopsOneFinal)
{
    // The script counts from 0: frames 0 and 1 are kept, and the zero length in place of frame 2
    // hides the rest of the batch.
    serve(framesOf({60, 70, 80, 90}), "zero_length_at 2\n");
    ObjectRun r = world_->run(1, "unused", pcapSetup(), [](const AgentReport& rep) {
        if (rep.as<stIPC_PCap_result>().overall_step != 4)
            return false;
        // A burst: the stop command and the agent's own end come together.
        for (int i = 0; i < 3; ++i)
            kill(getpid(), SIGTERM);
        // Returning true makes run() send one more SIGTERM on top of the three; results() then
        // checks that there was still one final report.
        return true;
    });
    auto res = results(r);
    EXPECT_EQ(res.back().overall_step, 6u);
    EXPECT_EQ(res.back().summary.pkt_num, 2) << "the frames before the zero length";
}

}  // namespace
