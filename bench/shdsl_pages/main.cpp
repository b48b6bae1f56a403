// shdsl_pages_bench: what the SHDSL result tabs cost the GUI thread, beside a plain
// Qt page built from QLabels with the same number of cells and the same
// texts, set and rendered the same way, from the same run. Prints the mean
// per round of:
//   full update   the four refresh slots on a new snapshot, then a render of
//                 each of the five tabs into an image
//   1 Hz update   the four slots, then a render of the Summary tab only (the
//                 tab in front)
//   pair click    a click on a pair button (refresh) and the repaint of the
//                 two buttons whose text colour changed
//   events report the Events section of 10,000 events against one fwrite of
//                 the same bytes
#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cshdsl_alarms.h"
#include "cshdsl_errors.h"
#include "cshdsl_events.h"
#include "cshdsl_linestatus.h"
#include "cshdsl_summary.h"
#include "engine_cb.h"
#include "../mean_time.h"
#include "qtcustombutton.h"
#include "result_text.h"

namespace {

using namespace resulttext;
using benchutil::meanMicros;

// A running test on four pairs whose figures move every second.
stModemStatus snapshot(int second)
{
    stModemStatus st;
    std::memset(&st, 0, sizeof st);
    stModemSummary& s = st.summary;
    s.modem_type = SHDSL_TYPE_STU_C;
    std::snprintf(s.startTime, sizeof s.startTime, " 10:20:30");
    std::snprintf(s.elapsedTime, sizeof s.elapsedTime, "%02d:%02d:%02d", second / 3600 % 100, second / 60 % 60,
                  second % 60);
    s.wire = SHDSL_4PAIR;
    s.bondingType = SHDSL_MODE_EFM;
    s.totalLineRate = 4 * 5704;
    s.totalPayloadRate = 4 * 5696;
    for (int p = 0; p < 4; ++p) {
        s.lineStatus[p] = SHDSL_ST_DATA;
        st.line[p].near = {12 + second % 3, 14, 11, 25, 41, 135, 1, 1};
        st.line[p].far = {10 + second % 2, 12, 9, 26, 39, 125, 1, 1};
        st.line[p].lineRate = 5704;
        st.line[p].payloadRate = 5696;
        st.line[p].tcpam = TCPAM_32;
        st.errNear[p] = {uint32_t(100 * second), uint32_t(second), uint32_t(second / 2), 0, 0, 1};
        st.errFar[p] = {0, 0, 0, 0, 0, 1};
        st.alarmNear[p].bValid = 1;
        st.alarmFar[p].bValid = 1;
        st.alarmFar[p].cur[ALARM_ID_SNR] = uint32_t(second % 2);
    }
    st.bShowTime = 1;
    return st;
}

// The plain page: a grid of QLabels standing in for one tab's cells. Its
// refresh takes a copy of the store and sets every cell from the same text
// functions the tab uses.
class PlainPage : public QWidget {
public:
    PlainPage(int cells, std::function<std::vector<QString>(const stModemStatus&)> texts)
        : texts_(std::move(texts))
    {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
        auto* grid = new QGridLayout(this);
        for (int i = 0; i < cells; ++i) {
            auto* l = new QLabel(QStringLiteral(" "), this);
            l->setFrameShape(QFrame::Box);
            l->setAlignment(Qt::AlignCenter);
            grid->addWidget(l, i / 4, i % 4);
            labels_.push_back(l);
        }
        resize(659, 380);
    }
    void refresh()
    {
        stModemStatus st;
        get_last_result(&st);
        const std::vector<QString> t = texts_(st);
        for (size_t i = 0; i < labels_.size() && i < t.size(); ++i)
            labels_[i]->setText(t[i]);
    }
    std::vector<QLabel*> labels_;

private:
    std::function<std::vector<QString>(const stModemStatus&)> texts_;
};

template <size_t N>
void append(std::vector<QString>& v, const std::array<QString, N>& a)
{
    v.insert(v.end(), a.begin(), a.end());
}

std::vector<QString> summaryTexts(const stModemStatus& st)
{
    std::vector<QString> v = {modemTypeText(st.summary.modem_type), fixedText(st.summary.startTime, 16),
                              fixedText(st.summary.elapsedTime, 16), QString::number(st.summary.wire + 1),
                              bondingText(st.summary.bondingType), unum(st.summary.totalLineRate),
                              unum(st.summary.totalPayloadRate)};
    for (int p = 0; p < 4; ++p)
        append(v, summaryPairRow(st, p));
    return v;
}

std::vector<QString> lineTexts(const stModemStatus& st)
{
    std::vector<QString> v;
    append(v, lineEndValues(st.line[0].near));
    append(v, lineEndValues(st.line[0].far));
    v.push_back(unum(st.line[0].lineRate));
    v.push_back(unum(st.line[0].payloadRate));
    v.push_back(tcpamCell(st, 0));
    return v;
}

std::vector<QString> errorTexts(const stModemStatus& st)
{
    std::vector<QString> v;
    append(v, errorValues(st.errNear[0]));
    append(v, errorValues(st.errFar[0]));
    return v;
}

std::vector<QString> alarmTexts(const stModemStatus& st)
{
    std::vector<QString> v;
    for (const stAlarmsStatus* a : {&st.alarmNear[0], &st.alarmFar[0]}) {
        const AlarmTexts t = alarmValues(*a);
        append(v, t.cur);
        append(v, t.his);
    }
    return v;
}

std::vector<QString> eventTexts(const stModemStatus&)
{
    SHDSL_EVENT_INFO events[10];
    const int k = ui_ev_getdata(events, 0, 10);
    std::vector<QString> v;
    QString text;
    int normal = 0;
    for (int r = 0; r < 10; ++r) {
        v.push_back(QString::number(r + 1));
        if (r < k) {
            v.push_back(eventTime(events[r]));
            eventText(events[r], text, normal);
            v.push_back(text);
        } else {
            v.push_back(QStringLiteral(" "));
            v.push_back(QStringLiteral(" "));
        }
    }
    return v;
}

FILE* gOut = stderr;

void row(const char* what, double ours, double plain)
{
    std::fprintf(gOut, "  %-14s %10.1f us   %10.1f us   %5.2fx\n", what, ours, plain, plain > 0 ? ours / plain : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The pages' console lines go nowhere; the figures to standard error.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    QApplication app(argc, argv);

    auto* summary = new CSHDSL_Summary(nullptr);
    auto* line = new CSHDSL_LineStatus(nullptr);
    auto* errors = new CSHDSL_Errors(nullptr);
    auto* alarms = new CSHDSL_Alarms(nullptr);
    auto* events = new CSHDSL_Events(nullptr);
    const std::vector<QWidget*> ours = {summary, line, errors, alarms, events};
    for (QWidget* w : ours)
        w->resize(659, 380);

    // The plain pages, with the cells of the tabs (labels, titles, values).
    PlainPage pSummary(5 * 2 + 2 * 2 + 6 * 5 + 2 * 2 + 4, summaryTexts);
    PlainPage pLine(12 + 12 + 6 + 12 + 4, lineTexts);
    PlainPage pErrors(10 + 10 + 2 + 4, errorTexts);
    PlainPage pAlarms(12 + 12 + 2 + 4, alarmTexts);
    PlainPage pEvents(33 + 1, eventTexts);
    const std::vector<PlainPage*> plain = {&pSummary, &pLine, &pErrors, &pAlarms, &pEvents};

    for (int i = 0; i < 10; ++i) {
        SHDSL_EVENT_INFO e{};
        e.evId = SHDSL_EVENT_DATA;
        std::snprintf(e.time, sizeof e.time, "2026-03-05 10:00:%02d", i);
        ui_ev_add(&e);
    }
    events->onEvent();

    QImage image(659, 380, QImage::Format_RGB32);
    const int rounds = 100;
    auto newSnapshot = [](int i) {
        const stModemStatus st = snapshot(i);
        set_last_result(&st);
    };
    auto refreshTabs = [&] {
        summary->slotResult();
        line->ShowResult();
        errors->ShowResult();
        alarms->ShowResult();
    };
    auto refreshPlain = [&] {
        for (int k = 0; k < 4; ++k)
            plain[size_t(k)]->refresh();
    };

    // Ours and the plain page in turn, in batches; the fastest batch of each
    // stands for it, so that a busy machine's stalls do not decide.
    struct Pair {
        double ours;
        double plain;
    };
    auto compare = [&](const std::function<void(int)>& ours, const std::function<void(int)>& plainFn) {
        Pair best{1e12, 1e12};
        for (int batch = 0; batch < 9; ++batch) {
            best.ours = std::min(best.ours, meanMicros(rounds, ours));
            best.plain = std::min(best.plain, meanMicros(rounds, plainFn));
        }
        return best;
    };

    const Pair full = compare(
        [&](int i) {
            newSnapshot(i);
            refreshTabs();
            for (QWidget* w : ours)
                w->render(&image);
        },
        [&](int i) {
            newSnapshot(i);
            refreshPlain();
            for (PlainPage* w : plain)
                w->render(&image);
        });
    const Pair refresh = compare(
        [&](int i) {
            newSnapshot(i);
            refreshTabs();
        },
        [&](int i) {
            newSnapshot(i);
            refreshPlain();
        });
    const Pair render = compare(
        [&](int) {
            for (QWidget* w : ours)
                w->render(&image);
        },
        [&](int) {
            for (PlainPage* w : plain)
                w->render(&image);
        });
    const Pair tick = compare(
        [&](int i) {
            newSnapshot(i);
            refreshTabs();
            summary->render(&image);
        },
        [&](int i) {
            newSnapshot(i);
            refreshPlain();
            pSummary.render(&image);
        });

    // A pair click: the next pair's button, and the repaint of the two
    // buttons whose text changed colour. The plain buttons have the look the
    // pair buttons are given (flat, the same style sheet), without a sprite.
    QImage button(100, 27, QImage::Format_RGB32);
    QPushButton b1(QStringLiteral("Pair 1"), &pLine), b2(QStringLiteral("Pair 2"), &pLine);
    for (QPushButton* b : {&b1, &b2}) {
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("border:2px groove gray;border-radius:14px;padding:2px 4px;"));
        b->resize(100, 27);
    }
    QObject::connect(&b1, &QPushButton::clicked, [&] { pLine.refresh(); });
    const Pair click = compare(
        [&](int) {
            const int from = line->currentPair();
            QTest::mouseClick(line->pairButton((from + 1) % 4), Qt::LeftButton);
            line->pairButton(from)->render(&button);
            line->pairButton(line->currentPair())->render(&button);
        },
        [&](int) {
            QTest::mouseClick(&b1, Qt::LeftButton);
            b1.render(&button);
            b2.render(&button);
        });

    // The Events section of a full store, into a file that takes what it is
    // given, against the same bytes in one write.
    ui_ev_clear();
    for (int i = 0; i < UI_EV_CAPACITY; ++i) {
        SHDSL_EVENT_INFO e{};
        e.evId = SHDSL_EVENT_ID(i % 10);
        std::snprintf(e.time, sizeof e.time, "2026-03-05 10:%02d:%02d", i / 60 % 60, i % 60);
        std::memcpy(e.info, &i, sizeof i);
        ui_ev_add(&e);
    }
    FILE* null = std::fopen("/dev/null", "w");
    char* bytes = nullptr;
    size_t len = 0;
    FILE* mem = open_memstream(&bytes, &len);
    events->saveResult(mem, 4);
    std::fclose(mem);
    const double reportOurs = meanMicros(20, [&](int) { events->saveResult(null, 4); });
    const double reportWrite = meanMicros(20, [&](int) {
        std::fwrite(bytes, 1, len, null);
        std::fflush(null);
    });
    std::free(bytes);
    std::fclose(null);

    std::fprintf(gOut, "shdsl_pages (fastest of 9 batches of %d rounds, mean per round; offscreen)\n", rounds);
    std::fprintf(gOut, "  %-14s %13s   %13s   %6s\n", "", "result tabs", "plain page", "ratio");
    row("full update", full.ours, full.plain);
    row("  refresh", refresh.ours, refresh.plain);
    row("  render", render.ours, render.plain);
    row("1 Hz update", tick.ours, tick.plain);
    row("pair click", click.ours, click.plain);
    std::fprintf(gOut, "  %-14s %10.1f us   %10.1f us   %5.2fx   (%zu bytes, one fwrite)\n", "events report",
                 reportOurs, reportWrite, reportWrite > 0 ? reportOurs / reportWrite : 0.0, len);

    for (QWidget* w : ours)
        delete w;
    return 0;
}
