// The result tabs' texts and report sections, without widgets: the value
// tables, the event texts, the sections' tables per pair, the numbers that
// used to print negative, the bounded pair loops and text fields, and the
// report bytes of a fixed snapshot against a golden file.
#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "result_records.h"
#include "result_text.h"

namespace {

using namespace resulttext;
using b500test::configEvent;
using b500test::countOf;
using b500test::dataSnapshot;
using b500test::event;
using b500test::setRaw;
using b500test::written;

// Gives the comparisons a std::string, which gtest prints as plain text when a check fails;
// toStdString() encodes as UTF-8.
std::string s(const QString& q) { return q.toStdString(); }

TEST(ResultText, ValueTables)
{
    struct Case {
        const char* name;
        // The text functions share one signature taking a plain int, so one table can drive them
        // all and can also pass values that no enumerator names.
        QString (*text)(int);
        int value;
        const char* expect;
    };
    // Each group runs past its last named value to pin the fallback. Most fallbacks carry the
    // number, as in "Unknown type 3", but TCPAM's is a bare "Unknown", and IMA states 5 to 7 share
    // "Config aborted" with no reason given.
    const Case cases[] = {
        {"type 0", modemTypeText, 0, "STU-R Auto"},
        {"type 1", modemTypeText, 1, "STU-R"},
        {"type 2", modemTypeText, 2, "STU-C"},
        {"type 3", modemTypeText, 3, "Unknown type 3"},
        {"type 7", modemTypeText, 7, "Unknown type 7"},
        {"type -1", modemTypeText, -1, "Unknown type -1"},
        {"bonding 0", bondingText, 0, "ATM"},
        {"bonding 1", bondingText, 1, "EFM"},
        {"bonding 2", bondingText, 2, "ATM-IMA"},
        {"bonding 3", bondingText, 3, "ATM Lucent"},
        {"bonding 4", bondingText, 4, "ATM ECI"},
        {"bonding 5", bondingText, 5, "ATM-IMA ECI"},
        {"bonding 6", bondingText, 6, "Unknown type 6"},
        {"state 0", linkStateText, 0, "N/A"},
        {"state 1", linkStateText, 1, "Line Probing"},
        {"state 2", linkStateText, 2, "Handshake"},
        {"state 3", linkStateText, 3, "Training"},
        {"state 4", linkStateText, 4, "Data"},
        {"state 5", linkStateText, 5, "Unknown stat 5"},
        {"state 6", linkStateText, 6, "Unknown stat 6"},
        {"ima 0", imaStateText, 0, "Starting up"},
        {"ima 1", imaStateText, 1, "Start up ACK"},
        {"ima 2", imaStateText, 2, "Config aborted: M"},
        {"ima 3", imaStateText, 3, "Config aborted: symmetry"},
        {"ima 4", imaStateText, 4, "Config aborted: version"},
        {"ima 5", imaStateText, 5, "Config aborted"},
        {"ima 6", imaStateText, 6, "Config aborted"},
        {"ima 7", imaStateText, 7, "Config aborted"},
        {"ima 8", imaStateText, 8, "Insufficient links"},
        {"ima 9", imaStateText, 9, "Blocked"},
        {"ima 10", imaStateText, 10, "Operational"},
        {"ima 11", imaStateText, 11, "Reserved stat 11"},
        {"tcpam 0", tcpamText, 0, "N/A"},
        {"tcpam 1", tcpamText, 1, "32-TCPAM"},
        {"tcpam 2", tcpamText, 2, "16-TCPAM"},
        {"tcpam 3", tcpamText, 3, "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(c.text(c.value)), c.expect) << c.name;
}

TEST(ResultText, EventTexts)
{
    // Filled by position, so the values must follow the field order of stModemConfig. The bit rate
    // is in bit/s while the event text shows kbit/s: 2304000 prints as "Fixed 2304".
    stModemConfig stuc = {SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_ATM, SHDSL_RATE_FIXED, 2304000,
                          SHDSL_ANNEX_B_G, SHDSL_TEST_TERMINAL, 0, 0};
    // An auto type reads "Unknown" in a configuration event, although modemTypeText(0) gives
    // "STU-R Auto". An adaptive rate prints no figure, so the 0 here must not show up in the text.
    stModemConfig auto4 = {SHDSL_TYPE_STU_R_AUTO, SHDSL_4PAIR, SHDSL_MODE_EFM, SHDSL_RATE_ADAPTIVE, 0,
                           SHDSL_ANNEX_A_F, SHDSL_TEST_TERMINAL, 0, 0};
    stModemConfig mode7 = stuc;
    // setRaw stores a number the enum does not name. The configuration text has a word of its own
    // for mode 7, "ENHANCED", instead of an "Unknown" fallback.
    setRaw(mode7.mode, 7);
    // The rate is cut to whole kbit/s, not rounded: 5696999 has to print as 5696, where rounding
    // would give 5697.
    mode7.bitRate = 5696999;
    struct Case {
        const char* name;
        SHDSL_EVENT_INFO ev;
        const char* text;
        int normal;
    };
    // Pair indexes count from 0 and print from 1, so index 3 reads "Pair 4". The test event prints
    // its second number in whole thousands, cut toward zero: 2500 gives 2 and -2500 gives -2, and
    // each number keeps its own sign, hence "-1.-2". The flag is 1 for test, configuration and
    // link status events and 0 for errors and unknown ids. The largest index, 2147483647, must
    // become 2147483648, which a 32-bit signed addition cannot hold.
    const Case cases[] = {
        {"-1", event(-1, "t"), "Unknown event -1", 0},
        {"test", event(SHDSL_EVENT_TEST, "t", 3, 2500), "TEST 3.2", 1},
        {"test negative", event(SHDSL_EVENT_TEST, "t", -1, -2500), "TEST -1.-2", 1},
        {"config", configEvent("t", stuc), "Config: STU-C, 4-Wire ATM, Fixed 2304, Annex B/G", 1},
        {"config auto", configEvent("t", auto4), "Config: Unknown, 8-Wire EFM, Adaptive, Annex A/F", 1},
        {"config mode 7", configEvent("t", mode7), "Config: STU-C, 4-Wire ENHANCED, Fixed 5696, Annex B/G", 1},
        {"probe", event(SHDSL_EVENT_PROBE, "t", 0), "LinkStatus: Pair 1, Line Probing", 1},
        {"handshake", event(SHDSL_EVENT_HANDSHAKE, "t", 1), "LinkStatus: Pair 2, Handshake", 1},
        {"training", event(SHDSL_EVENT_TRAINING, "t", 2), "LinkStatus: Pair 3, Training", 1},
        {"data", event(SHDSL_EVENT_DATA, "t", 3), "LinkStatus: Pair 4, Data", 1},
        {"tc mismatch", event(SHDSL_EVENT_TC_DISMATCH, "t", 1, 3), "Unknown event 6", 0},
        {"no probe", event(SHDSL_EVENT_NO_PROBE, "t", 0), "Error: Pair 1, No probe was detected", 0},
        {"no tc", event(SHDSL_EVENT_NO_TC, "t", 1), "Error: Pair 2, No TC was detected", 0},
        {"rate", event(SHDSL_EVENT_DATA_RATE_MIS, "t", 3), "Error: Pair 4, Base data rate mismatch", 0},
        {"10", event(SHDSL_EVENT_MAX, "t"), "Unknown event 10", 0},
        // A pair index the engine never sends still reads as a number.
        {"pair max", event(SHDSL_EVENT_DATA, "t", 2147483647), "LinkStatus: Pair 2147483648, Data", 1},
    };
    for (const Case& c : cases) {
        QString text;
        // Starts at a value that no case expects, so a path through eventText that leaves the flag
        // unset fails the check.
        int normal = -1;
        eventText(c.ev, text, normal);
        EXPECT_EQ(s(text), c.text) << c.name;
        EXPECT_EQ(normal, c.normal) << c.name;
    }
}

TEST(ResultText, LineEndValueRules)
{
    struct Case {
        const char* name;
        stLineEndStatus end;
        std::vector<std::string> values;
    };
    // The last two numbers are validity flags. The first of them covers values 1, 4, 5 and 6, the
    // second covers the extremes, values 2 and 3, and each works without the other. The sixth
    // value is in tenths: -35 prints as "-3.5" and 145 as "14.5". A zero there is a reading and
    // prints "0.0"; only a cleared flag gives "N/A".
    const Case cases[] = {
        {"all valid", {12, 13, 11, 25, 41, -35, 1, 1}, {"12", "13", "11", "25", "41", "-3.5"}},
        {"power 14.5", {12, 13, 11, 25, 41, 145, 1, 1}, {"12", "13", "11", "25", "41", "14.5"}},
        {"power 0.0", {12, 13, 11, 25, 41, 0, 1, 1}, {"12", "13", "11", "25", "41", "0.0"}},
        {"no extremes", {12, 13, 11, 25, 41, 135, 1, 0}, {"12", "N/A", "N/A", "25", "41", "13.5"}},
        {"extremes only", {12, 13, 11, 25, 41, 135, 0, 1}, {"N/A", "13", "11", "N/A", "N/A", "N/A"}},
        {"nothing", {0, 0, 0, 0, 0, 0, 0, 0}, {"N/A", "N/A", "N/A", "N/A", "N/A", "N/A"}},
    };
    for (const Case& c : cases) {
        const std::array<QString, 6> v = lineEndValues(c.end);
        // Each case must list six strings, because the loop indexes c.values without looking at
        // its size.
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(s(v[i]), c.values[i]) << c.name << " row " << i;
    }
}

TEST(ResultText, TcpamOnlyInData)
{
    stModemStatus st = dataSnapshot(2);
    // Only the state of pair 2 changes, so its "N/A" below comes from the state and not from a
    // missing TCPAM value.
    setRaw(st.summary.lineStatus[1], SHDSL_ST_TRAINING);
    EXPECT_EQ(s(tcpamCell(st, 0)), "32-TCPAM");
    EXPECT_EQ(s(tcpamCell(st, 1)), "N/A");
    // While the pair is in data, a value outside the table reads "Unknown". "N/A" is kept for
    // pairs that are not in data.
    setRaw(st.line[0].tcpam, 9);
    EXPECT_EQ(s(tcpamCell(st, 0)), "Unknown");
}

TEST(ResultText, SummaryPairRowsAndBanner)
{
    stModemStatus one = dataSnapshot(1);
    // Pair 2 holds figures although the test uses one pair.
    one.line[1] = one.line[0];
    // With figures and a data state in place, only the pair count is left to turn the second row
    // into "N/A".
    setRaw(one.summary.lineStatus[1], SHDSL_ST_DATA);
    const std::array<QString, 5> r1 = summaryPairRow(one, 0);
    const std::array<QString, 5> r2 = summaryPairRow(one, 1);
    // The cells are joined with bars so that one comparison covers the whole row and a failure
    // shows all of it. The second cell is the line rate and the fifth the retrain count.
    EXPECT_EQ(s(r1[0]) + "|" + s(r1[1]) + "|" + s(r1[2]) + "|" + s(r1[3]) + "|" + s(r1[4]), "Data|2312|12|25|0");
    EXPECT_EQ(s(r2[0]) + "|" + s(r2[1]) + "|" + s(r2[2]) + "|" + s(r2[3]) + "|" + s(r2[4]), "N/A|N/A|N/A|N/A|N/A");

    stModemStatus noNear = dataSnapshot(1);
    // Clearing the near end's flag blanks the third and fourth cells only; the state and the line
    // rate do not depend on it.
    noNear.line[0].near.bValid = 0;
    const std::array<QString, 5> r = summaryPairRow(noNear, 0);
    EXPECT_EQ(s(r[0]) + "|" + s(r[1]) + "|" + s(r[2]) + "|" + s(r[3]), "Data|2312|N/A|N/A");

    // Counts of 2^31 and more are unsigned.
    stModemStatus big = dataSnapshot(1);
    big.line[0].lineRate = 2147483648u;
    // Printed as a signed 32-bit number this would read -1, and the line rate above would read
    // -2147483648.
    big.summary.numOfRetrain[0] = 4294967295u;
    const std::array<QString, 5> rb = summaryPairRow(big, 0);
    EXPECT_EQ(s(rb[1]), "2147483648");
    EXPECT_EQ(s(rb[4]), "4294967295");

    struct Banner {
        const char* name;
        int type;
        int showTime;
        bool red;
    };
    // The banner needs both conditions, the auto type and no show time. A fixed STU-R or STU-C
    // that is not in show time either must leave it empty.
    const Banner banners[] = {
        {"auto searching", SHDSL_TYPE_STU_R_AUTO, 0, true},
        {"auto in show time", SHDSL_TYPE_STU_R_AUTO, 1, false},
        {"stu-r", SHDSL_TYPE_STU_R, 0, false},
        {"stu-c", SHDSL_TYPE_STU_C, 0, false},
    };
    for (const Banner& b : banners) {
        stModemStatus st = dataSnapshot(1);
        setRaw(st.summary.modem_type, b.type);
        st.bShowTime = b.showTime;
        if (b.red)
            EXPECT_EQ(s(bannerText(st)), "<P><b><i><font color='#ff0000'>AUTO MODE synchronization in progress. "
                                         "This may take a few minutes.</i></b></P></br>")
                << b.name;
        else
            EXPECT_TRUE(bannerText(st).isEmpty()) << b.name;
    }
}

// Every row of a section has as many cells as its template says, and the
// section is nothing but title lines, table starts, rows and table ends.
void expectWellFormed(const std::string& section)
{
    std::istringstream in(section);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line == "<table border=\"1\">" || line == "</table>")
            continue;
        // rfind with position 0 can match only at the start of the line, so this is a prefix test
        // that does not scan the rest.
        if (line.rfind("<br><font size=", 0) == 0) {
            EXPECT_NE(line.find(" </a> </font> </br>"), std::string::npos) << line;
            continue;
        }
        // A failed ASSERT returns from this helper only. The remaining lines of the section go
        // unchecked, but the calling test carries on.
        ASSERT_EQ(line.rfind("\t<tr><font size=\"", 0), 0u) << line;
        const int cells = countOf(line, "<td>");
        EXPECT_TRUE(cells >= 2 && cells <= 4) << line;
        EXPECT_EQ(countOf(line, "</td>"), cells) << line;
    }
}

TEST(ResultSections, TablesPerPair)
{
    struct Case {
        const char* name;
        int pairs;  // wire + 1, as the snapshot holds it
        int mode;
        int groups;  // pair groups written
    };
    // The last three cases hold pair counts outside 1 to 4. Too many pairs are cut to four groups,
    // and zero or fewer give none. The last case stores -2147483647 because subtracting 1 then
    // gives exactly -2^31, the lowest int, without overflow.
    const Case cases[] = {
        {"1 pair", 1, SHDSL_MODE_EFM, 1},
        {"2 pairs", 2, SHDSL_MODE_EFM, 2},
        {"4 pairs", 4, SHDSL_MODE_EFM, 4},
        {"4 pairs IMA", 4, SHDSL_MODE_IMA, 4},
        {"2 pairs IMA ECI", 2, SHDSL_MODE_IMA_ECI, 2},
        {"wire 7", 8, SHDSL_MODE_EFM, 4},
        {"wire -1", 0, SHDSL_MODE_EFM, 0},
        {"wire -2^31", -2147483647, SHDSL_MODE_IMA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // dataSnapshot is only asked for 1 to 4 pairs. The other cases start from a full four-pair
        // snapshot and get their odd wire value from the next line, so figures exist for every
        // pair that a loop might reach.
        stModemStatus st = dataSnapshot(c.pairs >= 1 && c.pairs <= 4 ? c.pairs : 4);
        setRaw(st.summary.wire, c.pairs - 1);
        setRaw(st.summary.bondingType, c.mode);
        const bool ima = c.mode == SHDSL_MODE_IMA || c.mode == SHDSL_MODE_IMA_ECI;

        const std::string ls = written([&](FILE* f) { writeLineStatusSection(f, 4, st); });
        const std::string er = written([&](FILE* f) { writeErrorsSection(f, 4, st); });
        const std::string al = written([&](FILE* f) { writeAlarmsSection(f, 4, st); });
        const std::string su = written([&](FILE* f) { writeSummarySection(f, 4, st); });
        for (const std::string* sec : {&ls, &er, &al, &su})
            expectWellFormed(*sec);
        // IMA adds a fourth table to each pair's group: four pairs give 4 * 4 = 16 tables with IMA
        // and 4 * 3 = 12 without. With no groups the count must be 0.
        EXPECT_EQ(countOf(ls, "<table"), c.groups * (ima ? 4 : 3));
        EXPECT_EQ(countOf(er, "<table"), 2 * c.groups);
        EXPECT_EQ(countOf(al, "<table"), 2 * c.groups);
        // The summary lists four pair rows whatever the pair count.
        EXPECT_EQ(countOf(su, "<td>Pair "), 4);
        // The group state belongs to the whole bundle and not to a pair, so it appears once under
        // IMA, even in the case with no pair groups. The link status below is counted per pair.
        EXPECT_EQ(countOf(su, "IMA Group State"), ima ? 1 : 0);
        EXPECT_EQ(countOf(ls, "Link IMA status"), ima ? c.groups : 0);
        if (c.groups > 0) {
            EXPECT_NE(ls.find(">Line Status - Near End - Pair 1 <"), std::string::npos);
            EXPECT_NE(ls.find(">Rate Per Pair - Pair 1 <"), std::string::npos);
            EXPECT_NE(er.find(">Near End Error Status - Pair 1 <"), std::string::npos);
            EXPECT_NE(er.find(">Far End Error Status - Pair 1 <"), std::string::npos);
            EXPECT_NE(al.find(">Alarms - Near End - Pair 1 <"), std::string::npos);
        }
        if (c.groups > 1) {
            EXPECT_NE(al.find(">Alarms - Far End - Pair 2 <"), std::string::npos);
            // The titles name the pairs in order, near end before far end.
            EXPECT_LT(er.find("Near End Error Status - Pair 1"), er.find("Far End Error Status - Pair 1"));
            EXPECT_LT(er.find("Far End Error Status - Pair 1"), er.find("Near End Error Status - Pair 2"));
        }
        // The search text fits both the near end and the far end title, which is why four groups
        // give 2 and fewer give 0.
        EXPECT_EQ(countOf(er, "Error Status - Pair 4"), c.groups == 4 ? 2 : 0);
    }
}

TEST(ResultSections, RatesOfAPairOutsideDataAreNA)
{
    // Pair 2 of two trains while pair 1 is in data.
    stModemStatus st = dataSnapshot(2);
    setRaw(st.summary.lineStatus[1], SHDSL_ST_TRAINING);
    const std::string ls = written([&](FILE* f) { writeLineStatusSection(f, 4, st); });
    const size_t pair1 = ls.find("Rate Per Pair - Pair 1");
    const size_t pair2 = ls.find("Rate Per Pair - Pair 2");
    // Has to stop the test here, since substr throws std::out_of_range when its start is npos.
    ASSERT_NE(pair2, std::string::npos);
    // Cuts from the title to the first table end after it, so a match in the other pair's table
    // cannot satisfy the checks below.
    const std::string g1 = ls.substr(pair1, ls.find("</table>", pair1) - pair1);
    const std::string g2 = ls.substr(pair2, ls.find("</table>", pair2) - pair2);
    EXPECT_NE(g1.find("<td>Line (kbps)</td><td>2312</td>"), std::string::npos) << g1;
    EXPECT_NE(g1.find("<td>TCPAM</td><td>32-TCPAM</td>"), std::string::npos) << g1;
    EXPECT_EQ(countOf(g2, "<td>N/A</td>"), 3) << g2;
}

TEST(ResultSections, UnsignedCountsAndAlarmHistories)
{
    stModemStatus st = dataSnapshot(1);
    st.summary.totalLineRate = 2147483648u;
    // Above the signed 32-bit limit of 2147483647; printed as signed it would read -294967296.
    st.errNear[0].crcErr = 4000000000u;
    st.errFar[0].bValid = 0;
    st.alarmNear[0].bValid = 0;
    // The history is set while the near end is marked invalid. The flag blanks only the current
    // column, so LOSW must still show "Yes" for its history, and any count above zero reads "Yes".
    st.alarmNear[0].his[ALARM_ID_LOSW] = 3;
    st.alarmFar[0].cur[ALARM_ID_SNR] = 1;
    const std::string su = written([&](FILE* f) { writeSummarySection(f, 4, st); });
    const std::string er = written([&](FILE* f) { writeErrorsSection(f, 4, st); });
    const std::string al = written([&](FILE* f) { writeAlarmsSection(f, 4, st); });
    EXPECT_NE(su.find("<td>Line (kbps)</td><td>2147483648</td>"), std::string::npos);
    EXPECT_NE(er.find("<td>CRC Errors</td><td>4000000000</td>"), std::string::npos);
    const size_t far = er.find("Far End Error Status");
    // An invalid end keeps its five rows and shows "N/A" in each, instead of dropping the table.
    EXPECT_EQ(countOf(er.substr(far), "<td>N/A</td>"), 5);
    const size_t farAl = al.find("Alarms - Far End");
    // Near and far end tables use the same alarm names, so the text is split at the far end title
    // before rows are looked up.
    const std::string nearAl = al.substr(0, farAl);
    EXPECT_NE(nearAl.find("<td>LOSW</td><td>N/A</td><td>Yes</td>"), std::string::npos) << nearAl;
    EXPECT_NE(nearAl.find("<td>SNR</td><td>N/A</td><td>No</td>"), std::string::npos) << nearAl;
    EXPECT_NE(al.substr(farAl).find("<td>SNR</td><td>Yes</td><td>No</td>"), std::string::npos);
}

TEST(ResultSections, ZeroSnapshot)
{
    stModemStatus st;
    // All zeros is a readable snapshot: wire 0 means one pair, type 0 is "STU-R Auto" and bonding
    // 0 is "ATM". The start time is an empty string and must give an empty cell.
    std::memset(&st, 0, sizeof st);
    const std::string su = written([&](FILE* f) { writeSummarySection(f, 4, st); });
    for (const char* row : {"<td>Configured Mode</td><td>STU-R Auto</td>", "<td>Start Time</td><td></td>",
                            "<td>Number of Pairs</td><td>1</td>", "<td>Bonding Type</td><td>ATM</td>",
                            "<td>Payload (kbps)</td><td>0</td>", "<td>Pair 4</td><td>N/A</td><td>0</td>"})
        EXPECT_NE(su.find(row), std::string::npos) << row << "\n" << su;
    EXPECT_EQ(su.find("IMA"), std::string::npos);
    const std::string er = written([&](FILE* f) { writeErrorsSection(f, 4, st); });
    EXPECT_EQ(countOf(er, "<table"), 2);
    // One pair has two error tables, and neither end is valid, so 2 * 5 values read "N/A".
    EXPECT_EQ(countOf(er, "<td>N/A</td>"), 10);
}

TEST(ResultSections, FixedTextFieldsAreBounded)
{
    stModemStatus st = dataSnapshot(1);
    // Fills the field to its last byte and leaves no terminator, so the writer has to stop at the
    // field's size. The closing tag straight after the 16 letters shows that nothing beyond the
    // field was copied.
    std::memset(st.summary.startTime, 'S', sizeof st.summary.startTime);
    std::memset(st.summary.elapsedTime, 'E', sizeof st.summary.elapsedTime);
    const std::string su = written([&](FILE* f) { writeSummarySection(f, 4, st); });
    EXPECT_NE(su.find("<td>Start Time</td><td>" + std::string(16, 'S') + "</td>"), std::string::npos) << su;
    EXPECT_NE(su.find("<td>Elapsed Time</td><td>" + std::string(16, 'E') + "</td>"), std::string::npos) << su;

    SHDSL_EVENT_INFO e = event(SHDSL_EVENT_PROBE, "");
    // The same for an event's time, a 32-byte field, read once through eventTime and once through
    // the events section.
    std::memset(e.time, 'T', sizeof e.time);
    EXPECT_EQ(s(eventTime(e)), std::string(32, 'T'));
    const std::string ev = written([&](FILE* f) { writeEventsSection(f, 4, &e, 1); });
    EXPECT_NE(ev.find("<td>1</td><td>" + std::string(32, 'T') + "</td><td>LinkStatus: Pair 1, Line Probing</td>"),
              std::string::npos)
        << ev;
}

TEST(ResultSections, EventsInStoreOrderAndEscaped)
{
    // Without events the section writes nothing, not even a title or a header row, and a null
    // pointer is accepted along with the zero count.
    EXPECT_EQ(written([](FILE* f) { writeEventsSection(f, 4, nullptr, 0); }), "");
    std::vector<SHDSL_EVENT_INFO> events;
    for (int i = 0; i < 25; ++i)
        events.push_back(event(SHDSL_EVENT_DATA, "2026-03-05 10:00:00", i % 4));
    // Index 3 is printed with ID 4, as IDs count from 1. The time text carries markup to show that
    // it is escaped before it reaches the report.
    events[3] = event(SHDSL_EVENT_NO_TC, "<b>bold</b>", 1);
    const std::string ev = written([&](FILE* f) { writeEventsSection(f, 4, events.data(), int(events.size())); });
    expectWellFormed(ev);
    // 25 events and the header row.
    EXPECT_EQ(countOf(ev, "<tr>"), 26);
    EXPECT_NE(ev.find("<td>ID</td><td>Date / Time</td><td>Events</td>"), std::string::npos);
    size_t at = 0;
    for (int j = 1; j <= 25; ++j) {
        // Each search starts at the previous hit, so the IDs must appear in rising order. The
        // closing tag keeps ID 1 from matching 10 or 12.
        const size_t row = ev.find("<td>" + std::to_string(j) + "</td>", at);
        ASSERT_NE(row, std::string::npos) << j;
        at = row;
    }
    EXPECT_NE(ev.find("<td>4</td><td>&lt;b&gt;bold&lt;/b&gt;</td><td>Error: Pair 2, No TC was detected</td>"),
              std::string::npos);
    EXPECT_EQ(ev.find("<b>"), std::string::npos);
}

// A file that cannot be opened gives an empty string, so a missing golden file shows up as a
// failed comparison.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ResultSections, GoldenReport)
{
    stModemStatus st = dataSnapshot(2);
    setRaw(st.summary.bondingType, SHDSL_MODE_IMA);
    st.summary.numOfRetrain[1] = 2;
    // Assigning a braced list replaces the whole record by field order, so a changed order in the
    // struct changes the golden report as well.
    st.errNear[0] = {17, 3, 1, 0, 2, 1};
    st.alarmFar[1].cur[ALARM_ID_ATTN] = 1;
    st.alarmFar[1].his[ALARM_ID_ATTN] = 4;
    setRaw(st.ima.grp_ne, IMA_GRP_OPERATIONAL);
    // The two ends get different states, and the link entries below differ too, so swapped ends
    // would change the report.
    setRaw(st.ima.grp_fe, IMA_GRP_INSUFFI_LINKS);
    st.ima.link_ne[0] = {7, 7, 0};
    st.ima.link_fe[1] = {2, 3, 1};
    const stModemConfig cfg = {SHDSL_TYPE_STU_C, SHDSL_2PAIR, SHDSL_MODE_IMA, SHDSL_RATE_ADAPTIVE, 0,
                               SHDSL_ANNEX_B_G, SHDSL_TEST_TERMINAL, 0, 0};
    std::vector<SHDSL_EVENT_INFO> events = {configEvent("2026-03-05 10:20:30", cfg)};
    const int ids[] = {SHDSL_EVENT_PROBE, SHDSL_EVENT_HANDSHAKE, SHDSL_EVENT_TRAINING, SHDSL_EVENT_DATA};
    for (int pair = 0; pair < 2; ++pair)
        for (int id : ids)
            events.push_back(event(id, "2026-03-05 10:20:41", pair));
    events.push_back(event(SHDSL_EVENT_NO_PROBE, "2026-03-05 10:21:02", 1));
    events.push_back(event(SHDSL_EVENT_TC_DISMATCH, "2026-03-05 10:21:03", 1, 3));
    events.push_back(event(SHDSL_EVENT_DATA, "2026-03-05 10:21:09", 1));
    // One configuration event, two pairs with four states each and three later events: 1 + 2 * 4 +
    // 3 = 12.
    ASSERT_EQ(events.size(), 12u);

    // The golden file holds the five sections as one text, so their order here is part of what is
    // compared.
    const std::string report = written([&](FILE* f) {
        writeSummarySection(f, 4, st);
        writeLineStatusSection(f, 4, st);
        writeErrorsSection(f, 4, st);
        writeAlarmsSection(f, 4, st);
        writeEventsSection(f, 4, events.data(), int(events.size()));
    });
    expectWellFormed(report);
    // B500_SOURCE_DIR must be set in the environment, as a std::string cannot be built from a null
    // pointer.
    const std::string path = std::string(std::getenv("B500_SOURCE_DIR")) + "/tests/shdsl/golden/result_sections.html";
    // Setting the variable to any value, even an empty one, rewrites the golden file. The
    // temporary stream closes at the end of the statement, so the comparison below reads the
    // complete new file; such a run compares the report with itself and cannot reveal a changed
    // text.
    if (std::getenv("B500_WRITE_GOLDEN"))
        std::ofstream(path) << report;
    EXPECT_EQ(report, readFile(path));
}

}  // namespace
