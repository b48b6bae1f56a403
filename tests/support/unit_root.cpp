/*
 * Builds a directory tree that stands for a unit's file system and points B500_FAKEROOT at it for
 * the life of the object. The variable belongs to the whole process, so objects have to end in the
 * reverse order of their creation for each to restore the right value. The other methods read what
 * was recorded there or damage the map file on purpose. Setup steps that fail throw, so a test
 * does not go on with half a tree.
 */
#include "unit_root.h"

#include "process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace b500test {

namespace {

void run(const std::vector<std::string>& argv)
{
    b500::ProcessResult r = b500::runProcess(argv, {});
    if (!r.ok())
        throw std::runtime_error("unit root: " + argv[0] + " failed: " + r.err + r.error);
}

// open() applies the mode only to a new file and cuts it by the umask, so chmod sets it in full at
// the end.
void writeText(const std::string& path, const std::string& text, mode_t mode)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("unit root: cannot write " + path);
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

}  // namespace

UnitRoot::UnitRoot(bool withDev)
{
    // The text is copied into savedRoot_ because the setenv below can invalidate the pointer.
    const char* old = std::getenv("B500_FAKEROOT");
    hadRoot_ = old != nullptr;
    if (old)
        savedRoot_ = old;
    if (withDev)
        run({"mkdir", "-p", path() + "/dev"});
    run({"mkdir", "-p", path() + "/var/etc/eswitch", path() + "/var/log", path() + "/usr/local/sbin"});
    // The log path is fixed when the script is written, but PORTCFG_EXIT is read at each run, so a
    // test can make the script fail through its environment.
    writeText(file("/usr/local/sbin/b500-portcfg.sh"),
              "#!/bin/sh\n"
              "# Stand-in for the unit's switch-port script: records its arguments.\n"
              "printf '%s\\n' \"$*\" >> '" + file("/var/log/b500-portcfg.calls") + "'\n"
              "exit \"${PORTCFG_EXIT:-0}\"\n",
              0755);
    linkKernel();
    setenv("B500_FAKEROOT", path().c_str(), 1);
}

void UnitRoot::linkKernel()
{
    // The kernel's own files go through the unit path too; here they are the
    // kernel's, as seen from the namespace of whoever opens them.
    run({"mkdir", "-p", path() + "/proc/sys/net", path() + "/proc/net"});
    // A link that exists already is accepted; any other error throws.
    for (const char* k : {"/proc/sys/net/ipv4", "/proc/sys/net/ipv6", "/proc/net/if_inet6", "/proc/net/ipv6_route"})
        if (::symlink(k, file(k).c_str()) != 0 && errno != EEXIST)
            throw std::runtime_error(std::string("unit root: cannot link ") + k);
}

// Gives the directories back their write permission before dir_ is destroyed, since entries of a
// directory left at 0555 could not be deleted by an ordinary user.
UnitRoot::~UnitRoot()
{
    ::chmod(path().c_str(), 0755);
    ::chmod(file("/dev").c_str(), 0755);
    // The flag tells a variable that was unset from one that was set to an empty text.
    if (hadRoot_)
        setenv("B500_FAKEROOT", savedRoot_.c_str(), 1);
    else
        unsetenv("B500_FAKEROOT");
}

std::string UnitRoot::attr(int id, const std::string& name) const
{
    std::string text = readFile(portDir(id) + "/" + name);
    // The explicit length 3 keeps the NUL in the search set, where a plain literal would end
    // before it. "eth1\n\0" yields "eth1".
    size_t end = text.find_first_of(std::string("\r\n\0", 3));
    return end == std::string::npos ? text : text.substr(0, end);
}

std::string UnitRoot::portcfgCalls() const { return readFile(file("/var/log/b500-portcfg.calls")); }

// Without write permission on the directory no entry can be created or removed, though an existing
// konet can still be written.
void UnitRoot::setDevReadOnly(bool ro) { ::chmod(file("/dev").c_str(), ro ? 0555 : 0755); }

void UnitRoot::setKonetReadOnly(bool ro) { ::chmod(konet().c_str(), ro ? 0444 : 0644); }

void UnitRoot::truncateKonet(size_t size)
{
    if (::truncate(konet().c_str(), static_cast<off_t>(size)) != 0)
        throw std::runtime_error("unit root: cannot truncate konet");
}

// A record is 20 bytes: 4 for id in host byte order and 16 for text, with shorter text padded by
// zeros and longer text cut. Index 2 starts at byte 40.
void UnitRoot::writeRawRecord(int index, int32_t id, const std::string& text16)
{
    unsigned char rec[20] = {};
    std::memcpy(rec, &id, 4);
    std::memcpy(rec + 4, text16.data(), std::min<size_t>(16, text16.size()));
    int fd = ::open(konet().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::pwrite(fd, rec, sizeof rec, index * 20) != static_cast<ssize_t>(sizeof rec))
        throw std::runtime_error("unit root: cannot write a raw record");
    ::close(fd);
    // Sets the map to 8 records of 20 bytes, filling up with zeros or cutting the rest, so index
    // has to be 0 to 7.
    if (::truncate(konet().c_str(), 160) != 0)
        throw std::runtime_error("unit root: cannot size konet");
}

void UnitRoot::removeDev() { run({"rm", "-rf", "--", file("/dev")}); }

// Removing proc takes the kernel links along, so they are made anew; dev itself stays.
void UnitRoot::reboot()
{
    run({"rm", "-rf", "--", konet(), file("/proc")});
    linkKernel();
}

}  // namespace b500test
