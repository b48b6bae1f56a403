/*
 * Checks the catalogue of chip messages in two directions: by position, through Trx4_MessageCount
 * and Trx4_MessageEntry, and by id, through Trx4_MessageName and Trx4_TraceMessageNameGet. For an
 * id outside the catalogue Trx4_MessageName gives a null pointer, while the trace function writes
 * a readable substitute. The tests also hold the table to its numbering rules, such as an
 * acknowledgement lying 0x200 above its command.
 */
#include "lib_dsl_chip_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

std::string nameOf(unsigned id)
{
    char buf[TRX4_MSG_NAME_SIZE + 8];
    // Filled with a non-zero byte so that a missing terminator is not hidden by zeros that happen
    // to be there.
    memset(buf, 0x55, sizeof buf);
    Trx4_TraceMessageNameGet(static_cast<uint16_t>(id), buf);
    return buf;
}

TEST(Catalogue, CountsPerType)
{
    unsigned counts[6] = {};  // cmd, ack, nfc, alm, evt, dbg
    for (unsigned i = 0; i < Trx4_MessageCount(); ++i) {
        uint16_t id;
        std::string name = Trx4_MessageEntry(i, &id);
        std::string prefix = name.substr(0, 4);
        // Sorts the name into one of six kinds; -1 marks an unknown prefix and stops the test
        // before it is used as an index.
        int k = prefix == "CMD_" ? 0 : prefix == "ACK_" ? 1 : prefix == "NFC_" ? 2 : prefix == "ALM_" ? 3 : prefix == "EVT_" ? 4 : prefix == "DBG_" ? 5 : -1;
        ASSERT_GE(k, 0) << name;
        counts[k]++;
        // The prefix agrees with the type bits of the id.
        int type = IDC_MSG_TYPE(id);
        // The id has just four types, so the last three kinds share type 3: ALM_ 0x603, EVT_ 0x690
        // and DBG_ 0x702 differ by name alone.
        EXPECT_EQ(type, k < 3 ? k : 3) << name;
    }
    EXPECT_EQ(Trx4_MessageCount(), 241u);
    // The counts add up to 241. There is one acknowledgement fewer than commands because CMD_RESET
    // has none.
    const unsigned want[6] = {102, 101, 6, 3, 26, 3};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(counts[k], want[k]) << "type " << k;
    // Positions run from 0 to 240, so 241 is the first one past the end. The id pointer may be
    // null.
    EXPECT_EQ(Trx4_MessageEntry(241, nullptr), nullptr);
}

TEST(Catalogue, EveryCommandButResetHasItsAcknowledgement)
{
    for (unsigned i = 0; i < Trx4_MessageCount(); ++i) {
        uint16_t id;
        std::string name = Trx4_MessageEntry(i, &id);
        if (name.rfind("CMD_", 0) == 0) {
            // For example, 0x001 CMD_MDIO_EFMPHY must lead to 0x201 ACK_MDIO_EFMPHY: the same name
            // behind another prefix.
            const char* ack = Trx4_MessageName(static_cast<uint16_t>(IDC_ACK_OF(id)));
            if (id == CMD_RESET) {
                EXPECT_EQ(ack, nullptr);
            } else {
                ASSERT_NE(ack, nullptr) << name;
                EXPECT_EQ(std::string(ack), "ACK_" + name.substr(4));
            }
        }
        if (name.rfind("ACK_", 0) == 0) {
            // The way back, which catches an acknowledgement that has no command.
            const char* cmd = Trx4_MessageName(static_cast<uint16_t>(id - 0x200));
            ASSERT_NE(cmd, nullptr) << name;
            EXPECT_EQ(std::string(cmd), "CMD_" + name.substr(4));
        }
    }
}

TEST(Catalogue, NamesAreUniqueAndTheLongestFits)
{
    std::set<std::string> names;
    size_t longest = 0;
    std::string longestName;
    for (unsigned i = 0; i < Trx4_MessageCount(); ++i) {
        std::string name = Trx4_MessageEntry(i, nullptr);
        // insert reports false for a name that is already in the set.
        EXPECT_TRUE(names.insert(name).second) << name;
        if (name.size() > longest) {
            longest = name.size();
            longestName = name;
        }
    }
    // 39 characters and the terminator make 40 bytes. A longer name added to the table has to be
    // checked against TRX4_MSG_NAME_SIZE.
    EXPECT_EQ(longest, 39u);
    EXPECT_EQ(longestName, "EVT_ETHERNET_OAM_MULTIPLEXERSTATECHANGE");
}

TEST(Catalogue, EveryIdGivesATerminatedNameUnderFortyBytes)
{
    // The counter is wider than the 16-bit id; a uint16_t would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        char buf[64];
        memset(buf, 0x55, sizeof buf);
        Trx4_TraceMessageNameGet(static_cast<uint16_t>(id), buf);
        // strnlen stops at the end of the buffer, so a missing terminator gives 64 and fails the
        // check below instead of reading on.
        size_t len = strnlen(buf, sizeof buf);
        ASSERT_LT(len, size_t(TRX4_MSG_NAME_SIZE)) << id;
        // Nothing is written past the terminator's byte 40.
        ASSERT_EQ(static_cast<unsigned char>(buf[TRX4_MSG_NAME_SIZE]), 0x55) << id;
        // Ids without an entry get a text with four upper-case hex digits, padded with zeros:
        // 0x490 becomes "UNKNOWN id 0490".
        if (!Trx4_MessageName(static_cast<uint16_t>(id))) {
            char want[32];
            snprintf(want, sizeof want, "UNKNOWN id %04X", id);
            ASSERT_STREQ(buf, want);
        }
    }
}

TEST(Catalogue, NamedCases)
{
    // Fixed ids from each kind, next to unused neighbours such as 0x703 after 0x702, and both ends
    // of the 16-bit range.
    struct Case {
        unsigned id;
        const char* name;
    } cases[] = {
        {0x690, "EVT_PMD_LINKSTATE"},
        {0x490, "UNKNOWN id 0490"},
        {0x800, "UNKNOWN id 0800"},
        {0x311, "UNKNOWN id 0311"},  // the acknowledgement slot of CMD_RESET
        {0x145, "UNKNOWN id 0145"},  // used by the engine, outside the catalogue
        {0x000, "UNKNOWN id 0000"},
        {0x001, "CMD_MDIO_EFMPHY"},
        {0x201, "ACK_MDIO_EFMPHY"},
        {0x111, "CMD_RESET"},
        {0x390, "ACK_EOC_MESSAGE"},
        {0x51B, "NFC_DBG_SCI_LINKSTATISTICS"},
        {0x603, "ALM_PMD_STATUSCHANGED"},
        {0x6FF, "EVT_SOMETHINGHAPPENED"},
        {0x702, "DBG_RS_REGISTERACCESS"},
        {0x703, "UNKNOWN id 0703"},
        {0xFFFF, "UNKNOWN id FFFF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameOf(c.id), c.name) << std::hex << c.id;
}

}  // namespace
