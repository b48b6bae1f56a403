// The OAM responder over arbitrary received frames: the input is the frame,
// copied to a buffer of exactly its length. Every answer is captured: there
// is one for each valid Information OAMPDU and none otherwise, and each is
// 60 bytes from our address. The engine clock is manual and moves a second
// per frame, so the answer rate never decides.
#include "ccm.h"
#include "clock.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const unsigned char kOurs[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
int answers = 0;

int capture(const unsigned char* frame, int len)
{
    if (len != 60 || memcmp(frame + 6, kOurs, 6) != 0 || frame[12] != 0x88 || frame[13] != 0x09 || frame[17] != 0 ||
        frame[18] != 1 || frame[34] != 2)
        abort();
    ++answers;
    return len;
}

std::shared_ptr<b500::ManualClock> g_clock;

bool validInformation(const std::vector<unsigned char>& f)
{
    if (f.size() < 60 || f[12] != 0x88 || f[13] != 0x09 || f[14] != 3)
        return false;
    if (memcmp(&f[6], kOurs, 6) == 0 || (f[6] & 1) || f[17] != 0 || (f[16] & 0x07))
        return false;
    return f[18] == 1 && f[19] == 16;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_clock = std::make_shared<b500::ManualClock>();
    b500::setClock(g_clock);
    ccm_set_output(capture);
    ccm_set_identity(kOurs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> frame(data, data + size);
    g_clock->advanceNs(b500::kNsPerSec);
    answers = 0;
    const int r = parseOamPdu(frame.data(), static_cast<int>(frame.size()));
    const bool valid = validInformation(frame);
    if ((r == 0) != valid || answers != (valid ? 1 : 0))
        abort();
    return 0;
}
