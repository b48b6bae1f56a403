// What the Ethernet OAM unit tests share: the module's output captured with
// the engine-clock time of each frame, on a manual clock.
#pragma once

#include "ccm.h"
#include "clock.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace ethoamtest {

using Bytes = std::vector<uint8_t>;

const uint8_t kOurMac[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};

struct Sent {
    int64_t ns;
    Bytes frame;
};

// Frames the module put out since the last take(); a send fails while
// failing() is set.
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
        c.sent_.push_back({b500::clock().monotonicNs(), Bytes(frame, frame + len)});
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

private:
    std::mutex lock_;
    std::vector<Sent> sent_;
    bool fail_ = false;
};

inline uint32_t seqOf(const Bytes& f)
{
    const size_t at = (f[12] == 0x81 ? 18 : 14) + 4;
    return static_cast<uint32_t>(f[at]) << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
}

}  // namespace ethoamtest
