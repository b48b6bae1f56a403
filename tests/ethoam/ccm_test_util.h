// What the Ethernet OAM unit tests share: the module's output captured with
// the engine-clock time of each frame, on a manual clock.
#pragma once

#include "ccm.h"
#include "clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace ethoamtest {

using Bytes = std::vector<uint8_t>;

const uint8_t kOurMac[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};

struct Sent {
    int64_t ns;    // when the send began
    Bytes frame;
    int64_t endNs; // when it returned: the frame left at some time between
};

// Frames the module put out since the last take(); a send fails while
// failing() is set, and takes as long as holdNs() says for it (counted from
// 0 since the last take()) on the engine clock.
class Capture {
public:
    static Capture& instance()
    {
        static Capture c;
        return c;
    }
    static int output(const unsigned char* frame, int len)
    {
        Capture& c = instance();
        std::lock_guard<std::mutex> g(c.lock_);
        if (c.fail_)
            return -1;
        const int64_t began = b500::clock().monotonicNs();
        if (c.hold_)
            b500::clock().sleepNs(c.hold_(c.sent_.size()));
        c.sent_.push_back({began, Bytes(frame, frame + len), b500::clock().monotonicNs()});
        return len;
    }
    std::vector<Sent> take()
    {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<Sent> s;
        s.swap(sent_);
        return s;
    }
    void setFailing(bool fail)
    {
        std::lock_guard<std::mutex> g(lock_);
        fail_ = fail;
    }
    void setHold(std::function<int64_t(size_t)> holdNs)
    {
        std::lock_guard<std::mutex> g(lock_);
        hold_ = std::move(holdNs);
    }

private:
    std::mutex lock_;
    std::vector<Sent> sent_;
    bool fail_ = false;
    std::function<int64_t(size_t)> hold_;
};

// The module with our address, no socket, its frames captured, on a manual
// engine clock; transmission stopped before and after.
class ModuleWithoutSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = std::make_shared<b500::ManualClock>();
        b500::setClock(clock_);
        ccm_set_output(Capture::output);
        ccm_set_identity(kOurMac);
        ccm_run(0);
        Capture::instance().take();
        Capture::instance().setFailing(false);
        Capture::instance().setHold(nullptr);
    }
    void TearDown() override
    {
        ccm_run(0);
        ccm_set_output(nullptr);
        b500::setClock(std::make_shared<b500::SystemClock>());
    }

    std::shared_ptr<b500::ManualClock> clock_;
};

inline uint32_t seqOf(const Bytes& f)
{
    const size_t at = (f[12] == 0x81 ? 18 : 14) + 4;
    return static_cast<uint32_t>(f[at]) << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
}

}  // namespace ethoamtest
