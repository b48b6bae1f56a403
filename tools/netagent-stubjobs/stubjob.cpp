/*
 * Plays out the behaviour its setup record asks for. startTest decides whether SIGTERM is ignored,
 * so it has to run before onMainLoop, which returns, aborts, stops, blocks or runs for a time
 * while reporting phases. Both read the record afresh through setup().
 */
#include "stubjob.h"

#include "clock.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

CStubJobTest::CStubJobTest(int iPortID, unsigned uiReceiver) : CNetTest(iPortID, uiReceiver)
{
    snprintf(m_szProcTitle, sizeof m_szProcTitle, "%s", "stub-job");
}

stStubJob_setup CStubJobTest::setup() const
{
    // Starts as zeros, so a missing record means run mode for 0 ms, and a short one leaves its
    // missing tail zero.
    stStubJob_setup s{};
    if (m_pTestArg)
        memcpy(&s, m_pTestArg, std::min<size_t>(sizeof s, static_cast<size_t>(m_iTestArgSize)));
    return s;
}

int CStubJobTest::startTest()
{
    int32_t mode = setup().mode;
    if (mode == eSTUB_ignore_term || mode == eSTUB_pause)
        signal(SIGTERM, SIG_IGN);
    return 0;
}

int CStubJobTest::onMainLoop()
{
    const stStubJob_setup s = setup();
    switch (s.mode) {
    case eSTUB_return:
        return 0;
    case eSTUB_abort: {
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        abort();
    }
    case eSTUB_stop_self:
        report(eSTUB_start);
        raise(SIGSTOP);
        report(eSTUB_end);
        return 0;
    case eSTUB_pause:
        report(eSTUB_start);
        for (;;)
            pause();
    default:
        break;
    }
    report(eSTUB_start);
    b500::Clock& clk = b500::clock();
    const int64_t start = clk.monotonicMs();
    // Without an interval the next report lies too far off to come due; half of INT64_MAX leaves
    // room to add start without overflow.
    int64_t nextReport = start + (s.report_ms > 0 ? s.report_ms : INT64_MAX / 2);
    while (!isExecExit()) {
        int64_t now = clk.monotonicMs();
        if (now - start >= s.run_ms)
            break;
        if (now >= nextReport) {
            report(eSTUB_progress);
            nextReport += s.report_ms;
        }
        clk.sleepMs(1);
    }
    report(eSTUB_end);
    return 0;
}
