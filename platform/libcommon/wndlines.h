// The window manager's socket carries text lines, one message each; both ends
// (the client node and the test window manager) frame them here.
#pragma once

#include <cstddef>
#include <string>

namespace wndmanager {

// Writes line and its '\n' whole (no SIGPIPE). False when the peer is gone.
bool sendLine(int fd, const std::string& line);

// Collects received bytes and hands out each complete line, without its line
// end ("\n" or "\r\n"). A line growing beyond maxLine is dropped with a log
// line, so a peer that never ends a line cannot grow the buffer.
class LineReader {
public:
    explicit LineReader(size_t maxLine = 8192) : maxLine_(maxLine) {}

    template <typename OnLine>
    void feed(const char* data, size_t len, OnLine&& onLine)
    {
        pending_.append(data, len);
        size_t start = 0, nl;
        while ((nl = pending_.find('\n', start)) != std::string::npos) {
            size_t end = nl > start && pending_[nl - 1] == '\r' ? nl - 1 : nl;
            onLine(pending_.substr(start, end - start));
            start = nl + 1;
        }
        pending_.erase(0, start);
        if (pending_.size() > maxLine_)
            dropLongLine();
    }
    void clear() { pending_.clear(); }

private:
    void dropLongLine();

    size_t maxLine_;
    std::string pending_;
};

}  // namespace wndmanager
