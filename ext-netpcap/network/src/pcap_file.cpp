/*
 * Prepares a capture's output file and puts bytes into it. The open step yields a locked, empty
 * descriptor that the caller then owns, the header step only fills a buffer, and the write step
 * pushes any buffer out in full. Failures while opening go through one helper that closes the
 * descriptor and keeps errno.
 */
#include "pcap_file.h"

#include "pcap_records.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int fail(int fd, std::string* why, const std::string& text)
{
    // close and the string assignment may change errno, so it is saved first and put back for the
    // caller.
    int e = errno;
    if (fd >= 0)
        close(fd);
    if (why)
        *why = text;
    errno = e;
    return -1;
}

}  // namespace

int pcapOpenCaptureFile(const std::string& path, std::string* why)
{
    // A second round is needed only when the file appears between the two opens; losing that race
    // twice ends in EEXIST.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        bool created = false;
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST)
                continue;  // made by someone else just now: look at it again
            created = fd >= 0;
        }
        if (fd < 0)
            return fail(-1, why, path + ": " + strerror(errno));
        struct stat st;
        if (fstat(fd, &st) != 0)
            return fail(fd, why, path + ": " + strerror(errno));
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return fail(fd, why, path + ": not a regular file");
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
            return fail(fd, why, path + (errno == EWOULDBLOCK ? ": in use by another capture" : ": cannot lock"));
        // Emptied only once the lock is held, so a file another capture is still writing keeps its
        // data.
        if (!created && ftruncate(fd, 0) != 0)
            return fail(fd, why, path + ": cannot empty it: " + strerror(errno));
        // O_NONBLOCK served the open alone; later writes get ordinary blocking behaviour.
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0)
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return fd;
    }
    errno = EEXIST;
    return fail(-1, why, path + ": keeps being replaced");
}

void pcapFileHeader(uint8_t out[24], uint32_t snaplen, uint32_t linktype)
{
    stPCap_File_Header h;
    h.magic = 0xa1b2c3d4u;
    h.version_major = 2;
    h.version_minor = 4;
    h.thiszone = 0;
    h.sigfigs = 0;
    h.snaplen = snaplen;
    h.linktype = linktype;
    memcpy(out, &h, sizeof h);
}

bool pcapWriteAll(int fd, const void* buf, size_t len)
{
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so ENOSPC is supplied; looping on it might never end.
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}
