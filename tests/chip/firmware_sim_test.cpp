// Firmware download, controller start and the chip's message paths on the
// simulated module (manual clock, strict simulator, console captured).
#include "chip_sim_fixture.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace chiptest;

namespace {


// An answer shorter than the 4-byte header, such as the empty one after a time-out, gives id 0, so
// the id check fails instead of reading past the end.
uint16_t idOf(const Bytes& m) { return m.size() >= 4 ? static_cast<uint16_t>(GET_IDC_HEADER_MSGID(m.data())) : 0; }

TEST_F(ChipSim, ChipStartLoadsBothImagesAndTheControllerComesUp)
{
    // Both straps run on the same fixture, so the second pass also restarts a chip whose
    // controller is already up.
    for (int efm : {1, 0}) {
        SCOPED_TRACE(efm);
        int rc = -1;
        int64_t started = 0;
        std::string text = captured([&] {
            rc = initFirmware(efm);
            // Taken as soon as initFirmware returns, so that the time measured below is the
            // controller's own boot.
            started = clock().monotonicNs();
        });
        ASSERT_EQ(0, rc) << tail(text);
        EXPECT_EQ(efm ? 1u : 4u, sim().chipStrap());
        // The same frame counts are expected on both passes, so ramFrames must count one start and
        // not add up over several.
        EXPECT_EQ(2634u, chip().ramFrames(sim::FwSection::LdspCode));
        EXPECT_EQ(878u, chip().ramFrames(sim::FwSection::LdspData));
        EXPECT_EQ(147u, chip().ramFrames(sim::FwSection::IdcBoot));
        EXPECT_EQ(2048u, chip().ramFrames(sim::FwSection::IdcCode));
        EXPECT_EQ(1025u, chip().ramFrames(sim::FwSection::IdcData));
        EXPECT_TRUE(contains(text, "TRX4_DRV: IDC FW Load: counter = 98\r\n"));
        EXPECT_TRUE(contains(text, "TRX4_DRV: LDSP Firmware download complete\r"));
        EXPECT_TRUE(contains(text, "TRX4_DRV: IDC Firmware started\r"));
        EXPECT_TRUE(contains(text, "TRX4_DRV: MPI_CON = 00\n\r"));
        // The start used the SCI bridge for the downloads; once the controller runs, messages go
        // over MPI.
        EXPECT_FALSE(g_trxDev.bSendIdcViaSciBridge);
        EXPECT_TRUE(g_trxDev.bFwDownloaded);

        Bytes evt;
        captured([&] { evt = waitMessage(); });
        const int64_t took = clock().monotonicNs() - started;
        ASSERT_EQ(8u, evt.size());
        EXPECT_EQ(0x680u, idOf(evt));
        EXPECT_EQ(1u, trx4wire::getLe32(&evt[4])) << "LastResetReason";
        // The event is due about 200 ms after the start returns. bootByShells relies on this too
        // when it advances the clock by 250 ms before draining.
        EXPECT_GE(took, 195 * kMs);
        EXPECT_LE(took, 210 * kMs);
    }
}

TEST_F(ChipSim, CommandsAndAcknowledgementsOverMpi)
{
    int rc = -1, sent = 0;
    Bytes evt, ack;
    std::string text = captured([&] {
        rc = initFirmware(1);
        // The start-up event has to be taken first, or the next waitMessage would return it in
        // place of the acknowledgement.
        evt = waitMessage();
        const unsigned char link0[4] = {0, 0, 0, 0};
        sent = chip_send_idc_msg(0x160, link0, sizeof link0);
        ack = waitMessage();
    });
    ASSERT_EQ(0, rc) << tail(text);
    EXPECT_EQ(0x680u, idOf(evt));
    EXPECT_EQ(1, sent);
    ASSERT_EQ(4u, ack.size()) << tail(text);
    // An acknowledgement carries the command's id plus 0x200, here 0x160 + 0x200 = 0x360.
    EXPECT_EQ(0x360u, idOf(ack));
    EXPECT_EQ(0u, GET_IDC_HEADER_RC(ack.data()));
    EXPECT_EQ(0x7FFu, GET_IDC_HEADER_TCID(ack.data()));
    // Nothing is counted up to here, so the bit tested after the next command comes from the armed
    // fault.
    EXPECT_EQ(0u, g_trxDev.uStatistics.load());

    arm("ack_tcid", {{"value", 0x123}});
    captured([&] {
        chip_send_idc_msg(0x164, nullptr, 8);
        ack = waitMessage();
    });
    // The acknowledgement with the foreign transaction id is still delivered; the driver only
    // notes it in the statistics.
    EXPECT_EQ(0x364u, idOf(ack));
    EXPECT_TRUE(g_trxDev.uStatistics.load() & TRX4_STAT_ACK_OTHER_TCID);

    arm("efstat_zero");
    text = captured([&] {
        chip().injectEgress({0x00, 0xD1, 0xFF, 0x07}, 1);
        Trx4_Poll_Check(&g_trxDev);
        // Takes out whatever the injected message left behind, so that the next waitMessage sees
        // the alarm and nothing older.
        drain();
    });
    EXPECT_TRUE(contains(text, "TRX4_DRV: Trx4_Mpi_RxInt: RX Error, message with length 0\r"));

    // A message that does not follow the format: an alarm with the reason
    // (2: the length field) and no acknowledgement.
    expectAnomaly("idc_protocol");
    // The first two bytes are the little-endian value 0x2200. Shifted right by 5 it gives id
    // 0x110, and the low bits, the word count, are 0.
    const unsigned char bad[8] = {0x00, 0x22, 0xFF, 0x07, 1, 2, 3, 4};  // says 0 words, carries 4
    Bytes alm;
    captured([&] {
        sent = Trx4_Send_IDC_Msg(&g_trxDev, bad, 8);
        alm = waitMessage();
    });
    // Trx4_Send_IDC_Msg returns the number of bytes sent, header included, where chip_send_idc_msg
    // returns 1. The send itself succeeds; the objection comes from the controller.
    EXPECT_EQ(8, sent);
    ASSERT_EQ(8u, alm.size());
    EXPECT_EQ(0x601u, idOf(alm));
    EXPECT_EQ(2u, trx4wire::getLe32(&alm[4]));
}

TEST_F(ChipSim, SendsToASilentOrResetController)
{
    struct Case {
        const char* fault;
        const char* text;
    } cases[] = {
        {"ingress_stuck", "TRX4_DRV: ERROR - FW not responding\r"},
        {"chip_reset", "TRX4_DRV: ERROR - FW not loaded, driver not initialzed after reset\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        int rc = -1;
        captured([&] {
            rc = initFirmware(1);
            // Takes the start-up event, so the controller is known to be up before the fault is
            // armed.
            waitMessage();
        });
        ASSERT_EQ(0, rc);
        arm(c.fault);
        const int64_t t0 = clock().monotonicNs();
        // Both start at the value that would fail the check, so a send that never ran cannot pass.
        int first = 0, second = 1;
        std::string text = captured([&] {
            first = chip_send_idc_msg(0x110, nullptr, 0);
            second = chip_send_idc_msg(0x110, nullptr, 0);
        });
        EXPECT_EQ(1, first) << "the first send only hands the message over";
        EXPECT_EQ(0, second);
        EXPECT_TRUE(contains(text, c.text)) << tail(text);
        size_t tries = 0;
        // Moving on by one after each match keeps find from returning the same line again.
        for (size_t at = 0; (at = text.find("MPI message sending failed.\r", at)) != std::string::npos; ++at)
            ++tries;
        EXPECT_EQ(5u, tries);
        // Five tries of nine 10 ms waits make at least 450 ms of clock time.
        EXPECT_GE(clock().monotonicNs() - t0, 5 * 9 * 10 * kMs);
        // The next pass boots the chip again and must not meet this fault while doing so.
        sim().faults().disarmAll();
    }
}

TEST_F(ChipSim, BadImagesAreRefusedBeforeAnyFrame)
{
    struct Case {
        const char* file;
        bool ldsp;
        const char* text;
    } cases[] = {
        {"idc-23-bytes.bin", false, "TRX4_DRV: ERROR - IDC image size is invalid\r\n"},
        {"idc-code-beyond-size.bin", false,
         "IDC image invalid (offset code), offset code = 0x0002C055, end = 0x0002C054\r\n"},
        {"idc-data-beyond-size.bin", false, "TRX4_DRV: ERROR - IDC image invalid (offset data)\r\n"},
        {"idc-data-before-code.bin", false, "TRX4_DRV: ERROR - IDC image invalid (code size)\r\n"},
        {"idc-data-in-trailer.bin", false, "TRX4_DRV: ERROR - IDC image invalid (data size)\r\n"},
        {"ldsp-short.bin", true, "TRX4_DRV: ERROR - LDSP image size invalid\r\n"},
    };
    // One bring-up serves all rows, because a refused image sends nothing that could change the
    // state of the transport.
    bridgeUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes image = readVariant(c.file);
        ASSERT_FALSE(image.empty());
        // bridgeUp has already sent a message, so the test compares with the count before the call
        // and not with zero.
        const size_t frames = sim().trace().entries("sci").size();
        int rc = -1;
        std::string text = captured([&] {
            rc = c.ldsp ? Trx4_DSL_Download(&g_trxDev, image.data(), static_cast<unsigned>(image.size()))
                        : Trx4_IDC_Download(&g_trxDev, image.data(), static_cast<unsigned>(image.size()));
        });
        // The download functions return 0 for failure, the opposite of initFirmware, where 0 means
        // success.
        EXPECT_EQ(0, rc);
        EXPECT_TRUE(contains(text, c.text)) << text;
        EXPECT_EQ(frames, sim().trace().entries("sci").size());
        EXPECT_EQ(0u, chip().ramFrames(c.ldsp ? sim::FwSection::LdspCode : sim::FwSection::IdcBoot));
    }
}

TEST_F(ChipSim, ImageWithAWrongTrailerCrcTimesOut)
{
    bridgeUp();
    Bytes image = readVariant("ldsp-bad-data-crc.bin");
    int rc = -1;
    std::string text = captured([&] { rc = Trx4_DSL_Download(&g_trxDev, image.data(), static_cast<unsigned>(image.size())); });
    EXPECT_EQ(0, rc);
    // Only the data CRC in the trailer is wrong, so the code section passes its check first. The
    // data check then compares in vain until it times out, as it does with a wrong answer from the
    // chip.
    EXPECT_TRUE(contains(text, "TRX4_DRV: ERROR - DSL data CRC waiting timeout\r\n")) << tail(text);
}

TEST_F(ChipSim, ControllerThatNeverBootsAndOneThatCannot)
{
    arm("boot_never");
    int rc = -1;
    Bytes evt;
    std::string text = captured([&] {
        rc = initFirmware(1);
        // Polls for the full default limit of 2000 ms, ten times the normal boot time, before it
        // gives up and returns an empty message.
        evt = waitMessage();
    });
    // A return of 0 and the "started" text only say that the start commands were accepted. Whether
    // the controller runs is shown by its 0x680 event, which is absent here.
    EXPECT_EQ(0, rc);
    EXPECT_TRUE(contains(text, "TRX4_DRV: IDC Firmware started\r"));
    EXPECT_TRUE(evt.empty());
    EXPECT_FALSE(chip().idcRunning());

    // FWGP1 while MPI_CON still holds the controller.
    expectAnomaly("boot_refused");
    // bridgeUp inside it resets the chip first. With release false the MPI_CON write is skipped,
    // and the helper's last assertion then requires that the controller is not running.
    bootByShells(false);
}

TEST_F(ChipSim, MpiConThatDoesNotReadBack)
{
    bridgeUp();
    struct Case {
        // After 512 mismatches there is one attempt left, which succeeds; 513 use up the last one,
        // and the function returns 0xFF instead of the value written.
        int tries;
        unsigned result;
    } cases[] = {{512, 0x00}, {513, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tries);
        arm("mpi_con_mismatch", {{"tries", c.tries}});
        unsigned back = 0;
        std::string text = captured([&] { back = Trx4_Write_MPI_CON(&g_trxDev, 0x00); });
        EXPECT_EQ(c.result, back);
        EXPECT_EQ(c.result == 0xFF, contains(text, "Trx4_Write_MPI_CON : number of tries expired\r"));
    }
}

TEST_F(ChipSim, SecondStartInARowSucceeds)
{
    int first = -1, second = -1;
    Bytes evt;
    captured([&] {
        first = initFirmware(1);
        // This start begins before the first controller's event has been read. The strap of 4
        // shows that the second start took effect.
        second = initFirmware(0);
        evt = waitMessage();
    });
    EXPECT_EQ(0, first);
    EXPECT_EQ(0, second);
    EXPECT_EQ(4u, sim().chipStrap());
    EXPECT_EQ(0x680u, idOf(evt));
}

}  // namespace

namespace {

// The driver's stand-alone bring-up loop, in a child process on a scaled
// clock: it loads both images, starts the controller, reports the
// initialisation-complete event and configures span 0 (whose acknowledgement
// the loop then prints).
TEST(ChipBringUp, CommandMainStartsTheChipAndConfiguresTheSpan)
{
    const char* bin = std::getenv("B500_BINARY_DIR");
    ASSERT_TRUE(bin && *bin);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        // The driver prints to standard output, so descriptor 1 is pointed at the pipe the parent
        // reads.
        dup2(fds[1], 1);
        b500::setClock(std::make_shared<b500::ScaledClock>(50.0));
        // Set after the fork, so the clock and the environment of the other tests in the parent
        // stay as they were.
        setenv("SHDSL_MODULE", "sim", 1);
        setenv("B500_FAKEROOT", (std::string(bin) + "/sim-root").c_str(), 1);
        // What engine start-up has done before the chip start: window, FPGA
        // image, chip out of reset with its strap.
        if (initShdslMem() != 0 || fpga_dwn(1, SHDSL_FPGA_FILE_TOP) != 0)
            _exit(3);
        chip_switchToEFM(1);
        commandMain(0, nullptr);
        // _exit leaves the child without running the exit handlers and flushing the buffers it
        // inherited from the test process.
        _exit(4);
    }
    // While the parent held its own write end, read would never report end of file if the child
    // exited early.
    close(fds[1]);
    std::string out;
    // The ids are printed in hexadecimal: 264 is command 0x064 plus 0x200. This is the last line
    // the test needs, so seeing it ends the loop.
    const std::string done = "***idc_msg_id = 264 rc=0 ******\r\n";
    // Real time, not the child's scaled clock, limits the wait.
    const int64_t deadline = b500::SystemClock().monotonicNs() + 120LL * b500::kNsPerSec;
    // The search covers all the text so far, because a line may arrive split over two reads.
    while (out.find(done) == std::string::npos && b500::SystemClock().monotonicNs() < deadline) {
        struct pollfd p = {fds[0], POLLIN, 0};
        // The one-second limit lets the loop check the deadline even when the child prints
        // nothing.
        if (poll(&p, 1, 1000) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    // The bring-up loop does not end by itself. waitpid then reaps the child, whether it was
    // killed here or had already exited.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    EXPECT_TRUE(contains(out, "TRX4_DRV: IDC Firmware started\r")) << tail(out);
    EXPECT_TRUE(contains(out, "***idc_msg_id = 680 rc=0 ******\r\nCHIP[00]: EVT_INITIALIZATIONCOMPLETE\n\r"))
        << tail(out);
    EXPECT_TRUE(contains(out, "***idc_msg_id = 208 rc=0 ******\r\n")) << "ACK_TC_FLOWMODIFY";
    EXPECT_TRUE(contains(out, done)) << "ACK_PMD_SPANPROFILEGROUPCONFIG: " << tail(out);
    EXPECT_FALSE(contains(out, "failed ..."));
}

}  // namespace
