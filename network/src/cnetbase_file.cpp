// key='value' lines and the port's attribute files.
//
// A value may hold neither a single quote nor a line break: the reader would
// end it there. The writer refuses such values (and keys that the reader
// could not read back) instead of writing a line that reads as something else.
#include "cnetbase.h"

#include "konet_store.h"
#include "netlog.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Buffers that receive a key or a short value need 128 bytes: these 127 and the NUL.
// readSysCtrlAttr sizes its k and v that way.
constexpr size_t kMaxEntry = 127;  // key or value, without the NUL
constexpr size_t kMaxLine = 255;
constexpr size_t kMaxLong = CNetBase::kLongValueMax;
// The longest line writeEntry can produce for a long value: the key, the three characters of ='
// and ', and the value. The last 1 leaves room for one more character, such as a CR before the LF.
constexpr size_t kMaxLongLine = kMaxEntry + 3 + kMaxLong + 1;

// The argument has to be an unsigned char value, as isalpha demands, so callers cast first: a
// plain char may be negative.
bool isKeyStart(int c) { return isalpha(c) || c == '_'; }
bool isKeyChar(int c) { return isalnum(c) || c == '_'; }
bool isBlank(int c) { return c == ' ' || c == '\t'; }

// parseLine ends a key at the first character that isKeyChar refuses, so a key such as up-link
// would be cut at the hyphen and then fail for want of a separator.
bool validKey(const char* key)
{
    if (!key || !isKeyStart(static_cast<unsigned char>(key[0])))
        return false;
    size_t n = 0;
    for (const char* p = key; *p; ++p, ++n)
        if (!isKeyChar(static_cast<unsigned char>(*p)))
            return false;
    return n <= kMaxEntry;
}

bool validValue(const char* value, size_t max)
{
    return strlen(value) <= max && !strpbrk(value, "'\r\n");
}

// Reads one line (without its LF) into buf. A line longer than kMaxLine is
// read to its end and reported as too long. false at the end of the file.
bool readLine(FILE* file, char* buf, size_t maxLine, bool* tooLong)
{
    size_t n = 0;
    int c;
    bool any = false;
    *tooLong = false;
    while ((c = getc(file)) != EOF) {
        // A last line without an LF still counts as a line, and so does an empty one; the result
        // is false just when nothing at all was read.
        any = true;
        if (c == '\n')
            break;
        if (n < maxLine)
            buf[n++] = static_cast<char>(c);
        else
            *tooLong = true;
    }
    buf[n] = '\0';  // a NUL inside the line ends it here too
    return any;
}

// One entry from one line: 1 entry, 0 blank line, -1 not an entry.
int parseLine(const char* p, char* key, char* value, size_t maxValue)
{
    // A second pointer does the blank-line test, so p stays at the start of the line. isspace also
    // takes a CR, which makes a line holding nothing else blank instead of malformed.
    const char* s = p;
    while (*s && isspace(static_cast<unsigned char>(*s)))
        ++s;
    if (!*s)
        return 0;
    while (isBlank(*p))
        ++p;
    if (!isKeyStart(static_cast<unsigned char>(*p)))
        return -1;
    const char* k = p;
    while (isKeyChar(static_cast<unsigned char>(*p)))
        ++p;
    size_t klen = static_cast<size_t>(p - k);
    while (isBlank(*p))
        ++p;
    if (*p != '=' && *p != ':')
        return -1;
    ++p;
    while (isBlank(*p))
        ++p;
    const char* v;
    size_t vlen;
    // Quotes let a value hold blanks: mode = 'a b' gives "a b", while mode=a b gives "a". Whatever
    // follows the value is ignored.
    if (*p == '\'') {
        v = ++p;
        vlen = strcspn(v, "'\r\n");
    } else {
        v = p;
        vlen = strcspn(v, " \t\r\n");
    }
    // The lengths are checked before anything is copied, so key needs kMaxEntry + 1 bytes and
    // value maxValue + 1, and a refused line leaves both untouched. An empty value is no entry.
    if (vlen == 0 || klen > kMaxEntry || vlen > maxValue)
        return -1;
    memcpy(key, k, klen);
    key[klen] = '\0';
    memcpy(value, v, vlen);
    value[vlen] = '\0';
    return 1;
}

}  // namespace

namespace {

int writeEntry(FILE* file, const char* key, const char* value, size_t maxValue)
{
    if (!file || !key || !*key || !value || !*value)
        return -1;
    if (!validKey(key)) {
        NETLOG(NETLOG_ERR, "entry refused: malformed key");
        return -1;
    }
    if (!validValue(value, maxValue)) {
        NETLOG(NETLOG_ERR, "entry %s refused: its value holds a quote or a line break, or is too long", key);
        return -1;
    }
    // The stream is buffered, so 0 means the line was accepted by the stream; a failing device may
    // show only when the caller closes it.
    return fprintf(file, "%s='%s'\n", key, value) > 0 ? 0 : -1;
}

// Skips blank lines and returns the first entry. Bad arguments, the end of the file, an overlong
// line and a malformed one all give -1 with empty strings in key and value.
int readEntry(FILE* file, char* key, char* value, size_t maxValue)
{
    if (key)
        key[0] = '\0';
    if (value)
        value[0] = '\0';
    if (!file || !key || !value)
        return -1;
    char line[kMaxLongLine + 1];
    const size_t maxLine = maxValue > kMaxEntry ? kMaxLongLine : kMaxLine;
    bool tooLong;
    while (readLine(file, line, maxLine, &tooLong)) {
        if (tooLong)
            return -1;
        int r = parseLine(line, key, value, maxValue);
        if (r == 1)
            return 0;
        if (r < 0)
            return -1;
    }
    return -1;
}

}  // namespace

int CNetBase::writeFileLine(FILE* file, const char* key, const char* value)
{
    return writeEntry(file, key, value, kMaxEntry);
}

int CNetBase::writeFileLineLong(FILE* file, const char* key, const char* value)
{
    return writeEntry(file, key, value, kMaxLong);
}

int CNetBase::readFileLine(FILE* file, char* key, char* value) { return readEntry(file, key, value, kMaxEntry); }

int CNetBase::readFileLineLong(FILE* file, char* key, char* value) { return readEntry(file, key, value, kMaxLong); }

// The caller closes the returned stream.
FILE* CNetBase::openSysCtrlFile(const char* name, int bWrite)
{
    if (!name)
        return nullptr;
    return konet::store().openAttr(m_iPortID, name, bWrite != 0);
}

int CNetBase::writeSysCtrlConf(const char* name, const char* value)
{
    int ret = 0;
    if (!name || !*name)
        ret = 1;
    else if (!value || strlen(value) > kMaxEntry - 1)
        ret = 3;
    FILE* f = ret ? nullptr : openSysCtrlFile(name, 1);
    if (!ret && !f)
        ret = 11;
    if (f) {
        // The longest value let through has 126 characters; with the LF and the NUL it fills the
        // 128 bytes exactly.
        char buf[128];
        int n = snprintf(buf, sizeof buf, "%s\n", value);
        // The NUL goes out with the text: for "up", n is 3 and 4 bytes are written.
        bool written = fwrite(buf, 1, static_cast<size_t>(n) + 1, f) == static_cast<size_t>(n) + 1;
        if (fclose(f) != 0 || !written)
            ret = 21;
    }
    return ret ? -1 : 0;
}

// value must have room for 128 bytes. It receives the first line of the file, without CR or LF,
// and is empty on failure.
int CNetBase::readSysCtrlConf(const char* name, char* value)
{
    if (value)
        value[0] = '\0';
    if (!name || !*name || !value)
        return -1;
    FILE* f = openSysCtrlFile(name, 0);
    if (!f)
        return -1;
    char buf[128];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    buf[strcspn(buf, "\r")] = '\0';
    buf[strcspn(buf, "\n")] = '\0';
    strcpy(value, buf);
    return 0;
}

int CNetBase::writeSysCtrlAttr(const char* name, const char* key, const char* value)
{
    if (!name || !*name || !key || !*key || !value || !*value)
        return -1;
    // Format first, so a refused entry leaves the file as it was.
    char* line = nullptr;
    size_t len = 0;
    FILE* mem = open_memstream(&line, &len);
    if (!mem)
        return -1;
    int ret = writeFileLine(mem, key, value);
    // line and len are settled by this close, so it has to come before they are used. The buffer
    // then belongs to this method, which frees it whether or not the entry was accepted.
    fclose(mem);
    FILE* f = ret ? nullptr : openSysCtrlFile(name, 1);
    if (!f) {
        ret = -1;
    } else {
        bool written = fwrite(line, 1, len, f) == len;
        if (fclose(f) != 0 || !written)
            ret = -1;
    }
    free(line);
    return ret;
}

int CNetBase::readSysCtrlAttr(const char* name, const char* key, char* value)
{
    if (value)
        value[0] = '\0';
    if (!name || !*name || !key || !*key || !value)
        return -1;
    FILE* f = openSysCtrlFile(name, 0);
    if (!f)
        return -1;
    char k[128], v[128];
    int ret = -1;
    // The first entry with the key wins. The search ends at the first line readFileLine refuses,
    // just as it does at the end of the file.
    while (readFileLine(f, k, v) == 0) {
        if (!strcmp(k, key)) {
            strcpy(value, v);
            ret = 0;
            break;
        }
    }
    fclose(f);
    return ret;
}
