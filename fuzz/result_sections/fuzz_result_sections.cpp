// The report sections and texts of the SHDSL result tabs on any bytes: the
// first 940 are the status snapshot (zeros where the input is shorter), the
// rest up to 32 event records. Every section must end, write at most four
// pair groups, and write only rows with the cells their template has.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "result_text.h"

namespace {

int countOf(const std::string& text, const char* what)
{
    int n = 0;
    const size_t len = std::strlen(what);
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + len))
        ++n;
    return n;
}

void check(bool ok)
{
    if (!ok)
        abort();
}

// Rows of two to four cells only. Texts are escaped, so every "<" in the
// output is markup; a text may hold a line break, so rows are found by their
// tags, not by lines.
void checkRows(const std::string& text)
{
    check(countOf(text, "<tr>") == countOf(text, "</tr>"));
    check(countOf(text, "<table") == countOf(text, "</table>"));
    for (size_t p = text.find("<tr>"); p != std::string::npos; p = text.find("<tr>", p + 4)) {
        const size_t end = text.find("</tr>", p);
        check(end != std::string::npos);
        const std::string row = text.substr(p, end - p);
        const int cells = countOf(row, "<td>");
        check(cells >= 2 && cells <= 4 && countOf(row, "</td>") == cells);
        check(countOf(row, "<tr>") == 1);
    }
}

std::string sectionText(const std::function<void(FILE*)>& write)
{
    static std::vector<char> buf(1 << 20);
    FILE* f = fmemopen(buf.data(), buf.size(), "w");
    if (!f)
        abort();
    write(f);
    const long len = ftell(f);
    fclose(f);
    return std::string(buf.data(), size_t(len > 0 ? len : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Heap copies of exactly the records' sizes, so a read past one is seen.
    auto* st = static_cast<stModemStatus*>(calloc(1, sizeof(stModemStatus)));
    std::memcpy(st, data, size < sizeof *st ? size : sizeof *st);
    const size_t rest = size > sizeof *st ? size - sizeof *st : 0;
    const int count = int(std::min<size_t>(rest / sizeof(SHDSL_EVENT_INFO), 32));
    auto* events = static_cast<SHDSL_EVENT_INFO*>(malloc(sizeof(SHDSL_EVENT_INFO) * size_t(count ? count : 1)));
    std::memcpy(events, data + sizeof *st, sizeof(SHDSL_EVENT_INFO) * size_t(count));

    const std::string summary = sectionText([&](FILE* f) { resulttext::writeSummarySection(f, 4, *st); });
    const std::string line = sectionText([&](FILE* f) { resulttext::writeLineStatusSection(f, 4, *st); });
    const std::string errors = sectionText([&](FILE* f) { resulttext::writeErrorsSection(f, 4, *st); });
    const std::string alarms = sectionText([&](FILE* f) { resulttext::writeAlarmsSection(f, 4, *st); });
    const std::string ev = sectionText([&](FILE* f) { resulttext::writeEventsSection(f, 4, events, count); });
    for (const std::string* s : {&summary, &line, &errors, &alarms, &ev})
        checkRows(*s);
    // Texts cannot hold markup, so a title is found by the tag before it.
    const size_t op = summary.find(";\">OP State </a>");
    check(op != std::string::npos);
    check(countOf(summary.substr(op, summary.find("</table>", op) - op), "<tr>") == 5);
    check(countOf(line, ";\">Line Status - Near End - Pair ") <= 4);
    check(countOf(errors, ";\">Near End Error Status - Pair ") <= 4);
    check(countOf(alarms, ";\">Alarms - Far End - Pair ") <= 4);
    check(count == 0 ? ev.empty() : countOf(ev, "<tr>") == count + 1);

    // The screen's texts of every pair.
    for (int p = 0; p < 4; ++p) {
        resulttext::summaryPairRow(*st, p);
        resulttext::lineEndValues(st->line[p].near);
        resulttext::lineEndValues(st->line[p].far);
        resulttext::tcpamCell(*st, p);
        resulttext::errorValues(st->errFar[p]);
        resulttext::alarmValues(st->alarmNear[p]);
    }
    resulttext::bannerText(*st);
    QString text;
    int normal = 0;
    for (int i = 0; i < count; ++i)
        resulttext::eventText(events[i], text, normal);

    free(events);
    free(st);
    return 0;
}
