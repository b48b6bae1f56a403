// The window manager's socket carries text lines, one message each; both ends
// (the client node and the test window manager) frame them here.
#pragma once

#include <cstddef>
#include <string>

namespace wndmanager {

// Writes line and its '\n' whole (no SIGPIPE). False when the peer is gone.
bool sendLine(int fd, const std::string& line);

// Collects received bytes and hands out each complete line, without its line
// end ("\n" or "\r\n"). A line growing beyond maxLine is dropped whole, up to
// its end, with a log line: a peer that never ends a line cannot grow the
// buffer, and no tail of a dropped line is taken for a message.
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
            if (!skipping_)
                onLine(pending_.substr(start, end - start));
            skipping_ = false;
            start = nl + 1;
        }
        pending_.erase(0, start);
        if (pending_.size() > maxLine_) {
            if (!skipping_)
                dropLongLine();
            skipping_ = true;
            pending_.clear();
        }
    }
    void clear()
    {
        pending_.clear();
        skipping_ = false;
    }

private:
    void dropLongLine();

    size_t maxLine_;
    std::string pending_;
    bool skipping_ = false;  // inside a dropped line, until its end
};

}  // namespace wndmanager
