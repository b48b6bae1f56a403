/*
 * Sends complete text lines over a socket and logs the lines that LineReader drops.
 */
#include "wndlines.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

namespace wndmanager {

bool sendLine(int fd, const std::string& line)
{
    if (fd < 0)
        return false;
    const std::string text = line + "\n";
    size_t off = 0;
    while (off < text.size()) {
        ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // send may take only part of the text; the next round continues with the bytes that are
        // left.
        off += size_t(n);
    }
    return true;
}

void LineReader::dropLongLine()
{
    fprintf(stderr, "wndmanager: line longer than %zu bytes dropped\n", maxLine_);
}

}  // namespace wndmanager
