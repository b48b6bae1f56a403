/*
 * Builds the unit's identity record and answers questions about the board from it. selfInit takes
 * a ready binary record if one exists; otherwise it combines the EEPROM bytes with the build,
 * vendor and version text files and stores the result for the next start. Unless the caller
 * supplies them, the EEPROM bytes come through a hex text cache, which is filled from the device
 * when it cannot be read. Both ways end in init, which sets m_bB500About; before that the board
 * tests answer 0. The EEPROM functions share one global bus and one trace stream without a lock,
 * so their calls must not overlap.
 */
#include "cb500unitoptions.h"

#include "clock.h"
#include "eeprom_bus.h"
#include "netlog.h"
#include "unit_choices.h"
#include "unitpath.h"

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The member is a reference to the global of the same name, so a change through either is seen by
// both. The leading :: is needed because the plain name would find the member itself here.
int& CB500UnitOptions::B500OPT_DBGLEVEL = ::B500OPT_DBGLEVEL;

namespace {

constexpr const char* kAboutFile = "/tmp/var/lib/about.bin";
constexpr const char* kHexCache = "/tmp/b500eprom-hexdata";
constexpr int kEepromSlave = 0x51;

// The one open bus, used by all eeprom_ functions; null means closed, and reads then fail.
std::unique_ptr<eeprom::Bus> g_bus;
// Null while tracing is off, which turns the trace calls into no-ops.
FILE* g_trace = nullptr;

void sleepMs(int ms) { b500::clock().sleepMs(ms); }

// A whole small file (at most max bytes), never through a symlink.
bool readSmall(const std::string& path, std::string* out, size_t max = 65536)
{
    // O_NOFOLLOW refuses a link only in the last path component. A file that cannot be opened
    // gives false and leaves *out as it was.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    out->clear();
    char buf[4096];
    ssize_t n;
    while (out->size() < max && (n = read(fd, buf, sizeof buf)) > 0)
        out->append(buf, static_cast<size_t>(n));
    close(fd);
    // Reads come in blocks of up to 4096 bytes, so the last one can overshoot. With max 1023 and a
    // 3000-byte file, the first read brings 3000 bytes and this cuts them to 1023.
    if (out->size() > max)
        out->resize(max);
    return true;
}

bool makeDirs(const std::string& dir)
{
    // Creates one level per round. For "/tmp/var/lib" the parts are "/tmp", "/tmp/var" and, once
    // find gives npos, the whole path, after which the loop ends. A level that already exists is
    // accepted.
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = dir.find('/', pos + 1);
        std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST also covers plain files and links, so the last component is checked to be a real
    // directory.
    struct stat st;
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes data as the file at path: a new temporary file beside it (exclusive,
// no-follow), synced, then renamed over the path. 0 or -1.
int writeWhole(const std::string& path, const void* data, size_t len, mode_t mode)
{
    const std::string dir = path.substr(0, path.rfind('/'));
    if (!makeDirs(dir))
        return -1;
    std::string tmp;
    int fd = -1;
    for (int i = 0; i < 16 && fd < 0; ++i) {
        tmp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(i);
        // Created with 0600, so that other users cannot open the half-written file; fchmod sets
        // the wanted mode later, whatever the umask. A name already taken moves on to the next of
        // 16 suffixes, and any other error gives up.
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    if (fd < 0)
        return -1;
    // A short write counts as a failure. The sync comes before the rename so that the final name
    // does not point to data that has not reached the disk.
    bool ok = write(fd, data, len) == static_cast<ssize_t>(len) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // close stands first in the expression so that it runs even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(tmp.c_str());
    return ok ? 0 : -1;
}

// Cuts value to size - 1 bytes and fills the rest with zeros, so the field is always terminated
// and keeps nothing of a longer earlier text. size must be at least 1.
void copyField(char* dst, size_t size, const std::string& value)
{
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    memcpy(dst, value.data(), n);
    memset(dst + n, 0, size - n);
}

// Calls fn for each line (without its LF) of text, lines cut at max characters.
template <typename Fn>
void eachLine(const char* text, size_t len, size_t max, Fn fn)
{
    size_t pos = 0;
    while (pos < len) {
        const char* nl = static_cast<const char*>(memchr(text + pos, '\n', len - pos));
        size_t end = nl ? static_cast<size_t>(nl - text) : len;
        std::string line(text + pos, end - pos < max ? end - pos : max);
        // Drops anything from a NUL byte on, so that fn sees the same text through c_str() as
        // through the string.
        line = line.substr(0, strnlen(line.c_str(), line.size()));
        fn(line);
        // Continues after the LF, or past len when there was none. "a\nb\n" gives "a" and "b" with
        // no empty line at the end, while an empty line in the middle is passed on.
        pos = end + 1;
    }
}

std::string trim(const std::string& s, const char* blanks = " \t\r\n")
{
    size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(blanks);
    return s.substr(a, b - a + 1);
}

}  // namespace

// --- EEPROM ------------------------------------------------------------------

int eeprom_open()
{
    // Closes a bus left open by an earlier call, so there is at most one.
    eeprom_close();
    g_bus.reset(eeprom::newBus());
    int rc = g_bus->open(kEepromSlave);
    if (rc != 0) {
        // Destroying the bus may change errno, and __b500_eprom2hexfile uses it to tell a missing
        // device from other failures.
        int e = errno;
        g_bus.reset();
        errno = e;
    }
    return rc;
}

void eeprom_close()
{
    if (g_bus)
        g_bus->close();
    g_bus.reset();
}

int eeprom_read_byte(unsigned addr, unsigned char* byte)
{
    if (!g_bus || !byte)
        return -1;
    return g_bus->readByte(addr, byte);
}

// Stops at the first failing byte; those before it are already in buf.
int eeprom_read_buf(unsigned start, unsigned len, unsigned char* buf)
{
    for (unsigned i = 0; i < len; ++i)
        if (eeprom_read_byte(start + i, buf + i) != 0)
            return -1;
    return 0;
}

// Ones' complement sum over little-endian 16-bit words, with an odd last byte taken as a low byte.
// Bytes 01 02 03 give 0x0201 + 0x0003 = 0x0204, and the inverted result is 0xFDFB.
uint16_t __b500_buff_csum(const void* buf, int size)
{
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    uint32_t sum = 0;
    for (; size > 1; size -= 2, p += 2)
        sum += static_cast<uint32_t>(p[0] | p[1] << 8);
    if (size == 1)
        sum += p[0];
    // Adds the carries back in. One pass may not be enough: 0x1FFFF becomes 0x10000 and then
    // 0x0001.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void _eprom_readdbg_open()
{
    if (g_trace)
        return;
    struct stat st;
    // Tracing is switched on by the mere presence of this path; its content is not read.
    if (lstat(b500::unitPath("/usr/local/dbgenv").c_str(), &st) != 0)
        return;
    // The first free trace file; an existing one (or a link) is never reused.
    for (int n = 1; n <= 1000; ++n) {
        std::string path = b500::unitPath("/tmp/dbg_eprom_" + std::to_string(n));
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            g_trace = fdopen(fd, "w");
            if (!g_trace)
                close(fd);
            return;
        }
        if (errno != EEXIST)
            return;
    }
}

void _eprom_readdbg(const char* line)
{
    if (g_trace) {
        fprintf(g_trace, "%s\n", line);
        // Flushed line by line, so the lines written so far survive if the process ends abruptly.
        fflush(g_trace);
    }
}

void _eprom_readdbg_close()
{
    if (g_trace)
        fclose(g_trace);
    g_trace = nullptr;
}

namespace {

void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* fmt, ...)
{
    if (!g_trace)
        return;
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    // A longer message is cut to 255 characters.
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    _eprom_readdbg(line);
}

}  // namespace

// Reads the EEPROM until a read is accepted, then writes it as hex text to the cache. A read is
// accepted at once when it starts with the expected three-byte prefix, or when trymax reads in a
// row gave the same checksum. Returns -1, with the cache not replaced, when neither happens or the
// write fails.
int __b500_eprom2hexfile(int trymax)
{
    uint8_t def[256];
    bool accepted = false;
    int same = 0;
    uint16_t lastSum = 0;
    for (int t = 1; t <= trymax && !accepted; ++t) {
        int rc = eeprom_open();
        if (rc != 0) {
            const bool missing = rc == -1 && errno == ENOENT;
            trace("eprom(try=%d) open failed(ret=%d)", t, rc);
            if (missing)
                break;  // no device at all: another try would find none either
            sleepMs(1000);
            continue;
        }
        // Bytes after a failed read stay zero, and such a partial read is still judged by the
        // prefix and checksum below.
        memset(def, 0, sizeof def);
        for (unsigned i = 0; i < 255; ++i)
            if (eeprom_read_byte(i, def + i) != 0)
                break;
        eeprom_close();
        if (memcmp(def, unit_choices::kMacPrefix, 3) == 0) {
            trace("eprom(try=%d) read success!", t);
            accepted = true;
            break;
        }
        uint16_t sum = __b500_buff_csum(def, 255);
        // Grows by at most one per try, so it reaches trymax only if no try failed to open and
        // each checksum equalled the one before. With trymax 5, one differing read rules this way
        // out, leaving only the prefix match.
        if (t == 1 || sum == lastSum)
            ++same;
        lastSum = sum;
        if (same >= trymax) {
            trace("eprom(try=%d) each read retry got same checksum(0x%.4X), assume read success ...", t, sum);
            accepted = true;
            break;
        }
        trace("eprom(try=%d) read %.2X:%.2X:%.2X, expected %.2X:%.2X:%.2X", t, def[0], def[1], def[2],
              unit_choices::kMacPrefix[0], unit_choices::kMacPrefix[1], unit_choices::kMacPrefix[2]);
        if (t < trymax)
            sleepMs(500);
    }
    if (!accepted)
        return -1;
    // Only bytes 0 to 254 are read from the device; the last one is fixed at zero.
    def[255] = 0;
    std::string text;
    char part[8];
    for (int i = 0; i < 256; ++i) {
        int col = i % 16;
        // Groups of four bytes, with a double gap in the middle of the row. A row has 32 digits, 4
        // spaces and an LF, 37 characters, so the 16 rows make 592 and fit the 1023 that
        // b500_eprom_tryread reads.
        snprintf(part, sizeof part, "%s%.2X", col == 0 ? "" : col == 8 ? "  " : (col == 4 || col == 12) ? " " : "",
                 def[i]);
        text += part;
        if (col == 15)
            text += "\n";
    }
    if (writeWhole(b500::unitPath(kHexCache), text.data(), text.size(), 0644) != 0)
        return -1;
    trace("eprom write %d bytes to hexfile", 256);
    return 0;
}

// Turns hex text back into up to 256 bytes and returns how many were found, leaving the rest zero.
// Blanks may stand between pairs but not inside one. It stops at the first thing that is not a
// full pair: "0A 1g" gives one byte, 0x0A.
int b500_eprom_parsehex(const char* text, size_t len, uint8_t* def)
{
    memset(def, 0, 256);
    int n = 0;
    size_t i = 0;
    while (n < 256) {
        while (i < len && isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i + 1 >= len || !isxdigit(static_cast<unsigned char>(text[i])) ||
            !isxdigit(static_cast<unsigned char>(text[i + 1])))
            break;
        char pair[3] = {text[i], text[i + 1], 0};
        def[n++] = static_cast<uint8_t>(strtoul(pair, nullptr, 16));
        i += 2;
    }
    return n;
}

int b500_eprom_tryread(void* def, int trymax)
{
    if (!def || trymax < 1)
        return -1;
    _eprom_readdbg_open();
    trace("eprom read(pid=%d) ...", static_cast<int>(getpid()));
    const std::string cache = b500::unitPath(kHexCache);
    int ret = 0;
    // A readable cache means that the device is not touched at all; deleting the cache forces a
    // new read.
    if (access(cache.c_str(), R_OK) != 0 && __b500_eprom2hexfile(trymax) != 0)
        ret = -1;
    std::string text;
    if (ret == 0 && !readSmall(cache, &text, 1023)) {
        trace("eprom read open hexfile failed!");
        ret = -1;
    }
    if (ret == 0) {
        int n = b500_eprom_parsehex(text.data(), text.size(), static_cast<uint8_t*>(def));
        trace("eprom read %d bytes from hexfile!", n);
    }
    _eprom_readdbg_close();
    return ret;
}

// --- the object --------------------------------------------------------------

CB500UnitOptions::CB500UnitOptions()
{
    KO_MODULE_READ(B500OPT_DBGLEVEL);
    m_bB500About = 0;
    memset(&m_stB500About, 0, sizeof m_stB500About);
}

CB500UnitOptions::~CB500UnitOptions() = default;

// Copies the path without knowing the size of the buffer, which must hold 30 bytes here and 31 in
// getOptPath_VendorInfo.
int CB500UnitOptions::getOptPath_BuildInfo(char* path)
{
    strcpy(path, "/usr/local/lib/build-info.txt");
    return 0;
}

int CB500UnitOptions::getOptPath_VendorInfo(char* path)
{
    strcpy(path, "/usr/local/lib/vendor-info.txt");
    return 0;
}

int CB500UnitOptions::init(const void* about)
{
    NETLOG_MOD(B500OPT_DBGLEVEL, 0, "start ...");
    // Cleared first, so a call with null leaves the object empty rather than with the old record.
    m_bB500About = 0;
    memset(&m_stB500About, 0, sizeof m_stB500About);
    if (!about) {
        NETLOG_MOD(B500OPT_DBGLEVEL, 0, "done!(ret=%d)", 11);
        return -1;
    }
    memcpy(&m_stB500About, about, sizeof m_stB500About);
    m_bB500About = 1;
    // Runs after the copy, so on a regional unit these texts replace those from the vendor file.
    // selfInit stores the record before calling init, so the file keeps the vendor's texts and the
    // replacement is made again at each start.
    if (m_stB500About.eprom_data[unit_choices::kRegionalByte]) {
        copyField(m_stB500About.support_url, sizeof m_stB500About.support_url, unit_choices::kRegionalSupportUrl);
        copyField(m_stB500About.service_number, sizeof m_stB500About.service_number,
                  unit_choices::kRegionalSupportLine);
    }
    NETLOG_MOD(B500OPT_DBGLEVEL, 0, "done!(ret=%d)", 0);
    return 0;
}

void CB500UnitOptions::parseBuildInfo(const char* text, size_t len, stIPC_about_setting* about)
{
    eachLine(text, len, 511, [&](const std::string& line) {
        int y, mo, d, h, mi, s;
        // All six numbers must be present, otherwise the line is ignored. If several lines match,
        // the last one wins.
        if (sscanf(line.c_str(), "build-date: %d-%d-%d:%d-%d-%d", &y, &mo, &d, &h, &mi, &s) != 6)
            return;
        struct tm tm = {};
        // struct tm counts years from 1900 and months from 0, so year 2000 is stored as 100 and
        // month 3 as 2. mktime then reads the fields as local time.
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        tm.tm_isdst = 0;
        about->build_date = static_cast<int32_t>(mktime(&tm));
    });
}

void CB500UnitOptions::parseVendorInfo(const char* text, size_t len, stIPC_about_setting* about)
{
    eachLine(text, len, 511, [&](const std::string& line) {
        // Only the first colon splits the line, so a value such as a URL keeps its own colons.
        // Keys are case-sensitive, and a repeated key overwrites the earlier value.
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            return;
        std::string key = trim(line.substr(0, colon));
        std::string value = trim(line.substr(colon + 1));
        if (key == "SUPPORT-URL")
            copyField(about->support_url, sizeof about->support_url, value);
        else if (key == "SUPPORT-LINE")
            copyField(about->service_number, sizeof about->service_number, value);
        else if (key == "VENDOR")
            copyField(about->vendor, sizeof about->vendor, value);
        else if (key == "SOFTWARE-VERSION")
            copyField(about->version, sizeof about->version, value);
    });
}

void CB500UnitOptions::parseVersion(const char* text, size_t len, stIPC_about_setting* about)
{
    bool found = false;
    eachLine(text, len, 1024, [&](const std::string& line) {
        std::string v = trim(line, " \t\r\n\v\f");
        // eachLine cannot be stopped early, so the flag skips everything after the first line that
        // is not blank.
        if (found || v.empty())
            return;
        found = true;
        // trim works only at the ends, so a CR inside the line is still there: "1.2\rx" becomes
        // "1.2".
        v = v.substr(0, v.find_first_of("\r\n"));
        copyField(about->ver_rootfs, sizeof about->ver_rootfs, v);
    });
}

// Fills the object from the stored record if there is one, else builds and stores a new one.
// eprom_data, when given, must hold 256 bytes, and it is ignored if the stored record is used. The
// return value is 0 on each path, even after a failed EEPROM read or file write.
int CB500UnitOptions::selfInit(const void* eprom_data)
{
    NETLOG_MOD(B500OPT_DBGLEVEL, 0, "start ...");
    const std::string aboutPath = b500::unitPath(kAboutFile);
    std::string bytes;
    struct stat st;
    // The record is taken only from a regular file of exactly 1024 bytes. The size is tested again
    // after reading, because the file can change between the two steps.
    if (lstat(aboutPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 1024 &&
        readSmall(aboutPath, &bytes, 1024) && bytes.size() == 1024) {
        NETLOG(NETLOG_INF, "binary about information read from file(%s)!", aboutPath.c_str());
        init(bytes.data());
        NETLOG_MOD(B500OPT_DBGLEVEL, 0, "done!");
        return 0;
    }
    auto about = std::make_unique<stIPC_about_setting>();
    memset(about.get(), 0, sizeof *about);
    uint8_t def[256] = {};
    if (eprom_data)
        memcpy(def, eprom_data, sizeof def);
    else if (b500_eprom_tryread(def, 5) != 0) {
        NETLOG(NETLOG_ERR, "Fatal Error: read EPROM definition failed!");
        // Goes on with an all-zero definition, dropping whatever a failed read may have left, so
        // the text files still fill their fields.
        memset(def, 0, sizeof def);
    }
    def[255] = 0;
    memcpy(about->eprom_data, def, sizeof def);
    about->eprom_size = 256;
    // Fixed places in the definition: the MAC address in bytes 0 to 5, the serial number in 16 to
    // 29 and the barcode in 32 to 46.
    memcpy(about->mac_address, def, 6);
    memcpy(about->serial_number, def + 16, 14);
    memcpy(about->cpupca_barcode, def + 32, 15);

    char path[256];
    std::string text;
    getOptPath_BuildInfo(path);
    if (readSmall(b500::unitPath(path), &text))
        parseBuildInfo(text.data(), text.size(), about.get());
    getOptPath_VendorInfo(path);
    if (readSmall(b500::unitPath(path), &text))
        parseVendorInfo(text.data(), text.size(), about.get());
    if (readSmall(b500::unitPath("/etc/version"), &text))
        parseVersion(text.data(), text.size(), about.get());

    if (writeWhole(aboutPath, about.get(), sizeof *about, 0664) == 0)
        NETLOG(NETLOG_INF, "binary about information write to file(%s)!", aboutPath.c_str());
    else
        NETLOG(NETLOG_ERR, "binary about information file(%s) failed to open", aboutPath.c_str());
    // Called whether or not the file could be written, so the running process has its record
    // either way.
    init(about.get());
    NETLOG_MOD(B500OPT_DBGLEVEL, 0, "done!");
    return 0;
}

// Compares bytes 17 and 18 of the definition, which are also the second and third characters of
// the serial number. The casts matter where char is signed: a code above 0x7F would otherwise turn
// negative and not match.
bool CB500UnitOptions::codes(char family, char model) const
{
    return m_bB500About && m_stB500About.eprom_data[17] == static_cast<uint8_t>(family) &&
           m_stB500About.eprom_data[18] == static_cast<uint8_t>(model);
}

namespace uc = unit_choices;

int CB500UnitOptions::isKQ500Board() const { return codes(uc::kFamilyKQ500, uc::kModelKQ500); }
int CB500UnitOptions::isKQ520Board() const { return codes(uc::kFamilyKQ500, uc::kModelKQ520); }
int CB500UnitOptions::isKQ500Series() const { return isKQ500Board() || isKQ520Board(); }

// LM700 and LM750 share the same two model codes, and one bit in another byte separates them, so
// at most one of the two tests is true.
int CB500UnitOptions::isLM700Board() const
{
    return (codes(uc::kFamilyLM700, uc::kModelLM700a) || codes(uc::kFamilyLM700, uc::kModelLM700b)) &&
           !(m_stB500About.eprom_data[uc::kLM750Byte] & uc::kLM750Bit);
}
int CB500UnitOptions::isLM750Board() const
{
    return (codes(uc::kFamilyLM700, uc::kModelLM700a) || codes(uc::kFamilyLM700, uc::kModelLM700b)) &&
           (m_stB500About.eprom_data[uc::kLM750Byte] & uc::kLM750Bit);
}
int CB500UnitOptions::isLM700mBoard() const
{
    return codes(uc::kFamilyLM700, uc::kModelLM700m[0]) || codes(uc::kFamilyLM700, uc::kModelLM700m[1]);
}
int CB500UnitOptions::isLM780Board() const
{
    return codes(uc::kFamilyLM700, uc::kModelLM780[0]) || codes(uc::kFamilyLM700, uc::kModelLM780[1]);
}
int CB500UnitOptions::isLM790Board() const
{
    return codes(uc::kFamilyLM700, uc::kModelLM790[0]) || codes(uc::kFamilyLM700, uc::kModelLM790[1]);
}
int CB500UnitOptions::isLM700Series() const
{
    return isLM700Board() || isLM700mBoard() || isLM750Board() || isLM780Board() || isLM790Board();
}
int CB500UnitOptions::isGK650Board() const { return codes(uc::kFamilyGK600, uc::kModelGK650); }
int CB500UnitOptions::isGK650sBoard() const { return codes(uc::kFamilyGK600, uc::kModelGK650s); }
int CB500UnitOptions::isGK680Board() const { return codes(uc::kFamilyGK600, uc::kModelGK680); }
int CB500UnitOptions::isGK680sBoard() const { return codes(uc::kFamilyGK600, uc::kModelGK680s); }
int CB500UnitOptions::isGK680D3Board() const { return codes(uc::kFamilyGK600, uc::kModelGK680D3); }
int CB500UnitOptions::isGK680D3sBoard() const { return codes(uc::kFamilyGK600, uc::kModelGK680D3s); }
int CB500UnitOptions::isGK600Series() const
{
    return isGK650Board() || isGK650sBoard() || isGK680Board() || isGK680sBoard() || isGK680D3Board() ||
           isGK680D3sBoard();
}
int CB500UnitOptions::isB500Series() const { return isKQ500Series() || isLM700Series() || isGK600Series(); }
// Tests the same byte that makes init put in the regional support texts.
int CB500UnitOptions::isRussianVersion() const
{
    return m_bB500About && m_stB500About.eprom_data[uc::kRegionalByte] != 0;
}

// Writes the name to out, which must have room for 16 bytes. With null it uses a static buffer
// shared by all objects, so the next such call overwrites the text. The first matching row wins,
// and a board with no row gets "B500".
const char* CB500UnitOptions::getUnitTypeStr(char* out) const
{
    static char s_type[16];
    const char* name = "B500";
    const struct {
        int (CB500UnitOptions::*is)() const;
        const char* name;
    } order[] = {
        {&CB500UnitOptions::isKQ500Board, "KQ500"},       {&CB500UnitOptions::isKQ520Board, "KQ520"},
        {&CB500UnitOptions::isLM700Board, "LM700"},       {&CB500UnitOptions::isLM750Board, "LM750"},
        {&CB500UnitOptions::isLM780Board, "LM780"},       {&CB500UnitOptions::isLM790Board, "LM790"},
        {&CB500UnitOptions::isGK650Board, "GK650"},       {&CB500UnitOptions::isGK650sBoard, "GK650s"},
        {&CB500UnitOptions::isGK680Board, "GK680"},       {&CB500UnitOptions::isGK680sBoard, "GK680s"},
        {&CB500UnitOptions::isGK680D3Board, "GK680D3"},   {&CB500UnitOptions::isGK680D3sBoard, "GK680D3s"},
    };
    for (const auto& o : order)
        if ((this->*o.is)()) {
            name = o.name;
            break;
        }
    char* dst = out ? out : s_type;
    snprintf(dst, 16, "%s", name);
    return dst;
}

// Either pointer may be null. name needs 64 bytes and stays empty until a record is loaded, while
// pass is filled regardless.
int CB500UnitOptions::getBthDevDefs(char* name, char* pass) const
{
    if (name)
        name[0] = '\0';
    if (pass)
        pass[0] = '\0';
    if (m_bB500About && name) {
        char type[16];
        getUnitTypeStr(type);
        const uint8_t* d = m_stB500About.eprom_data;
        // Bytes 26 to 29 are the last four of the serial number. A KQ500 with 0042 there becomes
        // "KQ500 S/N0042".
        snprintf(name, 64, "%s S/N%c%c%c%c", type, d[26], d[27], d[28], d[29]);
    }
    if (pass)
        strcpy(pass, unit_choices::kDefaultBthPassKey);
    return 0;
}
