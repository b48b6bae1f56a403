// The STU-R automatic mode search: against a far end of unknown mode and
// pair count the engine tries one configuration after the other until the
// line reaches show time. The reporter checks once a second; a try that has
// not started training within 60 s, or runs out of time (120 s, 150 s for
// the first EFM try), moves on to the next row and queues a retrain for the
// send thread.
//
// A check decides and moves in one step under d_lock, as RETRAIN starts or
// ends a search, so a late check moves at most once and never after show
// time. Each move and each RETRAIN changes the search's generation; the send
// thread drops a retry queued for an older one, or one that meets show time.
#include "trx4_auto.h"

#include "clock.h"
#include "trx4_interface.h"

#include <cstring>

using namespace eng;

namespace {

constexpr int64_t kNoTrainingMs = 60000;
constexpr int64_t kTryMs = 120000;
constexpr int64_t kFirstTryMs = 150000;
constexpr int kFirstState = 3;

struct Row {
    int state;
    const char* line;
    SHDSL_WIRE_MODE wire;
    SHDSL_MODE mode;
    int next;
};

const Row kRows[] = {
    {1, "**** STU-R Auto, Type ATM-1P.\n", SHDSL_1PAIR, SHDSL_MODE_ATM, 2},
    {2, "**** STU-R Auto, Type EFM-4P.\n", SHDSL_4PAIR, SHDSL_MODE_EFM, 7},
    {4, "**** STU-R Auto, Type EFM-2P.\n", SHDSL_2PAIR, SHDSL_MODE_EFM, 5},
    {5, "**** STU-R Auto, Type EFM-1P.\n", SHDSL_1PAIR, SHDSL_MODE_EFM, 6},
    {6, "**** STU-R Auto, Type ATM-4P.\n", SHDSL_4PAIR, SHDSL_MODE_ATM, 8},
    {7, "**** STU-R Auto, Type ATM-IMA.\n", SHDSL_4PAIR, SHDSL_MODE_IMA, 3},
    {8, "**** STU-R Auto, Type ATM-3P.\n", SHDSL_3PAIR, SHDSL_MODE_ATM, 9},
    {9, "**** STU-R Auto, Type ATM-2P.\n", SHDSL_2PAIR, SHDSL_MODE_ATM, 1},
};

// From the first EFM try, as many pairs as started training (3 when none or
// more than two did).
const Row kFromFirst[] = {
    {3, "**** STU-R Auto, Type EFM-1P.\n", SHDSL_1PAIR, SHDSL_MODE_EFM, 6},
    {3, "**** STU-R Auto, Type EFM-2P.\n", SHDSL_2PAIR, SHDSL_MODE_EFM, 5},
    {3, "**** STU-R Auto, Type EFM-3P.\n", SHDSL_3PAIR, SHDSL_MODE_EFM, 4},
};

int pairs_training()
{
    int n = 0;
    for (int i = 0; i < ENG_LINKS; ++i)
        n += f_isTrainning[i].load() ? 1 : 0;
    return n;
}

const Row* row_of(int state)
{
    if (state == kFirstState) {
        const int n = pairs_training();
        return &kFromFirst[n == 1 ? 0 : n == 2 ? 1 : 2];
    }
    for (const Row& r : kRows)
        if (r.state == state)
            return &r;
    return nullptr;
}

struct timespec now() { return b500::fromNs(b500::clock().monotonicNs()); }

// d_lock held.
void auto_next_locked()
{
    const Row* r = row_of(f_bStuR_Auto.load());
    if (!r) {
        my_printf("**** STU-R Auto, Unknown mode.\n");
        return;
    }
    my_printf("%s", r->line);
    f_AutoCfg.wire = r->wire;
    f_AutoCfg.mode = r->mode;
    f_bStuR_Auto.store(r->next);
    f_autoStart = now();
    const uint32_t gen = ++f_autoGen;
    eng_sendto_loop(SHDSL_AE_AUTO_RETRY, reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(&gen)), sizeof gen);
}

// A retry is wanted only for the search's current move, while it runs and
// has not reached show time. d_lock held.
bool retry_wanted(uint32_t gen)
{
    return f_bStuR_Auto.load() != 0 && !f_bAutoDone.load() && !f_bShowTime.load() && gen == f_autoGen;
}

} // namespace

extern "C" int eng_checkAuto(void)
{
    pthread_mutex_lock(&d_lock);
    if (f_bStuR_Auto.load() == 0 || f_bAutoDone.load() || f_bShowTime.load()) {
        pthread_mutex_unlock(&d_lock);
        return 0;
    }
    const struct timespec n = now();
    const int64_t elapsed =
        static_cast<int64_t>(n.tv_sec - f_autoStart.tv_sec) * 1000 + (n.tv_nsec - f_autoStart.tv_nsec) / 1000000;
    // One rule at most per check: a check that comes late moves on once.
    const char* why = nullptr;
    if (elapsed > kNoTrainingMs && pairs_training() == 0)
        why = "\n**** STU-R Auto, Non-Trainning, try next mode.\n";
    else if (elapsed > kTryMs && f_bStuR_Auto.load() != kFirstState)
        why = "\n**** STU-R Auto, timeout, try next mode.\n";
    else if (elapsed > kFirstTryMs)
        why = "\n**** STU-R Auto (EFM 4P), timeout, try next mode.\n";
    if (why) {
        my_printf("%s", why);
        auto_next_locked();
    }
    pthread_mutex_unlock(&d_lock);
    return 0;
}

extern "C" int eng_auto_next(void)
{
    pthread_mutex_lock(&d_lock);
    auto_next_locked();
    pthread_mutex_unlock(&d_lock);
    return 0;
}

extern "C" int eng_auto_retry(uint32_t gen)
{
    if (retrain_lock() != 0) {
        my_printf("eng_retrain_raw: already locked.\n");
        return 1;
    }
    stModemConfig cfg;
    pthread_mutex_lock(&d_lock);
    const bool wanted = retry_wanted(gen);
    cfg = f_AutoCfg;
    pthread_mutex_unlock(&d_lock);
    if (!wanted) {
        retrain_unlock();
        my_printf("eng_sendloop: stale automatic retry dropped\n");
        return 0;
    }
    return eng_retrain_locked(&cfg);
}

extern "C" void eng_auto_restart(void)
{
    ++f_autoGen;
}
