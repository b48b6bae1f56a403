// The chip transport against a scripted register block: message framing,
// the receive ring, MPI and SCI reception and frame decoding.
#include "board_module.h"
#include "chip_script_bus.h"
#include "clock.h"
#include "drv_trx4_interface.h"
#include "test_env.h"
#include "trx4_wire.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using b500test::ChipScriptBus;
using Bytes = std::vector<uint8_t>;

namespace {

// Runs the real chip driver on a scripted bus that records register writes and hands out prepared
// messages and frames. A test presents input on the bus, lets Trx4_Poll_Check() move it into the
// driver's receive ring, and reads it with take(). After SetUp() messages travel as frames over
// the SCI bridge; tests of the MPI path call mpiMode() first. The driver's state lives in the
// global g_trxDev, so it is cleared before and after each test, while the bus is new for each one.
class ChipScript : public ::testing::Test {
protected:
    // The order matters: clearing the device would wipe the interface choice, and the bus must be
    // attached before Trx4_Init() uses the chip. The writes of the start are dropped last, so
    // tests can demand that nothing was written.
    void SetUp() override
    {
        b500::setClock(std::make_shared<b500::ManualClock>());
        Trx4_Dev_Clear(&g_trxDev);
        g_trxDev.ActiveIf = TRX4_IF_MPI;
        board_attach_bus(bus);
        TRX4_DEV_INIT_t init = {map_base, 0, 0, 0};
        b500test::StdoutCapture quiet;
        ASSERT_EQ(1, Trx4_Init(&g_trxDev, &init));
        bus->writes.clear();
    }
    void TearDown() override
    {
        Trx4_Dev_Clear(&g_trxDev);
        board_unmap_for_test();
    }
    // The state after the interface controller has started.
    void mpiMode()
    {
        g_trxDev.bSendIdcViaSciBridge = TRX_FALSE;
        g_trxDev.bFwDownloaded = TRX_TRUE;
    }
    Bytes take(int size = TRX4_MSG_SIZE)
    {
        // The buffer is cut to the returned length. Zero and negative results both give an empty
        // vector, so a caller cannot tell an empty ring from an error here.
        Bytes b(static_cast<size_t>(size));
        int n = Trx4_Get_IDC_Msg(&g_trxDev, b.data(), size);
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return b;
    }
    static Bytes message(uint16_t id, size_t payload, uint16_t tcid = TRX4_TCID_NONE, uint8_t fill = 0x11)
    {
        Bytes m(4 + payload, fill);
        trx4wire::IdcHeader h;
        h.id = id;
        // The header counts payload words without itself, so a payload of 8 bytes gives 2. Lengths
        // that are no multiple of 4 are rounded down in the header only; the bytes are all there.
        h.words = static_cast<uint8_t>(payload / 4);
        h.tcid = tcid;
        trx4wire::encodeHeader(h, m.data());
        return m;
    }
    // A chip-to-host bridge frame: unit, host, byte 2, byte 3, rest.
    static Bytes frame(uint8_t unit, uint8_t b2, uint8_t b3, Bytes rest = {}, uint8_t host = TRX4_ADR_HOST)
    {
        // The first byte is the sender, 0xF0 plus the unit: unit 1 becomes 0xF1. Bit 0 of byte 2
        // carries the odd/even mark of a command message.
        Bytes f = {static_cast<uint8_t>(0xF0 | unit), host, b2, b3};
        f.insert(f.end(), rest.begin(), rest.end());
        return f;
    }

    std::shared_ptr<ChipScriptBus> bus = std::make_shared<ChipScriptBus>();
};

// The limit of 120 payload bytes is tested before alignment: 121 breaks both rules but is reported
// as an invalid length, while 6 is reported as not aligned. An empty payload is valid and sends
// the bare header.
TEST_F(ChipScript, SendChecksLengthBeforeTouchingTheChip)
{
    mpiMode();
    struct Case {
        uint16_t len;
        int result;
        const char* text;
    } cases[] = {
        {120, 1, ""},
        {121, 0, "CHIP[00]: IDC: invalid length: 121\n\r"},
        {6, 0, "CHIP[00]: IDC: non aligned length: 6\n\r"},
        {0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        bus->writes.clear();
        bus->ingress.clear();
        Bytes payload(c.len, 0x5A);
        b500test::StdoutCapture out;
        EXPECT_EQ(c.result, chip_send_idc_msg(0x164, payload.data(), c.len));
        std::string text = out.text();
        if (c.result) {
            // The 4 header bytes come on top: 120 payload bytes make 124 on the chip, with 30 in
            // the low five bits of the first byte. A single write to MPI_IINT then announces the
            // message.
            ASSERT_EQ(c.len + 4u, bus->ingress.size());
            EXPECT_EQ(c.len / 4, bus->ingress[0] & 0x1F);
            EXPECT_EQ(Bytes({1}), bus->writesTo(MPI_IINT));
        } else {
            EXPECT_EQ(c.text, text);
            // A refused message must leave no half-written data, so not even one register write is
            // allowed.
            EXPECT_TRUE(bus->writes.empty());
        }
    }
}

// Headers written by encodeHeader() are read back with the driver's own macros and with
// decodeHeader(), so the two descriptions of the format cannot drift apart. The values reach the
// ends of the fields, such as 31 words, rc 15 and tcid 0x7FF.
TEST_F(ChipScript, HeaderFieldsRoundTrip)
{
    struct Case {
        uint16_t id, tcid;
        uint8_t words, rc;
        bool more;
    } cases[] = {
        {0x164, 0x7FF, 2, 0, false}, {0x364, 0x123, 22, 3, false}, {0x680, 0x7FF, 1, 0, true},
        {0x7E3, 0x000, 0, 15, true}, {0x001, 0x5A5, 31, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        trx4wire::IdcHeader h;
        h.id = c.id;
        h.tcid = c.tcid;
        h.words = c.words;
        h.rc = c.rc;
        h.more = c.more;
        uint8_t p[4];
        trx4wire::encodeHeader(h, p);
        EXPECT_EQ(c.id, GET_IDC_HEADER_MSGID(p));
        EXPECT_EQ(c.tcid, GET_IDC_HEADER_TCID(p));
        EXPECT_EQ(c.words, GET_IDC_HEADER_LENGTH(p));
        EXPECT_EQ(c.rc, GET_IDC_HEADER_RC(p));
        EXPECT_EQ(c.more ? 1u : 0u, GET_IDC_HEADER_M(p));
        // The type is the top two bits of the 11-bit id: 0x164 gives 0, its acknowledgement 0x364
        // gives 1 and the event 0x680 gives 3.
        EXPECT_EQ(c.id >> 9, GET_IDC_HEADER_TYPE(p));
        trx4wire::IdcHeader back;
        ASSERT_TRUE(trx4wire::decodeHeader(p, 4, &back));
        EXPECT_EQ(c.id, back.id);
        EXPECT_EQ(c.tcid, back.tcid);
    }
    // What chip_send_idc_msg puts in front of the payload.
    mpiMode();
    b500test::StdoutCapture quiet;
    ASSERT_EQ(1, chip_send_idc_msg(0x164, nullptr, 8));
    // Traced by hand: 2 words in the low five bits plus the low three bits of 0x164 above them
    // give 0x82, the rest of the id (0x164 >> 3) gives 0x2C, and tcid 0x7FF fills 0xFF, 0x07. A
    // null payload of 8 bytes still counts as 2 words.
    EXPECT_EQ(Bytes({0x82, 0x2C, 0xFF, 0x07}), Bytes(bus->ingress.begin(), bus->ingress.begin() + 4));
}

TEST_F(ChipScript, LoopBackMessagesComeBackAndNeverOverwriteTheRing)
{
    mpiMode();
    b500test::StdoutCapture out;
    Bytes m = message(0x7E3, 8, 0x7FF, 0x42);
    EXPECT_EQ(static_cast<int>(m.size()), Trx4_Send_IDC_Msg(&g_trxDev, m.data(), static_cast<int>(m.size())));
    // Id 0x7E3 is put into the receive ring by the driver itself and does not reach the chip.
    EXPECT_TRUE(bus->ingress.empty());
    EXPECT_EQ(1, Trx4_Poll_Check(&g_trxDev));
    EXPECT_EQ(m, take());

    // The interrupt enables start set, so that the driver's clearing of the IDC bit on a full ring
    // can be seen.
    bus->standing[MPI_EINT_EN] = 0x07;
    for (int i = 0; i < TRX4_REC_FIFO_BLK_NUM; ++i) {
        // The transaction id serves as a sequence number, which shows later whether a block was
        // lost, overwritten or moved.
        Bytes mi = message(0x7E3, 4, static_cast<uint16_t>(i));
        ASSERT_EQ(8, Trx4_Send_IDC_Msg(&g_trxDev, mi.data(), 8));
    }
    EXPECT_TRUE(g_trxDev.bRxFifoFull);
    EXPECT_EQ(0, bus->standing[MPI_EINT_EN] & MPI_MPINT_INTIDC);
    Bytes extra = message(0x7E3, 4, 0x555);
    EXPECT_EQ(0, Trx4_Send_IDC_Msg(&g_trxDev, extra.data(), 8));
    std::string text = out.text();
    EXPECT_NE(std::string::npos, text.find("TRX4_DRV: Trx4_Mpi_RxInt: RxRead Fifo full\n\r"));
    EXPECT_NE(std::string::npos,
              text.find("TRX4_DRV: ERROR - Send_IDC_Msg_Hook: RxRead Fifo full, message dropped\r\n"));

    Bytes first = take();
    EXPECT_EQ(0u, GET_IDC_HEADER_TCID(first.data()));
    // Taking one message frees a block, and that alone must switch the IDC interrupt on again;
    // otherwise reception would stay stopped after the ring had once been full.
    EXPECT_EQ(MPI_MPINT_INTIDC, bus->standing[MPI_EINT_EN] & MPI_MPINT_INTIDC);
    for (int i = 1; i < TRX4_REC_FIFO_BLK_NUM; ++i) {
        Bytes b = take();
        ASSERT_EQ(8u, b.size());
        EXPECT_EQ(static_cast<unsigned>(i), GET_IDC_HEADER_TCID(b.data()));
    }
    EXPECT_EQ(0, Trx4_Poll_Check(&g_trxDev));
    // The refused message with tcid 0x555 must not turn up behind the others.
    EXPECT_TRUE(take().empty());
}

// Of 160 bytes the first 132 are kept. The other 28 must still be read from the chip, or the next
// message would begin with them; the second message arriving whole proves that they were.
TEST_F(ChipScript, OverlongEgressMessageIsCutAndItsTailReadAway)
{
    mpiMode();
    bus->standing[MPI_EINT_EN] = 0x07;
    Bytes big = message(0x690, 156, 0x7FF, 0x33);  // 40 words
    Bytes next = message(0x688, 8, 0x7FF, 0x77);
    bus->presentMessage(big);
    bus->presentMessage(next);
    b500test::StdoutCapture out;
    EXPECT_EQ(1, Trx4_Poll_Check(&g_trxDev));
    EXPECT_EQ(1, Trx4_Poll_Check(&g_trxDev));
    EXPECT_NE(std::string::npos, out.text().find("message (160 bytes) too long for buffer --> Limit Message"));
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 132), take());
    EXPECT_EQ(next, take());
}

TEST_F(ChipScript, AcknowledgementBookkeeping)
{
    mpiMode();
    bus->standing[MPI_EINT_EN] = 0x07;
    b500test::StdoutCapture out;
    // A command goes out and is acknowledged: pending bit set, then cleared.
    ASSERT_EQ(1, chip_send_idc_msg(0x110, nullptr, 0));
    // Compared for equality, so no other status bit may be set beside the pending one.
    EXPECT_EQ(TRX4_STAT_CMD_PENDING, g_trxDev.uStatistics.load());
    bus->presentMessage(message(0x310, 4));
    Trx4_Poll_Check(&g_trxDev);
    EXPECT_EQ(0u, g_trxDev.uStatistics.load());
    // The acknowledgement of 0x110 is 0x110 + 0x200 = 0x310.
    EXPECT_EQ(0x310u, g_trxDev.uLastAckId.load());
    // The same ACK again: nothing was pending.
    bus->presentMessage(message(0x310, 4));
    Trx4_Poll_Check(&g_trxDev);
    EXPECT_EQ(TRX4_STAT_ACK_UNSOLICITED, g_trxDev.uStatistics.load());
    // An ACK with another transaction id.
    ASSERT_EQ(1, chip_send_idc_msg(0x110, nullptr, 0));
    bus->presentMessage(message(0x310, 4, 0x012));
    Trx4_Poll_Check(&g_trxDev);
    // The command went out with tcid 0x7FF and the answer carries 0x012. Only this bit is tested,
    // since bits from the previous step may still be set.
    EXPECT_TRUE(g_trxDev.uStatistics.load() & TRX4_STAT_ACK_OTHER_TCID);
    // Events never count as acknowledgements.
    g_trxDev.uStatistics.store(0);
    bus->presentMessage(message(0x680, 4));
    Trx4_Poll_Check(&g_trxDev);
    EXPECT_EQ(0u, g_trxDev.uStatistics.load());
    // An egress status of 0 words.
    bus->standing[MPI_EINT] = MPI_MPINT_INTIDC;
    b500test::StdoutCapture zero;
    Trx4_Poll_Check(&g_trxDev);
    EXPECT_NE(std::string::npos, zero.text().find("TRX4_DRV: Trx4_Mpi_RxInt: RX Error, message with length 0\r"));
}

// Lengths count the whole frame, with 4 bytes of transport header and 4 of message header. 130 is
// the longest kept and 131 the shortest refused; 131 and 194 give different texts, which tells
// apart the two places where the driver notices the excess.
TEST_F(ChipScript, BridgeFramesOfEveryLength)
{
    struct Case {
        size_t len;
        bool kept;
        const char* text;
    } cases[] = {
        {64, true, ""},
        {100, true, ""},
        {130, true, ""},
        {131, false, "TRX4_DRV: ERROR - RME: RX Error 1, message too long for buffer\r"},
        {194, false, "TRX4_DRV: ERROR - RX Error 1, message too long for buffer\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        Bytes f = frame(TRX4_ADR_IDC_CTRLR, TRX4_TP_CMD_MSG << 1, 0, message(0x680, c.len - 8, 0x7FF, 0x21));
        // Each byte holds its own position, so a piece stored at the wrong offset shows up in the
        // comparison.
        for (size_t i = 8; i < f.size(); ++i)
            f[i] = static_cast<uint8_t>(i);
        bus->presentFrame(f);
        b500test::StdoutCapture out;
        // A long frame arrives in several chunks and needs more than one poll. The bound of 4
        // keeps a driver that reads nothing from hanging the test.
        for (int i = 0; i < 4 && !bus->chunks.empty(); ++i)
            Trx4_Poll_Check(&g_trxDev);
        std::string text = out.text();
        EXPECT_TRUE(bus->chunks.empty());
        if (c.kept) {
            EXPECT_EQ(Bytes(f.begin() + 4, f.end()), take());
        } else {
            EXPECT_NE(std::string::npos, text.find(c.text)) << text;
            EXPECT_EQ(std::string::npos, text.find("TP LEN")) << "nothing decoded";
            EXPECT_EQ(0, Trx4_Poll_Check(&g_trxDev));
        }
        // These frames share the same odd/even bit. Without going back to -1, which stands for
        // nothing received yet, the next one would count as a repeat.
        g_trxDev.TranspData.RxOddEven = -1;
    }
}

// One frame per row, with the text printed, whether a message is kept and what the host replies. A
// reply swaps the addresses: a frame from 0xF1 to the host is answered with 0xF3, 0xF1. The odd
// mark comes back too, so 0x09 is acknowledged with 0x89.
TEST_F(ChipScript, FrameDecodingTable)
{
    struct Case {
        const char* name;
        Bytes frame;
        bool mpi;
        bool kept;
        const char* text;
        Bytes reply;  // the host's answer frame, if any
    } cases[] = {
        {"7-byte message", frame(1, 0x08, 0, {0x20, 0x50, 0xFF}), false, false,
         "TRX4_DRV: RME: Send TP NAK - msg too short (<8)\r", {0xF3, 0xF1, 0x8E, 0x00}},
        {"8-byte message", frame(1, 0x09, 0, {0x00, 0xD0, 0xFF, 0x07}), false, true, "TRX4_DRV: TX TP ACK Odd 1, nak 0\r\n",
         {0xF3, 0xF1, 0x89, 0x00}},
        {"wrong host", frame(1, 0x08, 0, {1, 2, 3, 4}, 0x12), false, false, "TRX4_DRV: RME: Wrong Host Address: 12\r\n", {}},
        {"any host", frame(1, 0x88, 0, {}, 0xFF), false, false, "TRX4_DRV: RME: TP ACK - POS\r", {}},
        {"line engine", frame(6, 0x08, 0, {1, 2, 3, 4}), false, false, "", {}},
        {"unknown unit", frame(3, 0x08, 0, {1, 2, 3, 4}), false, false, "TRX4_DRV: RME: Unknown HDLC source: F3\r\n", {}},
        {"unknown header", frame(1, 0x20, 0), false, false, "TRX4_DRV: RME: TP - Unknown header\r", {}},
        {"transport frame in MPI mode", frame(1, 0x08, 0, {0, 0xD0, 0xFF, 7}), true, false,
         "TRX4_DRV: ERROR - RME: RX Error, SCI Bridge message received during MPI Operation. Buffer: \n\r", {}},
        {"nak 1", frame(1, 0x8E, 0x01), false, false, "TRX4_DRV: 1byte message\r", {}},
        {"nak 2", frame(1, 0x8E, 0x02), false, false, "TRX4_DRV: Not a message header (bit 31 set)\r", {}},
        {"nak 3", frame(1, 0x8E, 0x03), false, false, "TRX4_DRV: Invalid payload length \r", {}},
        {"nak 4", frame(1, 0x8E, 0x34), false, false, "TRX4_DRV: Error status 30 \r\n", {}},
        {"negative shell reply", frame(5, 0xE0, 0x01), false, false,
         "TRX4_DRV: RME: AUX/RAMSHELL ACK - FAILED (err = e0)\r\n", {}},
        {"short aux reply", Bytes({0xF9, 0xF3, 0xA0}), false, false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_trxDev.bSendIdcViaSciBridge = c.mpi ? TRX_FALSE : TRX_TRUE;
        g_trxDev.TranspData.RxOddEven = -1;
        // A marker no row produces, so that a value written by the driver can be told from one
        // left alone.
        g_trxDev.last_aux_value = 99;
        bus->frames.clear();
        bus->presentFrame(c.frame);
        b500test::StdoutCapture out;
        Trx4_Poll_Check(&g_trxDev);
        std::string text = out.text();
        // An empty expected text matches anything, so those rows are judged by the ring and the
        // reply only.
        EXPECT_NE(std::string::npos, text.find(c.text)) << text;
        EXPECT_EQ(c.kept ? 1 : 0, Trx4_Poll_Check(&g_trxDev));
        if (c.kept)
            EXPECT_EQ(Bytes(c.frame.begin() + 4, c.frame.end()), take());
        if (c.reply.empty())
            EXPECT_TRUE(bus->frames.empty());
        else
            EXPECT_EQ(std::vector<Bytes>{c.reply}, bus->frames);
    }
    // Reads what the last row left behind, so the short aux reply must stay at the end of the
    // table.
    EXPECT_EQ(0u, g_trxDev.last_aux_value) << "a 3-byte aux reply carries no value";
}

TEST_F(ChipScript, TransportStateFollowsAcksAndResets)
{
    b500test::StdoutCapture out;
    // Bit 0 of 0x08 is clear, so the driver notes 0 as the last mark received. Sending the same
    // frame again therefore looks like a repetition.
    bus->presentFrame(frame(1, 0x08, 0, {0, 0xD0, 0xFF, 7}));
    Trx4_Poll_Check(&g_trxDev);
    EXPECT_EQ(0, g_trxDev.TranspData.RxOddEven);
    bus->presentFrame(frame(1, 0x08, 0, {0, 0xD0, 0xFF, 7}));
    Trx4_Poll_Check(&g_trxDev);
    EXPECT_NE(std::string::npos, out.text().find("TRX4_TP: Double msg?? Same odd/even bit\r"));
    EXPECT_EQ(4u, take().size());
    EXPECT_EQ(4u, take().size()) << "the repeated message is delivered too";

    // Set to 1 so that the reset to 0 can be seen; the received mark goes back to -1, and the next
    // frame may have either parity.
    g_trxDev.TranspData.TxOddEven = 1;
    b500test::StdoutCapture reset;
    bus->presentFrame(frame(1, 0x06, 0));
    Trx4_Poll_Check(&g_trxDev);
    EXPECT_NE(std::string::npos, reset.text().find("TRX4_DRV: RME: TP - RESET\r"));
    EXPECT_EQ(0, g_trxDev.TranspData.TxOddEven);
    EXPECT_EQ(-1, g_trxDev.TranspData.RxOddEven);
}

// The value starts in byte 3 of the frame, low byte first: 0x78, 0x56, 0x34, 0x12 give 0x12345678.
// The reply also counts as a positive acknowledgement, so the flag is set without an error.
TEST_F(ChipScript, ShellReplyValueIsReadOnlyFromReceivedBytes)
{
    b500test::StdoutCapture out;
    bus->presentFrame(frame(5, 0xA0, 0x78, {0x56, 0x34, 0x12}));
    Trx4_Poll_Check(&g_trxDev);
    EXPECT_EQ(0x12345678u, g_trxDev.last_rs_value);
    EXPECT_NE(std::string::npos, out.text().find("TRX4_DRV: RME: CRC = 12345678\r\n"));
    EXPECT_TRUE(g_trxDev.bTxAckReceived.load());
    EXPECT_FALSE(g_trxDev.txErr.load());
}

TEST_F(ChipScript, OverflowWhileTheRingIsFullKeepsEveryMessage)
{
    b500test::StdoutCapture out;
    for (int i = 0; i < TRX4_REC_FIFO_BLK_NUM; ++i) {
        // The odd/even bit alternates with i, as it would for new messages, so none is taken for a
        // repeat.
        bus->presentFrame(frame(1, static_cast<uint8_t>(0x08 | (i & 1)), 0, message(0x680, 4, static_cast<uint16_t>(i))));
        Trx4_Poll_Check(&g_trxDev);
    }
    ASSERT_TRUE(g_trxDev.bRxFifoFull);
    EXPECT_EQ(0, bus->standing[SCI_INTEN] & (SCI_INTERRUPT_RME | SCI_INTERRUPT_RPF));
    // A receive overflow is raised while the ring is full and reception is switched off, so the
    // driver has to handle it without a free block.
    bus->standing[SCI_INT] |= SCI_INTERRUPT_RFO;
    bus->standing[MPI_EINT] = MPI_MPINT_INTSCI;
    Trx4_Poll_Check(&g_trxDev);
    // The last command to the receiver must be its reset. That clears the receiver only; the
    // messages already in the ring are read back below in order.
    EXPECT_EQ(SCI_CTRL_RRES, bus->writesTo(SCI_CTRL_L).back());
    for (int i = 0; i < TRX4_REC_FIFO_BLK_NUM; ++i) {
        Bytes b = take();
        ASSERT_EQ(8u, b.size()) << i;
        EXPECT_EQ(static_cast<unsigned>(i), GET_IDC_HEADER_TCID(b.data()));
    }
    EXPECT_EQ(0x06, bus->standing[SCI_INTEN] & 0x06) << "reception enabled again";
}

// Over the bridge the 4-byte transport header is added, so 129 bytes would become 133. Even 132
// bytes, the length the ring keeps of an MPI message, is refused, and before any register is
// written.
TEST_F(ChipScript, BridgeMessageMustLeaveRoomForTheTransportHeader)
{
    for (int len : {129, 132}) {
        Bytes m = message(0x164, static_cast<size_t>(len - 4));
        EXPECT_EQ(-1, Trx4_Send_IDC_Msg(&g_trxDev, m.data(), len)) << len;
    }
    EXPECT_TRUE(bus->writes.empty());
}

// The queued 0x80 values are read before the standing 0x00, and each counts as a failed read-back.
// After 512 of them the next read still succeeds; with 513 the driver gives up, returns 0xFF and
// prints its message.
TEST_F(ChipScript, MpiConWriteTriesUntilItReadsBack)
{
    struct Case {
        int mismatches;
        uint8_t result;
    } cases[] = {{0, 0x00}, {512, 0x00}, {513, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mismatches);
        bus->queue[MPI_CON].assign(static_cast<size_t>(c.mismatches), 0x80);
        bus->onWrite = [](int reg, uint8_t) { return reg == MPI_CON; };
        bus->standing[MPI_CON] = 0x00;
        b500test::StdoutCapture out;
        EXPECT_EQ(c.result, Trx4_Write_MPI_CON(&g_trxDev, 0x00));
        EXPECT_EQ(c.result == 0xFF, out.text() == "Trx4_Write_MPI_CON : number of tries expired\r");
        // Values left over from this case would add to the mismatches of the next.
        bus->queue[MPI_CON].clear();
    }
}

}  // namespace
