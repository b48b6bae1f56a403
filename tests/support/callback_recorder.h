// A UI_CALLBACK that keeps a copy of every call, for tests.
//
// The engine's data pointer is valid only during the call, so each call's bytes
// are copied at once. Waits are bounded: every helper takes a real-time limit.
#pragma once

#include "shdsl_ui_interface.h"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace b500test {

struct CallbackCall {
    SHDSL_CALLBACK_ID id;
    std::vector<char> data;  // copy of the payload (empty for a null pointer)
    int len;
    bool nullData;
    pthread_t thread;
    int64_t monotonicNs;     // engine clock at the call

    template <typename T>
    T as() const
    {
        T v{};
        std::memcpy(&v, data.data(), data.size() < sizeof v ? data.size() : sizeof v);
        return v;
    }
};

class CallbackRecorder {
public:
    static CallbackRecorder& instance();
    // The function to hand to shdsl_queue_init.
    static int callback(SHDSL_CALLBACK_ID id, void* data, int len);

    void clear();
    std::vector<CallbackCall> calls() const;
    size_t count(SHDSL_CALLBACK_ID id) const;

    // Waits until pred holds over the calls so far, at most timeoutMs of real time.
    bool waitUntil(const std::function<bool(const std::vector<CallbackCall>&)>& pred, int timeoutMs);
    // Waits until at least n calls with this id have arrived.
    bool waitForCount(SHDSL_CALLBACK_ID id, size_t n, int timeoutMs);
    // Runs fn on the engine's thread at each call, before the call is kept
    // (for engine state that must be read at that moment); null for none.
    void setObserver(std::function<void(const CallbackCall&)> fn);

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<CallbackCall> calls_;
    std::mutex observerLock_;
    std::function<void(const CallbackCall&)> observer_;
};

const char* callbackName(SHDSL_CALLBACK_ID id);

}  // namespace b500test
