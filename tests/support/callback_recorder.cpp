/*
 * Copies each engine callback into one process-wide list and wakes the tests waiting on it. A call
 * passes through the observer first, under its own lock, and is then appended under lock_, so a
 * waiter never sees a call whose observer is still running.
 */
#include "callback_recorder.h"

#include "clock.h"

#include <chrono>

namespace b500test {

CallbackRecorder& CallbackRecorder::instance()
{
    // Never deleted, so a callback that arrives during process exit still finds a live object.
    static CallbackRecorder* rec = new CallbackRecorder();
    return *rec;
}

int CallbackRecorder::callback(SHDSL_CALLBACK_ID id, void* data, int len)
{
    CallbackCall c;
    c.id = id;
    c.len = len;
    c.nullData = data == nullptr;
    if (data && len > 0)
        c.data.assign(static_cast<char*>(data), static_cast<char*>(data) + len);
    c.thread = pthread_self();
    c.monotonicNs = b500::clock().monotonicNs();
    CallbackRecorder& r = instance();
    {
        // lock_ is not held here, so the observer may call count() or calls(); calling
        // setObserver() from it would deadlock.
        std::lock_guard<std::mutex> g(r.observerLock_);
        if (r.observer_)
            r.observer_(c);
    }
    {
        std::lock_guard<std::mutex> g(r.lock_);
        r.calls_.push_back(std::move(c));
    }
    r.changed_.notify_all();
    return 0;
}

void CallbackRecorder::setObserver(std::function<void(const CallbackCall&)> fn)
{
    // Waits for a running observer to return, so the old function's captures may be released
    // afterwards.
    std::lock_guard<std::mutex> g(observerLock_);
    observer_ = std::move(fn);
}

void CallbackRecorder::clear()
{
    std::lock_guard<std::mutex> g(lock_);
    calls_.clear();
}

std::vector<CallbackCall> CallbackRecorder::calls() const
{
    std::lock_guard<std::mutex> g(lock_);
    return calls_;
}

size_t CallbackRecorder::count(SHDSL_CALLBACK_ID id) const
{
    std::lock_guard<std::mutex> g(lock_);
    size_t n = 0;
    for (auto& c : calls_)
        n += c.id == id;
    return n;
}

bool CallbackRecorder::waitUntil(const std::function<bool(const std::vector<CallbackCall>&)>& pred, int timeoutMs)
{
    std::unique_lock<std::mutex> g(lock_);
    // pred runs with lock_ held and must use the list it is given; calling count() or calls()
    // would deadlock.
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return pred(calls_); });
}

bool CallbackRecorder::waitForCount(SHDSL_CALLBACK_ID id, size_t n, int timeoutMs)
{
    return waitUntil(
        [&](const std::vector<CallbackCall>& calls) {
            size_t k = 0;
            for (auto& c : calls)
                k += c.id == id;
            return k >= n;
        },
        timeoutMs);
}

const char* callbackName(SHDSL_CALLBACK_ID id)
{
    // Indexed by id, so the order must match the enum.
    static const char* names[] = {"CALLBACK_RESULT",     "CALLBACK_EVENT",      "CALLBACK_SYS_ERROR",
                                  "CALLBACK_INIT",       "CALLBACK_INIT_DONE",  "CALLBACK_LINK_STATS",
                                  "CALLBACK_SHOW_TIME",  "CALLBACK_ATM_OAM",    "CALLBACK_RETRY_DONE",
                                  "CALLBACK_OTHERS"};
    return id >= 0 && id < CALLBACK_MAX ? names[id] : "CALLBACK_?";
}

}  // namespace b500test
