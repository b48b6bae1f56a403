// A stand-in test for exercising netagent's job handling: the test object
// that netagent-stubjobs gives for all twelve test kinds. Titled "stub-job",
// it behaves as its setup record says (a test-only layout after switch_on):
//
//   offset 4  mode       0 run; 1 ignore SIGTERM; 2 ignore SIGTERM and block
//                        in pause(); 3 SIGSTOP itself; 4 return at once;
//                        5 abort()
//   offset 8  run_ms     how long it runs, or until the exit flag
//   offset 12 report_ms  interval of its reports
//
// Running, it reports phase 1 at start, phase 0 every report_ms and phase 2 at
// the end; how a report leaves is the subclass's business.
#pragma once

#include "cnettest.h"

struct stStubJob_setup {
    int32_t switch_on;
    int32_t mode;
    int32_t run_ms;
    int32_t report_ms;
};
static_assert(sizeof(stStubJob_setup) == 16, "stub setup layout");

enum eStubJobMode : int32_t {
    eSTUB_run = 0,
    eSTUB_ignore_term = 1,
    eSTUB_pause = 2,
    eSTUB_stop_self = 3,
    eSTUB_return = 4,
    eSTUB_abort = 5,
};

enum eStubJobPhase : int32_t { eSTUB_progress = 0, eSTUB_start = 1, eSTUB_end = 2 };

class CStubJobTest : public CNetTest {
public:
    CStubJobTest(int iPortID, unsigned uiReceiver);
    int startTest() override;
    int onMainLoop() override;

protected:
    virtual void report(int32_t phase) = 0;
    stStubJob_setup setup() const;
};
