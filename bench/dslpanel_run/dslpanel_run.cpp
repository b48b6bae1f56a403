// dslpanel_run: how fast the main window starts and how it carries the
// engine's reports. The window is built in-process on the fake engine, on
// the platform Qt is given (an Xvfb display when DISPLAY is set, else
// offscreen), in a private unit root with a plugged module. Prints:
//   start    construction to first paint of the window, median and p90 of 20
//   idle     CPU share of the process over 60 s of show time (status poll and
//            blinking LEDs only); --idle-seconds N shortens it
//   rss      resident memory after 1,000 and 10,000 results (with events)
//   latency  event-loop delay p99 while results arrive at 1/s and 20/s
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_cb.h"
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

// Event-loop delay: a 10 ms timer's lateness while results arrive at rate/s
// from an engine thread, over seconds.
double loopDelayP99(int rate, int seconds)
{
    std::vector<double> late;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        late.push_back(std::max(0.0, double(now - last) / 1e6 - 10.0));
        last = now;
    });
    tick.start(10);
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
    return late.empty() ? 0 : percentile(late, 0.99);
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

    FILE* out = fdopen(dup(2), "w");
    fprintf(out, "platform          %s\n", qPrintable(QGuiApplication::platformName()));
    fprintf(out, "start             median %.1f ms, p90 %.1f ms (20 runs, construction to first paint)\n",
            percentile(startMs, 0.5), percentile(startMs, 0.9));
    fprintf(out, "idle              %.2f %% CPU over %d s\n", idlePct, idleSeconds);
    fprintf(out, "rss               %ld kB after 1000 results, %ld kB after 10000\n", rss1k, rss10k);
    fprintf(out, "loop delay p99    %.2f ms at 1 result/s, %.2f ms at 20 results/s\n", p99at1, p99at20);
    fclose(out);
    QDir(QString::fromLatin1(root)).removeRecursively();
    return 0;
}
