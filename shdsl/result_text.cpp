/*
 * Turns a modem status record and its event records into translated display text, and writes that
 * text as sections of the HTML report. Small functions give one value or one row of values; the
 * section writers at the end walk the record, match those values to the row names by position, and
 * pass both to resultsection, which does the escaping. Nothing is kept between calls, so a section
 * depends on its arguments and on the translators installed at that moment. A number from the
 * record is range-checked, masked or matched by a case label before it selects a table entry.
 */
#include "result_text.h"

#include <QCoreApplication>
#include <cstring>

#include "engine_cb.h"
#include "result_section.h"

namespace resulttext {

// Translation contexts. A text is found only under the context it has in the translation file;
// under another one translate() returns the source text unchanged.
const char* const kSummary = "CSHDSL_Summary";
const char* const kLineStatus = "CSHDSL_LineStatus";
const char* const kErrors = "CSHDSL_Errors";
const char* const kAlarms = "CSHDSL_Alarms";
const char* const kEvents = "CSHDSL_Events";

namespace {

// The Summary's section titles are translated without a page of their own.
const char* const kGeneric = "QObject";

// A text of a table by an index the record may hold anything in.
const char* pick(const char* const* table, int count, int index)
{
    // Null tells the caller to use its own wording for an unknown index. The index is signed, so
    // both ends are tested.
    return index >= 0 && index < count ? table[index] : nullptr;
}

// QT_TRANSLATE_NOOP only marks a literal for the translation tools, so these tables hold source
// texts and the translation happens at each lookup. The position is the code: 0 reads STU-R Auto
// and 2 reads STU-C, so entries cannot be reordered.
const char* const kModemTypes[] = {
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "STU-R Auto"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "STU-R"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "STU-C"),
};
const char* const kBondings[] = {
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "ATM"),     QT_TRANSLATE_NOOP("CSHDSL_Summary", "EFM"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "ATM-IMA"), QT_TRANSLATE_NOOP("CSHDSL_Summary", "ATM Lucent"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "ATM ECI"), QT_TRANSLATE_NOOP("CSHDSL_Summary", "ATM-IMA ECI"),
};
const char* const kLinkStates[] = {
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "N/A"),       QT_TRANSLATE_NOOP("CSHDSL_Summary", "Line Probing"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Handshake"), QT_TRANSLATE_NOOP("CSHDSL_Summary", "Training"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Data"),
};
// Codes 5 to 7 share one text, but each needs its own entry: without them 8 would no longer read
// Insufficient links, nor 10 Operational.
const char* const kImaStates[] = {
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Starting up"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Start up ACK"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Config aborted: M"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Config aborted: symmetry"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Config aborted: version"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Config aborted"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Config aborted"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Config aborted"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Insufficient links"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Blocked"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Operational"),
};
const char* const kPairNames[] = {
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Pair 1"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Pair 2"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Pair 3"),
    QT_TRANSLATE_NOOP("CSHDSL_Summary", "Pair 4"),
};
const char* const kTcpam[] = {
    QT_TRANSLATE_NOOP("CSHDSL_LineStatus", "N/A"),
    QT_TRANSLATE_NOOP("CSHDSL_LineStatus", "32-TCPAM"),
    QT_TRANSLATE_NOOP("CSHDSL_LineStatus", "16-TCPAM"),
};

// The rows of one line end, of the rate group and of the error and alarm
// tables, in table order.
const char* const kLineEndRows[] = {
    QT_TRANSLATE_NOOP("CSHDSL_LineStatus", "CUR SNR Margin (dB)"),
    QT_TRANSLATE_NOOP("CSHDSL_LineStatus", "MAX SNR Margin (dB)"),
    QT_TRANSLATE_NOOP("CSHDSL_LineStatus", "MIN SNR Margin (dB)"),
    QT_TRANSLATE_NOOP("CSHDSL_LineStatus", "Attenuation (dB)"),
    QT_TRANSLATE_NOOP("CSHDSL_LineStatus", "Raw SNR (dB)"),
    QT_TRANSLATE_NOOP("CSHDSL_LineStatus", "Tx Power (dBm)"),
};
// Read by fixed index in writeLineStatusSection(), not walked together with a value array.
const char* const kRateRows[] = {
    QT_TRANSLATE_NOOP("CSHDSL_LineStatus", "Line (kbps)"),
    QT_TRANSLATE_NOOP("CSHDSL_LineStatus", "Payload (kbps)"),
    QT_TRANSLATE_NOOP("CSHDSL_LineStatus", "TCPAM"),
};
// Same order and length as the array errorValues() returns, since the writer pairs name r with
// value r.
const char* const kErrorRows[] = {
    QT_TRANSLATE_NOOP("CSHDSL_Errors", "CRC Errors"),
    QT_TRANSLATE_NOOP("CSHDSL_Errors", "Error Seconds"),
    QT_TRANSLATE_NOOP("CSHDSL_Errors", "Severe Error Seconds"),
    QT_TRANSLATE_NOOP("CSHDSL_Errors", "Unavailable Seconds"),
    QT_TRANSLATE_NOOP("CSHDSL_Errors", "LOSW Seconds"),
};
const char* const kAlarmRows[] = {
    QT_TRANSLATE_NOOP("CSHDSL_Alarms", "SNR"),
    QT_TRANSLATE_NOOP("CSHDSL_Alarms", "LOSW"),
    QT_TRANSLATE_NOOP("CSHDSL_Alarms", "ATTN"),
};

// Event texts: link states (2-5) and errors (7-9), by event id.
const char* const kEventStates[] = {
    nullptr,
    nullptr,
    QT_TRANSLATE_NOOP("CSHDSL_Events", "Line Probing"),
    QT_TRANSLATE_NOOP("CSHDSL_Events", "Handshake"),
    QT_TRANSLATE_NOOP("CSHDSL_Events", "Training"),
    QT_TRANSLATE_NOOP("CSHDSL_Events", "Data"),
    nullptr,
    QT_TRANSLATE_NOOP("CSHDSL_Events", "No probe was detected"),
    QT_TRANSLATE_NOOP("CSHDSL_Events", "No TC was detected"),
    QT_TRANSLATE_NOOP("CSHDSL_Events", "Base data rate mismatch"),
};
// Runs parallel to kBondings by index, but under the events context and with shorter names for
// some modes, such as IMA for ATM-IMA.
const char* const kConfigModes[] = {
    QT_TRANSLATE_NOOP("CSHDSL_Events", "ATM"),        QT_TRANSLATE_NOOP("CSHDSL_Events", "EFM"),
    QT_TRANSLATE_NOOP("CSHDSL_Events", "IMA"),        QT_TRANSLATE_NOOP("CSHDSL_Events", "ATM Lucent"),
    QT_TRANSLATE_NOOP("CSHDSL_Events", "ATM ECI"),    QT_TRANSLATE_NOOP("CSHDSL_Events", "IMA ECI"),
};

// The table size is deduced from the array, so a new entry widens the accepted range by itself. An
// index outside it is put into the caller's format: link state 7 gives "Unknown stat 7". That
// fallback is not translated, and the format must hold exactly one %d.
template <size_t N>
QString lookup(const char* context, const char* const (&table)[N], int index, const char* unknownFormat)
{
    if (const char* t = pick(table, int(N), index))
        return tr(context, t);
    return QString::asprintf(unknownFormat, index);
}

QString yesNo(uint32_t word)
{
    return word ? tr(kAlarms, "Yes") : tr(kAlarms, "No");
}

// A 32-bit word of the event's info bytes.
int32_t infoWord(const SHDSL_EVENT_INFO& ev, int i)
{
    int32_t w;
    // Copied byte by byte because the info bytes need not be aligned for a 32-bit read. Word 1
    // comes from bytes 4 to 7, in the machine's own byte order. The index is not checked, so the
    // caller has to stay within the info field.
    std::memcpy(&w, ev.info + 4 * i, sizeof w);
    return w;
}

QString joinTitle(std::initializer_list<QString> parts)
{
    QString out;
    for (const QString& p : parts) {
        // The separator goes in only once there is text before it, so the title never starts with
        // one: three parts give "Line Status - Near End - Pair 1".
        if (!out.isEmpty())
            out += QLatin1String(" - ");
        out += p;
    }
    return out;
}

using resultsection::writeRow;
using resultsection::writeTableEnd;
using resultsection::writeTableStart;
using resultsection::writeTitle;

void writeLineEnd(FILE* out, int fontSize, const QString& title, const stLineEndStatus& end)
{
    writeTitle(out, fontSize, title);
    writeTableStart(out);
    // The values come in the order of kLineEndRows; a row added to one has to be added at the same
    // place in the other.
    const std::array<QString, 6> v = lineEndValues(end);
    for (size_t r = 0; r < v.size(); ++r)
        writeRow(out, fontSize, tr(kLineStatus, kLineEndRows[r]), v[r]);
    writeTableEnd(out);
}

void writeErrorsOf(FILE* out, int fontSize, const QString& title, const stErrorsStatus& e)
{
    writeTitle(out, fontSize, title);
    writeTableStart(out);
    const std::array<QString, 5> v = errorValues(e);
    for (size_t r = 0; r < v.size(); ++r)
        writeRow(out, fontSize, tr(kErrors, kErrorRows[r]), v[r]);
    writeTableEnd(out);
}

void writeAlarmsOf(FILE* out, int fontSize, const QString& title, const stAlarmsStatus& a)
{
    writeTitle(out, fontSize, title);
    writeTableStart(out);
    // The blank first cell keeps the two headings above their value columns, as the rows below
    // start with the alarm name.
    writeRow(out, fontSize, QStringLiteral(" "), tr(kAlarms, "Current"), tr(kAlarms, "History"));
    const AlarmTexts v = alarmValues(a);
    for (size_t r = 0; r < 3; ++r)
        writeRow(out, fontSize, tr(kAlarms, kAlarmRows[r]), v.cur[r], v.his[r]);
    writeTableEnd(out);
}

}  // namespace

QString tr(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

QString na(const char* context) { return tr(context, "N/A"); }

QString num(int32_t value) { return QString::asprintf("%d", value); }

QString unum(uint32_t value) { return QString::asprintf("%u", value); }

QString fixedText(const char* field, size_t size)
{
    // The length stops at the first zero byte or at the field size, so a field filled to its last
    // byte without a terminator is not read past its end.
    return QString::fromLatin1(field, int(qstrnlen(field, uint(size))));
}

QString modemTypeText(int type) { return lookup(kSummary, kModemTypes, type, "Unknown type %d"); }

QString bondingText(int mode) { return lookup(kSummary, kBondings, mode, "Unknown type %d"); }

QString linkStateText(int state) { return lookup(kSummary, kLinkStates, state, "Unknown stat %d"); }

QString imaStateText(int state) { return lookup(kSummary, kImaStates, state, "Reserved stat %d"); }

bool isImaMode(int mode) { return mode == SHDSL_MODE_IMA || mode == SHDSL_MODE_IMA_ECI; }

// The mask keeps the index within the four names for any input: 4 wraps to Pair 1 and -1 to Pair
// 4. The caller's context decides which translation is used.
QString pairName(const char* context, int pair) { return tr(context, kPairNames[pair & 3]); }

std::array<QString, 5> summaryPairRow(const stModemStatus& st, int pair)
{
    pair &= 3;
    const stModemSummary& s = st.summary;
    // The stored wire value is one less than the number of pairs. With a value of 1, pairs 0 and 1
    // show their figures and pairs 2 and 3 read N/A throughout. Pair 0 is exempt from the test, so
    // it is shown even for a negative value.
    if (pair > 0 && rawValue(s.wire) < pair)
        return {na(kSummary), na(kSummary), na(kSummary), na(kSummary), na(kSummary)};
    const stLineEndStatus& near = st.line[pair].near;
    // The flag covers only the margin and the attenuation; the state, the rate and the retrain
    // count are shown without it.
    const bool valid = near.bValid != 0;
    return {linkStateText(rawValue(s.lineStatus[pair])), unum(st.line[pair].lineRate),
            valid ? num(near.snr) : na(kSummary), valid ? num(near.attn) : na(kSummary), unum(s.numOfRetrain[pair])};
}

QString bannerText(const stModemStatus& st)
{
    // The banner appears only for the auto type while bShowTime is still zero; in every other case
    // the empty string means there is none.
    if (rawValue(st.summary.modem_type) != SHDSL_TYPE_STU_R_AUTO || st.bShowTime != 0)
        return QString();
    return QStringLiteral("<P><b><i><font color='#ff0000'>") +
           tr(kSummary, "AUTO MODE synchronization in progress. This may take a few minutes.") +
           QStringLiteral("</i></b></P></br>");
}

std::array<QString, 6> lineEndValues(const stLineEndStatus& end)
{
    const QString n = na(kLineStatus);
    // Two flags apply. bValid covers the current margin, attenuation, raw SNR and power, while
    // bValidMax covers the maximum and minimum margin, so one group can read N/A while the other
    // shows numbers.
    const bool valid = end.bValid != 0;
    const bool validMax = end.bValidMax != 0;
    return {valid ? num(end.snr) : n,    validMax ? num(end.maxSnr) : n, validMax ? num(end.minSnr) : n,
            valid ? num(end.attn) : n,   valid ? num(end.rawSnr) : n,    valid ? txPowerText(end.txPower) : n};
}

QString txPowerText(int32_t tenths)
{
    // Single precision, as the value is shown on the unit.
    const float dbm = float(tenths) / 10;
    // The record counts in tenths: 135 gives "13.5" and -5 gives "-0.5". The conversion to float
    // comes before the division, which would otherwise drop the decimal.
    return QString::asprintf("%.1f", double(dbm));
}

QString tcpamText(int tcpam)
{
    // The 3 has to match the size of kTcpam, since pick() sees only a pointer. Unlike lookup(), an
    // unknown code is shown as a translated word without its number.
    if (const char* t = pick(kTcpam, 3, tcpam))
        return tr(kLineStatus, t);
    return tr(kLineStatus, "Unknown");
}

QString tcpamCell(const stModemStatus& st, int pair)
{
    pair &= 3;
    // The code is shown only while the pair is in the data state; in any other state the cell
    // reads N/A, whatever the record holds.
    if (rawValue(st.summary.lineStatus[pair]) != SHDSL_ST_DATA)
        return na(kLineStatus);
    return tcpamText(rawValue(st.line[pair].tcpam));
}

std::array<QString, 3> imaLinkValues(const IMA_LINK_STAT& link)
{
    return {num(link.ts), num(link.rs), num(link.rdi)};
}

std::array<QString, 5> errorValues(const stErrorsStatus& e)
{
    // One flag decides the whole row, so the five counters are shown together or not at all.
    if (!e.bValid)
        return {na(kErrors), na(kErrors), na(kErrors), na(kErrors), na(kErrors)};
    return {unum(e.crcErr), unum(e.errSec), unum(e.sevErrSec), unum(e.unavalilableSec), unum(e.loswSec)};
}

AlarmTexts alarmValues(const stAlarmsStatus& a)
{
    AlarmTexts t;
    for (int i = 0; i < 3; ++i) {
        // The valid flag governs only the current alarms. The history is shown either way, so a
        // row can read N/A and Yes side by side.
        t.cur[size_t(i)] = a.bValid ? yesNo(a.cur[i]) : na(kAlarms);
        t.his[size_t(i)] = yesNo(a.his[i]);
    }
    return t;
}

int reportPairs(const stModemStatus& st)
{
    const int wire = rawValue(st.summary.wire);
    if (wire < 0)
        return 0;
    // The cap is tested before the addition, so the largest stored value cannot overflow. 0 gives
    // 1 pair, 3 gives 4, and 9 is held to 4; a negative value has already given 0. The section
    // loops rely on this to stay inside the four-entry name table.
    return wire > 3 ? 4 : wire + 1;
}

QString configText(const char* info, size_t size)
{
    int32_t f[9] = {};
    static_assert(sizeof f == sizeof(stModemConfig), "stModemConfig is nine 32-bit fields");
    // At most 36 bytes are copied, nine fields of four. If the info is shorter, the fields it does
    // not reach keep the zeros they were initialised with.
    std::memcpy(f, info, size < sizeof f ? size : sizeof f);
    const int type = f[0], mode = f[2], rateMode = f[3], annex = f[5];
    // Held in 64 bits because it is doubled below, which could overflow 32 bits for a large stored
    // value.
    const int64_t wire = f[1];
    const uint32_t bitRate = uint32_t(f[4]);

    QString s = tr(kEvents, "Config: ");
    if (type == SHDSL_TYPE_STU_R)
        s += tr(kEvents, "STU-R");
    else if (type == SHDSL_TYPE_STU_C)
        s += tr(kEvents, "STU-C");
    else
        s += tr(kEvents, "Unknown");
    // Wires, not pairs, are shown here: a stored 0 gives "2-Wire" and 1 gives "4-Wire". A complete
    // text reads, for example, "Config: STU-R, 4-Wire EFM, Fixed 2312, Annex A/F".
    s += QLatin1String(", ") + QString::number(2 * wire + 2) + QLatin1String("-") + tr(kEvents, "Wire ");
    if (const char* m = pick(kConfigModes, 6, mode))
        s += tr(kEvents, m);
    else
        s += tr(kEvents, "ENHANCED");
    s += QLatin1String(", ");
    // The bit rate appears only when the rate is not adaptive. The division drops the remainder,
    // so 2312500 is shown as 2312.
    if (rateMode == SHDSL_RATE_ADAPTIVE)
        s += tr(kEvents, "Adaptive");
    else
        s += tr(kEvents, "Fixed ") + QString::asprintf("%u", bitRate / 1000);
    s += QLatin1String(", ");
    s += annex == SHDSL_ANNEX_A_F ? tr(kEvents, "Annex A/F") : tr(kEvents, "Annex B/G");
    return s;
}

// Sets both outputs on every path, so the caller need not reset them between events. normal ends
// as 0 for the error events and for an unknown id, and as 1 for the rest.
void eventText(const SHDSL_EVENT_INFO& ev, QString& text, int& normal)
{
    normal = 1;
    const int id = rawValue(ev.evId);
    const int32_t w0 = infoWord(ev, 0);
    // The pair number; computed wide so no index overflows.
    const QString pairNo = QString::number(int64_t(w0) + 1);
    switch (id) {
    case SHDSL_EVENT_TEST:
        // Word 1 is divided by 1000 without rounding: words 3 and 12500 give "TEST 3.12".
        text = QString::asprintf("TEST %d.%d", w0, infoWord(ev, 1) / 1000);
        return;
    case SHDSL_EVENT_CONFIG:
        text = configText(ev.info, sizeof ev.info);
        return;
    case SHDSL_EVENT_PROBE:
    case SHDSL_EVENT_HANDSHAKE:
    case SHDSL_EVENT_TRAINING:
    case SHDSL_EVENT_DATA:
        // With 1 in word 0, a training event reads "LinkStatus: Pair 2, Training". The table is
        // indexed directly, which is valid only because the case labels limit id to entries that
        // have a text; a new label needs an entry as well.
        text = tr(kEvents, "LinkStatus: Pair") + QLatin1String(" ") + pairNo + QLatin1String(", ") +
               tr(kEvents, kEventStates[id]);
        return;
    case SHDSL_EVENT_NO_PROBE:
    case SHDSL_EVENT_NO_TC:
    case SHDSL_EVENT_DATA_RATE_MIS:
        text = tr(kEvents, "Error: Pair") + QLatin1String(" ") + pairNo + QLatin1String(", ") +
               tr(kEvents, kEventStates[id]);
        normal = 0;
        return;
    default:
        // SHDSL_EVENT_TC_DISMATCH has no text of its own either.
        text = tr(kEvents, "Unknown event ") + QString::number(id);
        normal = 0;
        return;
    }
}

QString eventTime(const SHDSL_EVENT_INFO& ev) { return fixedText(ev.time, sizeof ev.time); }

void writeSummarySection(FILE* out, int fontSize, const stModemStatus& st)
{
    const stModemSummary& s = st.summary;
    writeTitle(out, fontSize, tr(kGeneric, "Summary"));
    writeTableStart(out);
    writeRow(out, fontSize, tr(kSummary, "Configured Mode"), modemTypeText(rawValue(s.modem_type)));
    writeRow(out, fontSize, tr(kSummary, "Start Time"), fixedText(s.startTime, sizeof s.startTime));
    writeRow(out, fontSize, tr(kSummary, "Elapsed Time"), fixedText(s.elapsedTime, sizeof s.elapsedTime));
    // Shown as stored plus one, without the cap of four that reportPairs() applies. The sum is
    // made in 64 bits so that the largest value does not overflow.
    writeRow(out, fontSize, tr(kSummary, "Number of Pairs"), QString::number(int64_t(rawValue(s.wire)) + 1));
    writeRow(out, fontSize, tr(kSummary, "Bonding Type"), bondingText(rawValue(s.bondingType)));
    writeTableEnd(out);

    writeTitle(out, fontSize, tr(kGeneric, "Total Rate"));
    writeTableStart(out);
    writeRow(out, fontSize, tr(kSummary, "Line (kbps)"), unum(s.totalLineRate));
    writeRow(out, fontSize, tr(kSummary, "Payload (kbps)"), unum(s.totalPayloadRate));
    writeTableEnd(out);

    writeTitle(out, fontSize, tr(kGeneric, "OP State"));
    writeTableStart(out);
    writeRow(out, fontSize, QStringLiteral(" "), tr(kSummary, "OP State"), tr(kSummary, "Retrains"));
    // Lists four pairs whatever the wire value says, whereas the line, error and alarm sections
    // stop at reportPairs().
    for (int i = 0; i < 4; ++i)
        writeRow(out, fontSize, pairName(kSummary, i), linkStateText(rawValue(s.lineStatus[i])),
                 unum(s.numOfRetrain[i]));
    writeTableEnd(out);

    // The group states are written only for the two IMA bonding modes; otherwise the section ends
    // after the pair table.
    if (isImaMode(rawValue(s.bondingType))) {
        writeTitle(out, fontSize, tr(kGeneric, "IMA Group State"));
        writeTableStart(out);
        writeRow(out, fontSize, tr(kSummary, "Near End"), imaStateText(rawValue(st.ima.grp_ne)));
        writeRow(out, fontSize, tr(kSummary, "Far End"), imaStateText(rawValue(st.ima.grp_fe)));
        writeTableEnd(out);
    }
}

void writeLineStatusSection(FILE* out, int fontSize, const stModemStatus& st)
{
    const bool ima = isImaMode(rawValue(st.summary.bondingType));
    const QString section = tr(kLineStatus, "Line Status");
    // Each pair gets its near end, far end and rate tables in turn, and a link table if the
    // bonding is IMA. A negative wire value gives no pairs, and the section is then empty.
    for (int p = 0; p < reportPairs(st); ++p) {
        const QString pair = pairName(kLineStatus, p);
        const stLineStatus& line = st.line[p];
        writeLineEnd(out, fontSize, joinTitle({section, tr(kLineStatus, "Near End"), pair}), line.near);
        writeLineEnd(out, fontSize, joinTitle({section, tr(kLineStatus, "Far End"), pair}), line.far);

        // The same condition as in tcpamCell(), so the three rate rows of a pair turn to N/A
        // together.
        const bool data = rawValue(st.summary.lineStatus[p]) == SHDSL_ST_DATA;
        const QString n = na(kLineStatus);
        writeTitle(out, fontSize, joinTitle({tr(kLineStatus, "Rate Per Pair"), pair}));
        writeTableStart(out);
        writeRow(out, fontSize, tr(kLineStatus, kRateRows[0]), data ? unum(line.lineRate) : n);
        writeRow(out, fontSize, tr(kLineStatus, kRateRows[1]), data ? unum(line.payloadRate) : n);
        writeRow(out, fontSize, tr(kLineStatus, kRateRows[2]), tcpamCell(st, p));
        writeTableEnd(out);

        if (ima) {
            writeTitle(out, fontSize, joinTitle({tr(kLineStatus, "Link IMA status"), pair}));
            writeTableStart(out);
            writeRow(out, fontSize, QStringLiteral(" "), QStringLiteral("TS"), QStringLiteral("RS"),
                     QStringLiteral("RDI"));
            const std::array<QString, 3> ne = imaLinkValues(st.ima.link_ne[p]);
            const std::array<QString, 3> fe = imaLinkValues(st.ima.link_fe[p]);
            writeRow(out, fontSize, tr(kLineStatus, "Near End"), ne[0], ne[1], ne[2]);
            writeRow(out, fontSize, tr(kLineStatus, "Far End"), fe[0], fe[1], fe[2]);
            writeTableEnd(out);
        }
    }
}

void writeErrorsSection(FILE* out, int fontSize, const stModemStatus& st)
{
    for (int p = 0; p < reportPairs(st); ++p) {
        const QString pair = pairName(kErrors, p);
        // The valid flag is read per end, so one end can show counters while the other shows N/A.
        writeErrorsOf(out, fontSize, joinTitle({tr(kErrors, "Near End Error Status"), pair}), st.errNear[p]);
        writeErrorsOf(out, fontSize, joinTitle({tr(kErrors, "Far End Error Status"), pair}), st.errFar[p]);
    }
}

void writeAlarmsSection(FILE* out, int fontSize, const stModemStatus& st)
{
    const QString alarms = tr(kAlarms, "Alarms");
    for (int p = 0; p < reportPairs(st); ++p) {
        const QString pair = pairName(kAlarms, p);
        writeAlarmsOf(out, fontSize, joinTitle({alarms, tr(kAlarms, "Near End"), pair}), st.alarmNear[p]);
        writeAlarmsOf(out, fontSize, joinTitle({alarms, tr(kAlarms, "Far End"), pair}), st.alarmFar[p]);
    }
}

void writeEventsSection(FILE* out, int fontSize, const SHDSL_EVENT_INFO* events, int count)
{
    // Without events not even the title or an empty table is written. Otherwise the array must
    // hold at least count entries.
    if (!events || count <= 0)
        return;
    writeTitle(out, fontSize, tr(kEvents, "Events"));
    writeTableStart(out);
    writeRow(out, fontSize, tr(kEvents, "ID"), tr(kEvents, "Date / Time"), tr(kEvents, "Events"));
    QString text;
    int normal = 0;
    for (int j = 0; j < count; ++j) {
        // eventText() requires a place for normal, but the report has no column for it and only
        // the text is used.
        eventText(events[j], text, normal);
        // The ID column is the position in the list, starting at 1, and not the event's own id.
        writeRow(out, fontSize, QString::number(j + 1), eventTime(events[j]), text);
    }
    writeTableEnd(out);
}

}  // namespace resulttext
