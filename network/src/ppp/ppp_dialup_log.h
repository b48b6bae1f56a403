// pppd's log as the dial-up adapter reads it: a follower that turns appended
// text into whole lines, and the parser of one line.
//
// Pure code over buffers. The follower keeps a line that a read leaves
// unfinished until its end arrives; only text that fills the whole buffer
// without a line end is dropped (such a line is not one of pppd's).
#pragma once

#include <netinet/in.h>
#include <stddef.h>

#include <functional>

namespace pppdlog {

constexpr size_t kBufferSize = 512;  // at most 511 bytes of text
constexpr size_t kDeviceMax = 63;    // device text after "<-->"

class Follower {
public:
    // Hands every complete line of data (without its line end) to line, in
    // order; keeps an unfinished last line for the next call. Returns the
    // number of bytes dropped (text filling the buffer without a line end).
    size_t feed(const char* data, size_t len, const std::function<void(const char*)>& line);
    size_t pending() const { return used_; }

private:
    char buf_[kBufferSize] = {};
    size_t used_ = 0;
};

enum class Kind {
    kOther,
    kStart,        // "program: start(pid=N)"
    kConnect,      // "Connect: pppN <--> DEVICE"
    kAuthOk,       // CHAP or PAP authentication succeeded
    kLocalIp,
    kRemoteIp,
    kDns1,
    kDns2,
    kUp,           // "ipcp: up done!"
    kModemHangup,
    kDown,         // "ipcp: down done!"
    kExit,         // "program: exit"
};

struct Event {
    Kind kind = Kind::kOther;
    unsigned pid = 0;
    int unit = 0;
    char device[kDeviceMax + 1] = {};
    in_addr addr{};
};

// The first prefix that matches decides; a line of a known prefix whose
// values do not parse is kOther.
Event parseLine(const char* line);

// A line to log: "<redacted>" when it holds "password" or "secret".
const char* loggable(const char* line);

}  // namespace pppdlog
