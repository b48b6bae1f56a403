/*
 * Reads and rewrites the 160-byte port map and opens per-port attribute files, either at the real
 * module's paths or on a simulation of them in plain files. store() picks the backend on each
 * call. The simulated one derives from the module's, reuses its device access and adds what a
 * record write causes: a port directory is created, refreshed or removed. Its attribute writes
 * fill a temporary file that fclose() renames into place, so the result of fclose() decides
 * whether anything changed.
 */
#include "konet_store.h"

#include "unitpath.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace konet {

namespace {

// Owns one descriptor and closes it on scope exit, which covers the early returns below. Copying
// is deleted because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release()
    {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

// Opens the directory itself, never a symlink in its place.
int openDir(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

FILE* openReader(int dirFd, const char* name)
{
    int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        // A failed fdopen() leaves the descriptor with us, and closing it may overwrite the errno
        // the caller is to see.
        int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

// The module: its device and its attribute tree at the unit's paths.
class ModuleStore : public PortStore {
public:
    int loadMap(unsigned char map[kMapSize]) override
    {
        Fd fd(::open(devicePath().c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0)
            return 11;
        ssize_t n;
        // Only an interrupted read is repeated. A short one is not continued, so a device holding
        // 100 bytes gives 21.
        do {
            n = ::read(fd.get(), map, kMapSize);
        } while (n < 0 && errno == EINTR);
        return n == kMapSize ? 0 : 21;
    }

    int writeRecord(int index, const unsigned char record[kRecordSize]) override
    {
        if (index < 0 || index >= kRecordCount)
            return 22;
        Fd fd(::open(devicePath().c_str(), O_WRONLY | O_CLOEXEC));
        if (fd.get() < 0)
            return 21;
        // Records lie back to back: index 3 starts at byte 60.
        if (::lseek(fd.get(), static_cast<off_t>(index) * kRecordSize, SEEK_SET) < 0)
            return 22;
        ssize_t n;
        do {
            n = ::write(fd.get(), record, kRecordSize);
        } while (n < 0 && errno == EINTR);
        return n == kRecordSize ? 0 : 23;
    }

    std::string portDir(int portId) override { return treePath() + "/port-" + std::to_string(portId); }

    FILE* openAttr(int portId, const char* name, bool write) override
    {
        if (!validAttrName(name)) {
            errno = EINVAL;
            return nullptr;
        }
        // Needed for openat() alone. The returned stream has its own descriptor, so this one can
        // close on return.
        Fd dir(openDir(portDir(portId)));
        if (dir.get() < 0)
            return nullptr;
        if (!write)
            return openReader(dir.get(), name);
        int fd = ::openat(dir.get(), name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return nullptr;
        FILE* f = fdopen(fd, "wb");
        if (!f)
            ::close(fd);
        return f;
    }

protected:
    static std::string devicePath() { return b500::unitPath("/dev/konet"); }
    static std::string treePath() { return b500::unitPath("/proc/sys/net/konet"); }
};

// --- stand-in -------------------------------------------------------------

// A writer that fills a temporary file beside the attribute and renames it
// over the attribute when it is closed, so a reader in another process sees
// the old content or the new one, never a part.
struct AtomicWriter {
    // Owned by the writer and kept open until the close, because the rename and the unlink are
    // relative to it.
    int dirFd;
    int fd;
    std::string tmp;
    std::string name;
    // Set by a write error and not cleared again, so that the close discards the temporary file.
    bool failed;
};

// Called when stdio flushes its buffer, which may be as late as fclose(). It loops over short
// writes, and an error is also noted in the cookie because writerClose() has no other way to learn
// of it.
ssize_t writerWrite(void* cookie, const char* buf, size_t size)
{
    auto* w = static_cast<AtomicWriter*>(cookie);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(w->fd, buf + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            w->failed = true;
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Runs inside fclose() after the last flush. The rename waits until the writes and the close have
// succeeded, since it is the step that makes the content visible; otherwise the temporary file is
// unlinked. The cookie and the directory descriptor are released either way, and EOF here becomes
// the result of fclose().
int writerClose(void* cookie)
{
    auto* w = static_cast<AtomicWriter*>(cookie);
    bool ok = !w->failed && ::close(w->fd) == 0;
    if (w->failed)
        ::close(w->fd);
    if (ok)
        ok = ::renameat(w->dirFd, w->tmp.c_str(), w->dirFd, w->name.c_str()) == 0;
    if (!ok)
        ::unlinkat(w->dirFd, w->tmp.c_str(), 0);
    ::close(w->dirFd);
    delete w;
    return ok ? 0 : EOF;
}

// Gives 12 hex digits from 6 bytes; a first byte of 0x0a becomes "0a". Without random bytes a
// counter fills the first of them, and a name that is already taken is caught by O_EXCL in
// openAtomicWriter().
std::string randomSuffix()
{
    unsigned char b[6];
    if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
        static unsigned counter;
        std::memcpy(b, &counter, sizeof counter);
        ++counter;
    }
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

// Takes ownership of dirFd.
FILE* openAtomicWriter(int dirFd, const char* name)
{
    auto* w = new AtomicWriter{dirFd, -1, {}, name, false};
    // A taken name gives EEXIST and another suffix is tried, up to 8 times. Other errors would
    // come back with a new name too, so they end the loop.
    for (int tries = 0; tries < 8 && w->fd < 0; ++tries) {
        w->tmp = std::string(".") + name + "." + randomSuffix();
        w->fd = ::openat(dirFd, w->tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (w->fd < 0 && errno != EEXIST)
            break;
    }
    if (w->fd < 0) {
        int e = errno;
        ::close(dirFd);
        delete w;
        errno = e;
        return nullptr;
    }
    cookie_io_functions_t io{};
    io.write = writerWrite;
    io.close = writerClose;
    FILE* f = fopencookie(w, "wb", io);
    // Once the stream exists, fclose() frees w through writerClose(). Only a failure here leaves
    // the clean-up to this function.
    if (!f) {
        int e = errno;
        ::close(w->fd);
        ::unlinkat(dirFd, w->tmp.c_str(), 0);
        ::close(dirFd);
        delete w;
        errno = e;
    }
    return f;
}

bool writeAttrFile(int dirFd, const char* name, const void* data, size_t len)
{
    // The writer closes the descriptor it is given, so it gets a duplicate and dirFd stays usable
    // for the caller's next attribute.
    int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0)
        return false;
    FILE* f = openAtomicWriter(dup, name);
    if (!f)
        return false;
    bool ok = len == 0 || fwrite(data, 1, len, f) == len;
    // fclose() stands first so that it runs even after a failed write; the other order would leak
    // the stream.
    return fclose(f) == 0 && ok;
}

// Stores the value with a newline and a NUL: "off" becomes 5 bytes.
bool writeSingleValue(int dirFd, const char* name, const std::string& value)
{
    std::string content = value + "\n";
    return writeAttrFile(dirFd, name, content.c_str(), content.size() + 1);  // with the NUL
}

// Looks at the entry itself, so a dangling symlink counts as existing.
bool exists(int dirFd, const char* name)
{
    struct stat st;
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes a directory tree without ever following a symlink.
void removeTree(int parentFd, const char* name)
{
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A plain file or a symlink fails the open above and is unlinked as an entry; the target of a
    // link stays untouched.
    if (fd < 0) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    while (struct dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        struct stat st;
        if (::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            removeTree(dirfd(d), e->d_name);
        else
            ::unlinkat(dirfd(d), e->d_name, 0);
    }
    // This closes fd too, as the stream took it over. The directory must be empty by now for
    // AT_REMOVEDIR to work.
    closedir(d);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// Tests the owner's mode bit instead of trying an open, because root may open a file for writing
// whatever its mode.
bool writable(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

// Creates each prefix in turn: "/a/b" tries "/a", then "/a/b". The search starts one past the last
// slash, so the leading one gives no empty part, and directories that exist are passed over.
int mkdirs(const std::string& path, mode_t mode)
{
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        part = path.substr(0, pos);
        if (part.empty())
            continue;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return -1;
    }
    return 0;
}

class StandinStore : public ModuleStore {
public:
    int loadMap(unsigned char map[kMapSize]) override
    {
        if (!ensureDevice())
            return 11;
        return ModuleStore::loadMap(map);
    }

    int writeRecord(int index, const unsigned char record[kRecordSize]) override
    {
        if (index < 0 || index >= kRecordCount)
            return 22;
        if (!ensureDevice() || !writable(devicePath())) {
            errno = EACCES;
            return 21;
        }
        // The old record has to be read before it is overwritten, as its id tells which directory
        // must go. If it can't be read in full it counts as zeros, which means no port.
        unsigned char old[kRecordSize] = {};
        {
            Fd fd(::open(devicePath().c_str(), O_RDONLY | O_CLOEXEC));
            if (fd.get() >= 0 && ::pread(fd.get(), old, kRecordSize, static_cast<off_t>(index) * kRecordSize) != kRecordSize)
                std::memset(old, 0, sizeof old);
        }
        int rc = ModuleStore::writeRecord(index, record);
        if (rc != 0)
            return rc;
        int oldId = recordId(old);
        int newId = recordId(record);
        // Id 5 becoming 7 removes port-5 and creates port-7. An unchanged id keeps its directory
        // and attributes, and 5 becoming 0 only removes.
        if (oldId > 0 && oldId != newId)
            removePortDir(oldId);
        if (newId > 0)
            createPortDir(newId, recordText(record));
        return 0;
    }

private:
    // The first four bytes are the id in the host's byte order. They are copied out because the
    // record need not be aligned; zero or less means no port.
    static int recordId(const unsigned char* r)
    {
        int32_t id;
        std::memcpy(&id, r, sizeof id);
        return id;
    }

    static std::string recordText(const unsigned char* r)
    {
        const char* text = reinterpret_cast<const char*>(r + 4);
        // A text that fills all 16 bytes has no NUL, so its length is bounded by the field.
        return std::string(text, strnlen(text, kRecordSize - 4));
    }

    // The device appears at first use, zero-filled, when dev/ exists.
    static bool ensureDevice()
    {
        std::string dev = b500::unitPath("/dev");
        struct stat st;
        if (::lstat(dev.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        if (::lstat(devicePath().c_str(), &st) == 0)
            return S_ISREG(st.st_mode);
        // st still describes dev/ here, since the lstat of the device found nothing.
        if (!(st.st_mode & S_IWUSR))
            return false;
        Fd fd(::open(devicePath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        // EEXIST means that another process created the device after the check above, which is as
        // good as creating it here.
        if (fd.get() < 0)
            return errno == EEXIST;
        unsigned char zero[kMapSize] = {};
        return ::write(fd.get(), zero, sizeof zero) == static_cast<ssize_t>(sizeof zero);
    }

    void removePortDir(int portId)
    {
        Fd tree(openDir(treePath()));
        if (tree.get() >= 0)
            removeTree(tree.get(), ("port-" + std::to_string(portId)).c_str());
    }

    void createPortDir(int portId, const std::string& text)
    {
        if (mkdirs(treePath(), 0755) != 0)
            return;
        Fd tree(openDir(treePath()));
        if (tree.get() < 0)
            return;
        std::string name = "port-" + std::to_string(portId);
        if (::mkdirat(tree.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        // EEXIST above may stand for something other than a directory, so the entry is opened
        // again with flags that refuse a file or a symlink.
        Fd dir(::openat(tree.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.get() < 0)
            return;
        writeSingleValue(dir.get(), "devname", text);
        // The length passed below leaves out the terminating NUL, unlike the single-value
        // attributes.
        static const char devType[] = "type='ether'\n";
        writeAttrFile(dir.get(), "dev-type", devType, sizeof devType - 1);
        struct Default {
            const char* name;
            const char* value;  // nullptr: an empty file
        };
        // The module writes devname and dev-type only: the bind device is
        // the agent's, and a port the agent has not bound names none.
        const Default defaults[] = {
            {"devbind", nullptr},       {"net-type", "off"},      {"net-conf", nullptr},
            {"net-stat", nullptr},      {"inet4_ip", "0.0.0.0"},  {"inet4_gw", "0.0.0.0"},
            {"inet4_dns1", "0.0.0.0"},  {"inet4_dns2", "0.0.0.0"}, {"inet6_ip", "::"},
            {"inet6_gw", "::"},         {"inet6_dns1", "::"},     {"inet6_dns2", "::"},
        };
        for (const Default& d : defaults) {
            // What is already there stays, so addresses set by the agent survive a new text for
            // the same port.
            if (exists(dir.get(), d.name))
                continue;
            if (d.value)
                writeSingleValue(dir.get(), d.name, d.value);
            else
                writeAttrFile(dir.get(), d.name, "", 0);
        }
    }

public:
    FILE* openAttr(int portId, const char* name, bool write) override
    {
        if (!validAttrName(name)) {
            errno = EINVAL;
            return nullptr;
        }
        int dir = openDir(portDir(portId));
        if (dir < 0)
            return nullptr;
        // The writer takes over dir and closes it even when it fails, so only the read path below
        // closes it here.
        if (write)
            return openAtomicWriter(dir, name);
        FILE* f = openReader(dir, name);
        int e = errno;
        ::close(dir);
        errno = e;
        return f;
    }
};

}  // namespace

// Keeps a name to one path component, so that openat() stays inside the port's directory. The
// length limit leaves room for the temporary name, which adds two dots and 12 digits: 127
// characters become 141, below the usual 255.
bool validAttrName(const char* name)
{
    if (!name || !*name || std::strchr(name, '/'))
        return false;
    if (!std::strcmp(name, ".") || !std::strcmp(name, ".."))
        return false;
    return std::strlen(name) < 128;
}

PortStore& store()
{
    // Both backends are built on the first call and live until the process ends, so callers must
    // not delete what they get.
    static ModuleStore module;
    static StandinStore standin;
    if (b500::fakeRoot().empty())
        return module;
    return standin;
}

}  // namespace konet
