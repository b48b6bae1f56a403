// IDC messages, register shell and aux frames over the SCI bridge, with the
// chip's transport and link faults (simulated module, manual clock).
#include "chip_sim_fixture.h"

using namespace chiptest;

namespace {

// Sends IDC messages, register shell commands and aux frames to the simulated chip over the SCI
// bridge and checks how the sender copes with negative acknowledgements, resets and lost replies.
// A test first brings the chip or the bridge up, then arms a fault and makes the call inside
// captured, so that the printed lines can be checked along with the return code. IDC answers are
// fetched with waitMessage, and the odd/even bits of both directions live in g_trxDev. Waiting
// runs on the manual clock, so even half a minute of retries is measured exactly.
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Each search starts behind the last match, so matches do not overlap. The text looked for
    // must not be empty, or the position would never move on.
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}


// One request makes a full exchange: 0x110 goes out and is acknowledged, the chip answers with
// 0x310, and the host acknowledges that. Each direction has its own bit, TxOddEven for sending and
// RxOddEven for receiving.
TEST_F(ChipSim, BridgeMessageIsAcknowledgedAndAnswered)
{
    bootByShells();
    int rc = 0;
    Bytes ack;
    std::string text = captured([&] {
        rc = chip_send_idc_msg(0x110, nullptr, 0);
        ack = waitMessage();
    });
    ASSERT_EQ(1, rc) << tail(text);
    EXPECT_EQ(1, g_trxDev.TranspData.TxOddEven) << "the chip's ACK flips the sender's bit" << text;
    // A 4-byte header followed by 60 bytes of payload.
    ASSERT_EQ(4u + 60u, ack.size()) << "the inventory" << tail(text);
    EXPECT_EQ(0x310u, GET_IDC_HEADER_MSGID(ack.data()));
    // The host acknowledged the chip's transport message with its bit.
    ASSERT_FALSE(chip().hostTransportAcks().empty());
    EXPECT_EQ(Bytes({0xF3, 0xF1, 0x88, 0x00}), chip().hostTransportAcks().back());
    EXPECT_EQ(0, g_trxDev.TranspData.RxOddEven);
}

// A negative acknowledgement is not final: its reason is printed and the message is sent again.
// Reasons 1 to 3 have a text of their own, while 0x54 is reported as an error status.
TEST_F(ChipSim, TransportNaksNameTheirReason)
{
    bootByShells();
    struct Case {
        int reason;
        const char* text;
    } cases[] = {
        {1, "TRX4_DRV: 1byte message\r"},
        {2, "TRX4_DRV: Not a message header (bit 31 set)\r"},
        {3, "TRX4_DRV: Invalid payload length \r"},
        {0x54, "TRX4_DRV: Error status 50 \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Armed without a count, the fault hits a single attempt, so the retry succeeds and the
        // next case starts with a working link.
        arm("tp_nak", {{"reason", c.reason}});
        int rc = 0;
        Bytes ack;
        std::string text = captured([&] {
            rc = chip_send_idc_msg(0x110, nullptr, 0);
            ack = waitMessage();
        });
        EXPECT_EQ(1, rc) << "the second attempt gets through: " << tail(text);
        EXPECT_TRUE(contains(text, "TRX4_DRV: RME: TP ACK - NEG\r"));
        EXPECT_TRUE(contains(text, c.text)) << tail(text);
        EXPECT_TRUE(contains(text, "TRX4_DRV: retry = 1\r\n"));
        EXPECT_EQ(4u + 60u, ack.size());
    }
}

TEST_F(ChipSim, TransportResetRestoresTheBits)
{
    bootByShells();
    int rc = 0;
    // A clean exchange first moves TxOddEven to 1. Without it the bits would still be at their
    // starting values, and a reset that restored nothing would go unnoticed.
    captured([&] {
        rc = chip_send_idc_msg(0x110, nullptr, 0);
        waitMessage();
    });
    ASSERT_EQ(1, rc);
    ASSERT_EQ(1, g_trxDev.TranspData.TxOddEven);
    ASSERT_EQ(0, g_trxDev.TranspData.RxOddEven);
    arm("tp_reset");
    Bytes ack;
    std::string text = captured([&] {
        rc = chip_send_idc_msg(0x110, nullptr, 0);
        ack = waitMessage();
    });
    EXPECT_EQ(1, rc) << tail(text);
    EXPECT_TRUE(contains(text, "TRX4_DRV: RME: TP - RESET\r"));
    EXPECT_EQ(4u + 60u, ack.size()) << tail(text);
    // The chip started again from bit 0 on both sides.
    EXPECT_EQ(Bytes({0xF3, 0xF1, 0x88, 0x00}), chip().hostTransportAcks().back());
}

TEST_F(ChipSim, BridgeMessageWithEveryReplyLost)
{
    bootByShells();
    expectAnomaly("tp_undelivered");
    // Count -1 keeps the fault active for every reply until disarmAll.
    arm("sci_reply_drop", {{"count", -1}});
    const int64_t t0 = clock().monotonicNs();
    int rc = 1;
    std::string text = captured([&] { rc = chip_send_idc_msg(0x110, nullptr, 0); });
    const int64_t took = clock().monotonicNs() - t0;
    EXPECT_EQ(0, rc);
    // Six failed attempts within 30 to 32 s of clock time come to about 5 s each. After the last
    // one the message is discarded, its bytes are printed and the call returns 0.
    EXPECT_EQ(6u, count(text, "TRX4_DRV: ERROR - Message sent, errors = "));
    EXPECT_TRUE(contains(text, "TRX4_DRV: ERROR - Too many repetitions, sending IDC message discarded.\r"
                               "F3 F1 08 00 00 22 FF 07 \r\n"))
        << tail(text);
    EXPECT_GE(took, 30LL * 1000 * kMs);
    EXPECT_LE(took, 32LL * 1000 * kMs);
    sim().faults().disarmAll();
    captured([&] {
        // With the fault gone, lets 100 ms pass and collects what is still pending, so that it
        // does not outlast the test.
        clock().advanceNs(100 * kMs);
        drain();
    });
}

TEST_F(ChipSim, ShellAndAuxFramesGiveUpAfterThreeTries)
{
    bridgeUp();
    // attempt is the line printed for each failed try, last the one printed on giving up, and log
    // the cause reported from below. sci_reply_drop is listed twice because aux and shell frames
    // have separate senders with their own texts.
    struct Case {
        const char* fault;
        bool aux;
        const char* attempt;
        const char* last;
        const char* log;
    } cases[] = {
        {"aux_negative", true, "TRX4_DRV: ERROR - Unable to send AUX message. Try to resent.\r",
         "TRX4_DRV: ERROR - Failed to send AUX message\r", "TRX4_DRV: RME: AUX/RAMSHELL ACK - FAILED (err = e0)\r\n"},
        {"sci_reply_drop", true, "TRX4_DRV: ERROR - Unable to send AUX message. Try to resent.\r",
         "TRX4_DRV: ERROR - Failed to send AUX message\r", "Trx4_Sci_Tx_Polling: ACK missing\n"},
        {"rs_negative", false, "MPI: Unable to send RS message. Try to resent.\n",
         "TRX4_DRV: ERROR - MPI: Failed to send RS message\r\n", "TRX4_DRV: RME: AUX/RAMSHELL ACK - FAILED (err = e0)\r\n"},
        {"sci_reply_drop", false, "MPI: Unable to send RS message. Try to resent.\n",
         "TRX4_DRV: ERROR - MPI: Failed to send RS message\r\n", "Trx4_Sci_Tx_Polling: ACK missing\n"},
        {"sci_xdu", false, "MPI: Unable to send RS message. Try to resent.\n",
         "TRX4_DRV: ERROR - MPI: Failed to send RS message\r\n", "Trx4_Sci_Tx_Polling: txErr Set\n"},
        {"sci_xpr_stuck", false, "MPI: Unable to send RS message. Try to resent.\n",
         "TRX4_DRV: ERROR - MPI: Failed to send RS message\r\n", "Trx4_Sci_Tx_Polling: SCI_INTERRUPT_XPR missing\n"},
    };
    auto send = [](bool aux) {
        return aux ? Trx4_Send_Aux_Msg(&g_trxDev, 0x20, 0x55)
                   : Trx4_Send_RS_Msg(&g_trxDev, CMD_WR_REG_RS_FWDTPNT, 0x1000, nullptr, 0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.aux ? " aux" : " shell"));
        // Three faults match the three tries exactly: each try fails, and the fault is spent when
        // the call gives up, so the send that follows needs no disarming.
        arm(c.fault, {{"count", 3}});
        int rc = 1;
        std::string text = captured([&] { rc = send(c.aux); });
        EXPECT_EQ(0, rc);
        EXPECT_EQ(3u, count(text, c.attempt)) << tail(text);
        EXPECT_TRUE(contains(text, c.last));
        EXPECT_TRUE(contains(text, c.log));
        // The link is fine again afterwards.
        int again = 0;
        std::string next = captured([&] {
            // Gives the link 50 ms of clock time before it is used again.
            clock().advanceNs(50 * kMs);
            again = send(c.aux);
        });
        EXPECT_EQ(1, again) << tail(next);
    }
}

// 6 and 58 are not multiples of 4. 60 is 15 whole words and is still refused by Trx4_Send_RS_Msg,
// so the length has an upper limit too. The output is compared in full, which shows that no send
// attempt or retry was reported.
TEST_F(ChipSim, ShellDataLengthMustBeWholeWords)
{
    bridgeUp();
    unsigned char data[60] = {};
    int r[3];
    std::string text = captured([&] {
        r[0] = Trx4_Send_RS_Msg(&g_trxDev, CMD_WR_RAM_RS, 0, data, 6);
        r[1] = Trx4_Send_RS_Msg(&g_trxDev, CMD_WR_RAM_RS, 0, data, 60);
        r[2] = Trx4_Send_IDC_RS_Msg(&g_trxDev, CMD_WR_RAM_RS, 0, data, 58);
    });
    EXPECT_EQ(0, r[0] + r[1] + r[2]);
    EXPECT_EQ("Trx4_Send_RS_Msg wrong length 6Trx4_Send_RS_Msg wrong length 60"
              "TRX4_DRV: ERROR - Trx4_Send_IDC_RS_Msg wrong length\r\n",
              text);
}

}  // namespace
