/*
 * Reads and writes PHY registers, either by ioctl on /dev/B500CONF or, when b500::fakeRoot() is
 * not empty, on a text file of key=value lines that simulates one PHY. The order of calls is open,
 * selectPhy, then register access, then close. In the simulation, each access reads the file anew
 * under a lock, and writing register 0 also works out the link status in register 17. Failures
 * come back as -1.
 */
#include "board_conf.h"

#include "unitpath.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace board {

namespace {

bool standin() { return !b500::fakeRoot().empty(); }

// The PHY address each stand-in descriptor selected.
std::map<int, int>& selected()
{
    // Kept in memory per descriptor, not in the file; -1 means that no address is selected yet.
    static std::map<int, int> m;
    return m;
}

struct Phy {
    // A vector keeps the lines in file order when the state is written back.
    std::vector<std::pair<std::string, std::string>> kv;
    std::string get(const std::string& k) const
    {
        for (const auto& e : kv)
            if (e.first == k)
                return e.second;
        // A missing key looks the same as an empty value.
        return "";
    }
    void set(const std::string& k, const std::string& v)
    {
        for (auto& e : kv)
            if (e.first == k) {
                e.second = v;
                return;
            }
        kv.emplace_back(k, v);
    }
    // The commas make whole words match: with fail=read,write the search for ",read," succeeds,
    // while a longer word containing "read" would not.
    bool fails(const std::string& what) const { return (","+get("fail")+",").find(","+what+",") != std::string::npos; }
};

std::string hex(unsigned v)
{
    char b[16];
    snprintf(b, sizeof b, "0x%04X", v & 0xFFFF);
    return b;
}

// Reads, changes and writes back the state under an exclusive lock.
template <typename Fn>
int withState(int fd, Fn fn)
{
    // Waits for other holders, so a read, change and write by one process cannot mix with
    // another's.
    if (flock(fd, LOCK_EX) != 0)
        return -1;
    std::string text;
    char buf[4096];
    ssize_t n;
    off_t off = 0;
    // pread takes its own offset, so each call starts at the top of the file whatever was read
    // before.
    while ((n = pread(fd, buf, sizeof buf, off)) > 0) {
        text.append(buf, static_cast<size_t>(n));
        off += n;
    }
    Phy phy;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        // Splits at the first equals sign, so a value may contain more of them. Lines without one
        // are skipped and disappear at the next write back.
        if (eq != std::string::npos)
            phy.kv.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    bool changed = false;
    int rc = fn(phy, &changed);
    // Calls that only look at the state leave the file untouched.
    if (changed) {
        std::string out;
        for (const auto& e : phy.kv)
            out += e.first + "=" + e.second + "\n";
        // Truncating first keeps the tail of a longer old state from surviving behind a shorter
        // new one.
        if (ftruncate(fd, 0) != 0 || pwrite(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
            rc = -1;
    }
    flock(fd, LOCK_UN);
    return rc;
}

// Register 17 after a write of register 0.
unsigned linkAfter(const Phy& phy, unsigned reg0)
{
    const std::string partner = "," + phy.get("partner") + ",";
    // Without a cable there is no link, whatever the partner offers.
    if (phy.get("cable") == "out")
        return 0;
    auto offers = [&](const char* mode) { return partner.find(std::string(",") + mode + ",") != std::string::npos; };
    // The link bit plus speed and duplex: 100full gives 0x6400 and 10half gives 0x0400.
    auto status = [](bool fast, bool full) { return 0x0400u | (fast ? 0x4000u : 0) | (full ? 0x2000u : 0); };
    // Bit 0x1000 asks for autonegotiation. The modes are tried from best to worst, so a partner
    // with 100half,10full yields 100half, or 0x4400.
    if (reg0 & 0x1000) {
        const struct {
            const char* mode;
            bool fast, full;
        } best[] = {{"100full", true, true}, {"100half", true, false}, {"10full", false, true}, {"10half", false, false}};
        for (const auto& b : best)
            if (offers(b.mode))
                return status(b.fast, b.full);
        return 0;
    }
    // A forced mode links only if the partner offers exactly that one: 0x2100 means 100full, and
    // without it in the list the result is 0.
    const bool fast = reg0 & 0x2000, full = reg0 & 0x0100;
    std::string mode = std::string(fast ? "100" : "10") + (full ? "full" : "half");
    return offers(mode.c_str()) ? status(fast, full) : 0;
}

}  // namespace

std::string standinPath() { return b500::unitPath("/dev/B500CONF"); }

int open()
{
    if (!standin())
        return ::open("/dev/B500CONF", O_RDWR | O_CLOEXEC);
    // The file must already exist, and O_NOFOLLOW refuses a symbolic link as its last path
    // component.
    int fd = ::open(standinPath().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        selected()[fd] = -1;
    return fd;
}

void close(int fd)
{
    if (fd < 0)
        return;
    // Removed before the close, while the number still belongs to this descriptor.
    selected().erase(fd);
    ::close(fd);
}

int selectPhy(int fd, int addr)
{
    if (!standin()) {
        int32_t a = addr;
        return ioctl(fd, kReqSelect, &a) == 0 ? 0 : -1;
    }
    return withState(fd, [&](Phy& phy, bool*) {
        // The simulated PHY answers at one address only; another one fails with ENXIO and leaves
        // the earlier selection as it was.
        if (phy.fails("select") || atoi(phy.get("address").c_str()) != addr) {
            errno = ENXIO;
            return -1;
        }
        selected()[fd] = addr;
        return 0;
    });
}

int writeReg(int fd, int reg, uint16_t value)
{
    if (!standin()) {
        mii_data m = {static_cast<uint8_t>(reg), 0, value};
        return ioctl(fd, kReqWrite, &m) == 0 ? 0 : -1;
    }
    return withState(fd, [&](Phy& phy, bool* changed) {
        if (phy.fails("write") || selected()[fd] < 0) {
            errno = EIO;
            return -1;
        }
        const std::string key = "reg" + std::to_string(reg);
        if (reg == 0) {
            // Every value written to register 0 is added to a log in the order written, with its
            // reset bit still set.
            std::string log = phy.get("writes");
            phy.set("writes", log.empty() ? hex(value) : log + "," + hex(value));
            phy.set("reg17", hex(linkAfter(phy, value)));
            // Writing 0x9000 therefore logs 0x9000 but stores 0x1000.
            value = static_cast<uint16_t>(value & ~0x8000);  // the reset clears itself
        }
        phy.set(key, hex(value));
        *changed = true;
        return 0;
    });
}

int readReg(int fd, int reg, uint16_t* value)
{
    if (!standin()) {
        // The data field goes in as 0 and holds the register's value after the ioctl.
        mii_data m = {static_cast<uint8_t>(reg), 0, 0};
        if (ioctl(fd, kReqRead, &m) != 0)
            return -1;
        *value = m.data;
        return 0;
    }
    return withState(fd, [&](Phy& phy, bool*) {
        // On failure the caller's value is left alone. A register never written has no key and
        // reads as 0; base 0 lets strtoul accept the 0x prefix that hex() writes.
        if (phy.fails("read") || selected()[fd] < 0) {
            errno = EIO;
            return -1;
        }
        *value = static_cast<uint16_t>(strtoul(phy.get("reg" + std::to_string(reg)).c_str(), nullptr, 0));
        return 0;
    });
}

}  // namespace board
