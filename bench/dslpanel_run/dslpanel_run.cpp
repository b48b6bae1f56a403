// dslpanel_run: how fast the main window starts and how it carries the
// engine's reports. The window is built in-process on the fake engine, on
// the platform Qt is given (an Xvfb display when DISPLAY is set, else
// offscreen), in a private unit root with a plugged module. Prints:
//   start    construction to first paint of the window, median and p90 of 20
//   idle     CPU share of the process over 60 s of show time (status poll and
//            blinking LEDs only); --idle-seconds N shortens it
//   rss      resident memory after 1,000 and 10,000 results (with events)
//   latency  event-loop delay p99 while results arrive at 1/s and 20/s
//   pages    the SHDSL result tabs connected, and again with their slots
//            disconnected (the reference, same run): resident memory after
//            10,000, 100,000 and 200,000 events at full speed with the Events
//            tab in front on its last page; event-loop delay p99 at 1 result/s
//            and during a burst of 1,000 events in 1 s, and how long the
//            burst's signals take to drain after its last event
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cpagebar.h"
#include "cshdsl_alarms.h"
#include "cshdsl_errors.h"
#include "cshdsl_events.h"
#include "cshdsl_linestatus.h"
#include "cshdsl_summary.h"
#include "cshdslpage.h"
#include "engine_cb.h"
#include "etheventtable.h"
#include "ethtabwidget.h"
#include "fake_engine.h"
#include "qtmainframe.h"

namespace {

class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Runs the event loop for ms (sleeping while there is nothing to do).
void runLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

long rssKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void report(int n)
{
    stModemStatus r{};
    r.summary.totalLineRate = uint32_t(n);
    r.summary.lineStatus[0] = SHDSL_ST_DATA;
    shdsl_cb(CALLBACK_RESULT, &r, sizeof r);
    SHDSL_EVENT_INFO e{};
    snprintf(e.info, sizeof e.info, "%d", n);
    shdsl_cb(CALLBACK_EVENT, &e, sizeof e);
}

// Event-loop delay: how late a 10 ms timer fires while the probe lives.
class LoopProbe {
public:
    LoopProbe()
    {
        clock_.start();
        last_ = clock_.nsecsElapsed();
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            late_.push_back(std::max(0.0, double(now - last_) / 1e6 - 10.0));
            last_ = now;
        });
        tick_.start(10);
    }
    double p99() const { return late_.empty() ? 0 : percentile(late_, 0.99); }
    qint64 nowNs() const { return clock_.nsecsElapsed(); }

private:
    QElapsedTimer clock_;
    qint64 last_ = 0;
    QTimer tick_;
    std::vector<double> late_;
};

// The delay while results arrive at rate/s from an engine thread, over
// seconds.
double loopDelayP99(int rate, int seconds)
{
    LoopProbe probe;
    bool stop = false;
    std::thread engine([&] {
        for (int i = 0; i < rate * seconds && !stop; ++i) {
            report(i);
            std::this_thread::sleep_for(std::chrono::microseconds(1000000 / rate));
        }
    });
    runLoop(seconds * 1000);
    stop = true;
    engine.join();
    return probe.p99();
}

// The five connections the SHDSL page makes from the window to its tabs.
void connectPages(QtMainFrame& w, bool on)
{
    CSHDSLPage* page = w.shdslPage();
    struct Link {
        const char* signal;
        QObject* receiver;
        const char* slot;
    };
    const Link links[] = {
        {SIGNAL(sigResult()), page->m_pPageSummary, SLOT(slotResult())},
        {SIGNAL(sigResult()), page->m_pPageLineStatus, SLOT(ShowResult())},
        {SIGNAL(sigResult()), page->m_pPageErrors, SLOT(ShowResult())},
        {SIGNAL(sigResult()), page->m_pPageAlarms, SLOT(ShowResult())},
        {SIGNAL(sigEvent()), page->m_pPageEvents, SLOT(onEvent())},
    };
    for (const Link& l : links) {
        if (on)
            QObject::connect(&w, l.signal, l.receiver, l.slot);
        else
            QObject::disconnect(&w, l.signal, l.receiver, l.slot);
    }
}

void event(int n)
{
    SHDSL_EVENT_INFO e{};
    e.evId = SHDSL_EVENT_ID(2 + n % 4);
    snprintf(e.time, sizeof e.time, "2026-03-05 10:%02d:%02d", n / 60 % 60, n % 60);
    std::memcpy(e.info, &n, sizeof n);
    shdsl_cb(CALLBACK_EVENT, &e, sizeof e);
}

struct PagesFigures {
    long rss[4];  // at the start, after 10,000, 100,000, 200,000 events
    double p99At1;
    double p99Burst;
    double drainMs;
};

// Event-loop delay while an engine thread sends 1,000 events in 1 s, and the
// time from its last event until the GUI thread has handled them all.
void burst(double& p99, double& drainMs)
{
    LoopProbe probe;
    std::atomic<qint64> sentAt{0}, drainedAt{0};
    std::thread engine([&] {
        for (int i = 0; i < 1000; ++i) {
            event(i);
            std::this_thread::sleep_for(std::chrono::microseconds(1000));
        }
        sentAt = probe.nowNs();
        // Queued behind the burst's signals: runs once they are handled.
        QMetaObject::invokeMethod(qApp, [&] { drainedAt = probe.nowNs(); }, Qt::QueuedConnection);
    });
    QElapsedTimer bound;
    bound.start();
    while (drainedAt == 0 && bound.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    runLoop(200);
    engine.join();
    p99 = probe.p99();
    drainMs = drainedAt ? double(drainedAt - sentAt) / 1e6 : -1;
}

PagesFigures pagesRun(QtMainFrame& w, bool connected)
{
    connectPages(w, connected);
    CSHDSLPage* page = w.shdslPage();
    page->tabWidget()->setCurrentIndex(5);
    page->m_pPageEvents->slotClear();
    PagesFigures f{};
    QCoreApplication::processEvents();
    f.rss[0] = rssKb();
    int n = 0;
    const int marks[] = {10000, 100000, 200000};
    for (int m = 0; m < 3; ++m) {
        // From the GUI thread the signal reaches the tab at once: full speed.
        for (; n < marks[m]; ++n) {
            event(n);
            if (n % 1000 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        f.rss[m + 1] = rssKb();
    }
    CPageBar* bar = page->m_pPageEvents->m_pEventTable->m_pBar;
    if (connected && bar->currentIndex() != bar->count() - 1)
        fprintf(stderr, "pages: the Events tab left its last page\n");
    f.p99At1 = loopDelayP99(1, 5);
    burst(f.p99Burst, f.drainMs);
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    int idleSeconds = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (!strcmp(argv[i], "--idle-seconds"))
            idleSeconds = atoi(argv[i + 1]);
    if (!getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char root[] = "/tmp/dslpanel-bench-XXXXXX";
    if (!mkdtemp(root))
        return 1;
    setenv("B500_FAKEROOT", root, 1);
    const std::string halcyon = std::string(root) + "/tmp/Halcyon";
    QDir().mkpath(QString::fromStdString(halcyon));
    std::ofstream(halcyon + "/module_id") << "valid:wemshdsl\n";
    freopen("/dev/null", "w", stdout);  // the window's console lines
    QApplication app(argc, argv);

    std::vector<double> startMs;
    for (int i = 0; i < 20; ++i) {
        b500test::FakeEngine::instance().reset();
        QElapsedTimer t;
        t.start();
        auto w = std::make_unique<QtMainFrame>("wemjux", "", false);
        FirstPaint probe;
        w->installEventFilter(&probe);
        w->show();
        while (!probe.painted && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        startMs.push_back(double(t.nsecsElapsed()) / 1e6);
        w.reset();
        QCoreApplication::processEvents();
    }

    b500test::FakeEngine::instance().reset();
    QtMainFrame w("wemjux", "", false);
    w.show();
    report(0);
    QElapsedTimer idle;
    idle.start();
    const double cpu0 = cpuSeconds();
    runLoop(idleSeconds * 1000);
    const double idlePct = 100.0 * (cpuSeconds() - cpu0) / (double(idle.elapsed()) / 1000.0);

    ui_ev_clear();
    for (int i = 0; i < 1000; ++i)
        report(i);
    QCoreApplication::processEvents();
    const long rss1k = rssKb();
    for (int i = 1000; i < 10000; ++i)
        report(i);
    QCoreApplication::processEvents();
    const long rss10k = rssKb();

    const double p99at1 = loopDelayP99(1, 5);
    const double p99at20 = loopDelayP99(20, 5);

    // The result tabs: the reference with their slots disconnected first.
    const PagesFigures ref = pagesRun(w, false);
    const PagesFigures tabs = pagesRun(w, true);

    FILE* out = fdopen(dup(2), "w");
    fprintf(out, "platform          %s\n", qPrintable(QGuiApplication::platformName()));
    fprintf(out, "start             median %.1f ms, p90 %.1f ms (20 runs, construction to first paint)\n",
            percentile(startMs, 0.5), percentile(startMs, 0.9));
    fprintf(out, "idle              %.2f %% CPU over %d s\n", idlePct, idleSeconds);
    fprintf(out, "rss               %ld kB after 1000 results, %ld kB after 10000\n", rss1k, rss10k);
    fprintf(out, "loop delay p99    %.2f ms at 1 result/s, %.2f ms at 20 results/s\n", p99at1, p99at20);
    fprintf(out, "pages             %-14s %-14s\n", "connected", "disconnected");
    const char* rssNames[] = {"start", "10,000 events", "100,000 events", "200,000 events"};
    for (int i = 0; i < 4; ++i)
        fprintf(out, "  rss %-14s %8ld kB    %8ld kB\n", rssNames[i], tabs.rss[i], ref.rss[i]);
    fprintf(out, "  rss growth 10k->200k %+5ld kB    %+5ld kB\n", tabs.rss[3] - tabs.rss[1], ref.rss[3] - ref.rss[1]);
    fprintf(out, "  p99 at 1 result/s %8.2f ms    %8.2f ms   (goal: <= %.2f ms)\n", tabs.p99At1, ref.p99At1,
            1.2 * ref.p99At1 + 5);
    fprintf(out, "  p99 in the burst  %8.2f ms    %8.2f ms   (goal: <= %.2f ms)\n", tabs.p99Burst, ref.p99Burst,
            1.2 * ref.p99Burst + 5);
    fprintf(out, "  burst drain       %8.2f ms    %8.2f ms   (goal: <= 1000 ms)\n", tabs.drainMs, ref.drainMs);
    fclose(out);
    QDir(QString::fromLatin1(root)).removeRecursively();
    return 0;
}
