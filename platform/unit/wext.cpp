/*
 * Answers whether a network interface exists and fetches its wireless range and statistics bytes,
 * either from the kernel by ioctl or from files under the unit root. adapter() picks the backend
 * at each call, and both backends share presentUnder(), so they agree on which interfaces exist.
 * Failures come back as errno values in the return value.
 */
#include "wext.h"

#include "unitpath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/wireless.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wext {

namespace {

bool exists(const std::string& path)
{
    // lstat does not follow links, so an entry that is a symbolic link, as those in /sys/class/net
    // normally are, counts even if its target cannot be reached.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The name check must come first: a null dev would be undefined behaviour in the string
// concatenation.
bool presentUnder(const char* dev) { return validDevName(dev) && exists(b500::unitPath(std::string("/sys/class/net/") + dev)); }

class DriverAdapter : public Adapter {
public:
    bool present(const char* dev) override { return presentUnder(dev); }
    int range(const char* dev, uint8_t* buf, size_t len) override { return request(SIOCGIWRANGE, dev, buf, len); }
    int stats(const char* dev, uint8_t* buf, size_t len) override { return request(SIOCGIWSTATS, dev, buf, len); }

private:
    static int request(unsigned long req, const char* dev, uint8_t* buf, size_t len)
    {
        if (!validDevName(dev))
            return ENODEV;
        memset(buf, 0, len);
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return errno;
        struct iwreq wrq;
        memset(&wrq, 0, sizeof wrq);
        strncpy(wrq.ifr_name, dev, IFNAMSIZ - 1);
        wrq.u.data.pointer = buf;
        // The length field has 16 bits; without the cap a 70000-byte buffer would be announced as
        // 4464 bytes.
        wrq.u.data.length = static_cast<__u16>(len > 0xffff ? 0xffff : len);
        wrq.u.data.flags = 1;
        int rc = ioctl(s, req, &wrq);
        // errno is taken before close(), which may overwrite it.
        int err = rc < 0 ? errno : 0;
        close(s);
        return err;
    }
};

class StandInAdapter : public Adapter {
public:
    bool present(const char* dev) override { return presentUnder(dev); }
    int range(const char* dev, uint8_t* buf, size_t len) override { return readData(dev, "range", buf, len); }
    int stats(const char* dev, uint8_t* buf, size_t len) override { return readData(dev, "stats", buf, len); }

private:
    static int readData(const char* dev, const char* what, uint8_t* buf, size_t len)
    {
        memset(buf, 0, len);
        if (!presentUnder(dev))
            return ENODEV;
        std::string path = b500::unitPath(std::string("/run/wext/") + dev + "/" + what);
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? ENOTTY : errno;
        size_t got = 0;
        // A read may return less than asked, so the loop runs on; a 10-byte file with len 32
        // leaves 22 zero bytes from the memset.
        while (got < len) {
            ssize_t n = read(fd, buf + got, len - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        close(fd);
        return 0;
    }
};

}  // namespace

bool validDevName(const char* dev)
{
    if (!dev)
        return false;
    size_t n = strnlen(dev, IFNAMSIZ);
    // n < IFNAMSIZ shows that a terminator was found, so strchr and strcmp run only on an ended
    // string: 15 characters pass, 16 do not.
    return n > 0 && n < IFNAMSIZ && !strchr(dev, '/') && strcmp(dev, ".") != 0 && strcmp(dev, "..") != 0;
}

Adapter& adapter()
{
    static DriverAdapter driver;
    static StandInAdapter standIn;
    if (b500::fakeRoot().empty())
        return driver;
    return standIn;
}

}  // namespace wext
