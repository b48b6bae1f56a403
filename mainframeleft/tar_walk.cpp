/*
 * Walks a tar stream without unpacking it and stops at the first thing it does not accept. feed
 * runs a state machine over chunks of arbitrary length: a full 512-byte header goes to onHeader,
 * ordinary data is skipped, and extended header data is gathered for onExtendedDone. What that
 * leaves in the long name and pax members applies to the next ordinary entry, which checks and
 * then clears it. Names are compared with the links seen so far, so entry order matters. A refusal
 * is permanent, and finish must follow the last feed to catch an archive cut short.
 */
#include "tar_walk.h"

#include <algorithm>
#include <cstring>

namespace pkgcheck {

namespace {

constexpr size_t kBlock = 512;

// Header field offsets and widths.
constexpr size_t kName = 0, kNameLen = 100;
constexpr size_t kSize = 124, kSizeLen = 12;
constexpr size_t kChksum = 148, kChksumLen = 8;
constexpr size_t kType = 156;
constexpr size_t kLink = 157, kLinkLen = 100;
constexpr size_t kMagic = 257;
constexpr size_t kVersion = 263;
constexpr size_t kPrefix = 345, kPrefixLen = 155;

// A NUL-terminated (or full-width) text field.
std::string textField(const unsigned char* h, size_t off, size_t len)
{
    // A name that fills its field has no terminator, so the length is bounded by the field and
    // never runs into the next one.
    const char* p = reinterpret_cast<const char*>(h + off);
    return std::string(p, strnlen(p, len));
}

// A numeric field: octal digits between optional blanks and a NUL or blank
// terminator, or GNU base-256 (high bit of the first byte; positive only).
bool numberField(const unsigned char* h, size_t off, size_t len, uint64_t* out)
{
    const unsigned char* f = h + off;
    uint64_t v = 0;
    if (f[0] & 0x80) {
        if (f[0] & 0x40)
            return false;  // negative
        // The first byte gives its low six bits, the top of a big-endian number whose remaining
        // bytes are shifted in below.
        v = f[0] & 0x3f;
        for (size_t i = 1; i < len; ++i) {
            // Tested before the shift: if the top byte of v is in use, another eight bits would
            // push it out of the 64-bit value.
            if (v >> 56)
                return false;
            v = (v << 8) | f[i];
        }
        *out = v;
        return true;
    }
    size_t i = 0;
    while (i < len && f[i] == ' ')
        ++i;
    size_t digits = 0;
    for (; i < len && f[i] >= '0' && f[i] <= '7'; ++i, ++digits) {
        // Below 2^60, v * 8 + 7 still fits in 64 bits.
        if (v >> 60)
            return false;
        v = v * 8 + (f[i] - '0');
    }
    for (; i < len; ++i)
        if (f[i] != ' ' && f[i] != '\0')
            return false;
    // A blank or all-NUL field is not read as zero but counts as no number.
    if (digits == 0)
        return false;
    *out = v;
    return true;
}

// The checksum is the sum of the header's 512 bytes, with the checksum field itself counted as
// eight blanks because its value is not known while summing. Both sums are kept since some tar
// writers added the bytes as signed chars; the two differ only when a byte is 0x80 or above.
bool checksumMatches(const unsigned char* h)
{
    uint64_t stored;
    if (!numberField(h, kChksum, kChksumLen, &stored))
        return false;
    uint64_t sumUnsigned = 0;
    int64_t sumSigned = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        const unsigned char c = (i >= kChksum && i < kChksum + kChksumLen) ? ' ' : h[i];
        sumUnsigned += c;
        sumSigned += static_cast<signed char>(c);
    }
    return stored == sumUnsigned || static_cast<int64_t>(stored) == sumSigned;
}

bool allZero(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

// Data is filled up to a whole block. For 700 bytes, 700 % 512 is 188 and the padding 324, 1024 in
// all; the outer modulo turns the 512 that a multiple of 512 would give into 0.
uint64_t paddingOf(uint64_t size)
{
    return (kBlock - size % kBlock) % kBlock;
}

}  // namespace

// Keeps the first reason only. A non-empty reason_ is also what refused() tests, so why must not
// be empty. Returns false so that callers can refuse and return in one statement.
bool TarWalk::refuse(const std::string& why)
{
    if (reason_.empty())
        reason_ = why;
    return false;
}

// Brings a name to the form in which checkName looks it up, so "./a" and "a" are the same path in
// links_. The archive's root becomes the empty string.
std::string TarWalk::normalise(const std::string& name)
{
    std::string n = name;
    if (n == ".")
        return std::string();
    if (n.compare(0, 2, "./") == 0)
        n.erase(0, 2);
    if (!n.empty() && n.back() == '/')
        n.pop_back();
    return n;
}

// Looks up each leading part that ends before a slash: for "a/b/c" that is "a" and "a/b". The full
// path itself is not looked up here.
bool TarWalk::underLink(const std::string& path) const
{
    for (size_t pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1))
        if (links_.count(path.substr(0, pos)))
            return true;
    return false;
}

// Checks one name as the archive gives it; what is the word for it in the refusal message. The
// trailing slash is dropped for directories only, so a file named "a/" fails on its empty last
// component.
bool TarWalk::checkName(const std::string& name, bool directory, const char* what)
{
    // The quoted name is cut to 200 bytes to keep the message short.
    const std::string quoted = std::string(what) + " \"" + name.substr(0, 200) + "\"";
    if (name.size() > kMaxNameBytes)
        return refuse(std::string(what) + " longer than 4096 bytes");
    if (name.find('\0') != std::string::npos)
        return refuse(quoted + " holds a NUL byte");
    if (name.empty())
        return refuse(std::string(what) + " is empty");
    if (name[0] == '/')
        return refuse(quoted + " is absolute");
    std::string n = name == "." ? std::string() : name;
    if (n.compare(0, 2, "./") == 0)
        n.erase(0, 2);
    // Only one slash goes: "a//" becomes "a/", whose last component is empty and is refused below.
    if (directory && !n.empty() && n.back() == '/')
        n.pop_back();
    if (n.empty()) {
        if (directory)
            return true;  // the archive's root, "./"
        return refuse(quoted + " names no file");
    }
    size_t start = 0;
    for (;;) {
        const size_t end = n.find('/', start);
        const std::string part = n.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty())
            return refuse(quoted + " has an empty component");
        if (part == "." || part == "..")
            return refuse(quoted + " has a \"" + part + "\" component");
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // A directory is refused at a link's own path too, not just below it.
    if (underLink(n) || (directory && links_.count(n)))
        return refuse(quoted + " lies under a link");
    return true;
}

// Runs once the extended data is complete. It only stores the values; onHeader checks the names
// when the entry they belong to arrives.
bool TarWalk::onExtendedDone()
{
    const std::string data = ext_;
    ext_.clear();
    if (extType_ == 'L' || extType_ == 'K') {
        // The stored name ends at its first NUL, or at the end of the data if there is none.
        const std::string name = data.substr(0, data.find('\0'));
        (extType_ == 'L' ? longName_ : longLink_) = name;
        return true;
    }
    // pax records: "<length> <key>=<value>\n", the length counting the whole record.
    size_t pos = 0;
    // For "12 path=a/b\n" the digits end at i = 2, the record is the 9 bytes after the blank, eq
    // is 4 and the value is the 3 bytes "a/b". pos then moves on by 12.
    while (pos < data.size()) {
        size_t i = pos;
        uint64_t len = 0;
        while (i < data.size() && data[i] >= '0' && data[i] <= '9' && i - pos < 12)
            len = len * 10 + uint64_t(data[i++] - '0');
        // The length must leave at least one byte after the blank and stay within the data;
        // otherwise the subtraction below could wrap or the record be cut.
        if (i == pos || i >= data.size() || data[i] != ' ' || len <= i - pos + 1 || len > data.size() - pos)
            return refuse("a pax record is malformed");
        const std::string record = data.substr(i + 1, size_t(len) - (i - pos) - 1);
        if (record.empty() || record.back() != '\n')
            return refuse("a pax record is malformed");
        const size_t eq = record.find('=');
        if (eq == std::string::npos || eq == 0)
            return refuse("a pax record has no key");
        const std::string key = record.substr(0, eq);
        const std::string value = record.substr(eq + 1, record.size() - eq - 2);
        // A global header would apply to all later entries, while the members here hold values for
        // one entry only, so these keys are refused there. Other keys are ignored, apart from the
        // sparse ones below.
        if (extType_ == 'g') {
            if (key == "path" || key == "linkpath" || key == "size")
                return refuse("a global pax header sets " + key);
        } else if (key == "path") {
            paxPath_ = value;
            if (value.empty())
                return refuse("a pax path is empty");
        } else if (key == "linkpath") {
            paxLink_ = value;
            if (value.empty())
                return refuse("a pax linkpath is empty");
        } else if (key == "size") {
            uint64_t v = 0;
            // Nineteen decimal digits stay below 2^64, so the loop cannot overflow.
            if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos)
                return refuse("a pax size is not a number");
            for (char c : value)
                v = v * 10 + uint64_t(c - '0');
            paxSize_ = true;
            paxSizeValue_ = v;
        }
        if (key.compare(0, 10, "GNU.sparse") == 0)
            return refuse("sparse entries are not accepted");
        pos += size_t(len);
    }
    return true;
}

bool TarWalk::onHeader(const unsigned char* h)
{
    if (!checksumMatches(h))
        return refuse("a header's checksum is wrong");
    if (std::memcmp(h + kMagic, "ustar", 5) != 0)
        return refuse("a header is neither ustar nor GNU");
    // Only the POSIX form, "ustar", a NUL and "00", has a name prefix at offset 345; GNU headers
    // use those bytes for other fields.
    const bool posix = h[kMagic + 5] == '\0' && h[kVersion] == '0' && h[kVersion + 1] == '0';
    uint64_t size = 0;
    if (!numberField(h, kSize, kSizeLen, &size))
        return refuse("a header's size is not a number");
    const char type = static_cast<char>(h[kType]);

    if (type == 'x' || type == 'g' || type == 'L' || type == 'K') {
        // The extra byte leaves room for the NUL that ends a long name. The bound also limits how
        // much ext_ can grow.
        const uint64_t bound = (type == 'L' || type == 'K') ? kMaxNameBytes + 1 : kMaxPaxBytes;
        if (size > bound)
            return refuse("an extended header is too long");
        extType_ = type;
        ext_.clear();
        left_ = size;
        pad_ = paddingOf(size);
        if (size == 0) {
            if (!onExtendedDone())
                return false;
            state_ = State::Padding;
        } else {
            state_ = State::Extended;
        }
        return true;
    }

    // Extended headers have returned above and are not counted.
    if (++entries_ > kMaxEntries)
        return refuse("the archive has more than 100000 entries");
    const bool regular = type == '0' || type == '\0';
    const bool hardLink = type == '1';
    const bool symLink = type == '2';
    const bool directory = type == '5';
    if (!regular && !hardLink && !symLink && !directory)
        return refuse(std::string("an entry of type '") + (type >= 0x20 && type < 0x7f ? type : '?') +
                      "' is not accepted");
    // The walk skips data by the header's size, so a different pax size would mean another reader
    // finds the next header elsewhere.
    if (paxSize_ && paxSizeValue_ != size)
        return refuse("a pax size contradicts its header");
    if (!regular && size != 0)
        return refuse("a link or directory entry carries data");

    std::string name = textField(h, kName, kNameLen);
    if (posix) {
        const std::string prefix = textField(h, kPrefix, kPrefixLen);
        if (!prefix.empty())
            name = prefix + "/" + name;
    }
    // A GNU long name's header holds its first 100 bytes, which may end
    // inside a component: that header name must be a prefix of the long
    // name, which is checked in full. Beside a pax path both are checked.
    const std::string names[3] = {name, longName_, paxPath_};
    // The header's own name is checked in full only when no long name stands for it. A pax path is
    // checked in addition and replaces neither.
    const bool given[3] = {longName_.empty(), !longName_.empty(), !paxPath_.empty()};
    if (!longName_.empty() && longName_.compare(0, name.size(), name) != 0)
        return refuse("a header name is no prefix of its long name");
    for (int i = 0; i < 3; ++i)
        if (given[i] && !checkName(names[i], directory, "entry"))
            return false;

    const std::string link = textField(h, kLink, kLinkLen);
    const std::string links[3] = {link, longLink_, paxLink_};
    const bool linkGiven[3] = {longLink_.empty(), !longLink_.empty(), !paxLink_.empty()};
    if (!longLink_.empty() && longLink_.compare(0, link.size(), link) != 0)
        return refuse("a header link name is no prefix of its long link name");
    for (int i = 0; i < 3; ++i) {
        if (!linkGiven[i])
            continue;
        if (hardLink && !checkName(links[i], false, "hard-link target"))
            return false;
        // A symbolic link's target may be absolute or hold "..". Instead of restricting it, the
        // link's path is recorded below, and checkName refuses later names under it.
        if (symLink && (links[i].empty() || links[i].size() > kMaxNameBytes || links[i].find('\0') != std::string::npos))
            return refuse("a symbolic link's target is empty, too long or holds a NUL byte");
    }
    // Each given name is recorded, so a later entry is caught whichever of them it uses.
    if (hardLink || symLink)
        for (int i = 0; i < 3; ++i)
            if (given[i])
                links_.insert(normalise(names[i]));

    // These values belonged to this entry alone; left in place, they would be applied to the next
    // one.
    longName_.clear();
    longLink_.clear();
    paxPath_.clear();
    paxLink_.clear();
    paxSize_ = false;
    left_ = size;
    pad_ = paddingOf(size);
    state_ = size ? State::Skip : State::Header;
    return true;
}

bool TarWalk::feed(const void* data, size_t len)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (len > 0 && !refused()) {
        switch (state_) {
        case State::Header: {
            // A header may arrive spread over several calls; have_ remembers how much of block_ is
            // filled.
            const size_t take = std::min(len, kBlock - have_);
            std::memcpy(block_ + have_, p, take);
            have_ += take;
            p += take;
            len -= take;
            if (have_ < kBlock)
                break;
            have_ = 0;
            if (allZero(block_, kBlock)) {
                // A long name or pax path still pending here has no entry to apply to.
                if (!longName_.empty() || !longLink_.empty() || !paxPath_.empty() || !paxLink_.empty())
                    return refuse("the archive ends after an extended header");
                // One zero block is enough to end the archive. The second one that tar usually
                // writes is taken as trailer bytes.
                ended_ = true;
                state_ = State::Trailer;
            } else if (!onHeader(block_)) {
                return false;
            }
            break;
        }
        case State::Skip:
        case State::Extended: {
            // The minimum is taken in 64 bits because left_ may exceed size_t; the result is at
            // most len, so the cast loses nothing.
            const size_t take = size_t(std::min<uint64_t>(len, left_));
            if (state_ == State::Extended)
                ext_.append(reinterpret_cast<const char*>(p), take);
            p += take;
            len -= take;
            left_ -= take;
            if (left_ == 0) {
                // left_ reaches zero once per extended header, so its data is evaluated exactly
                // once, even when it came in many pieces.
                if (state_ == State::Extended && !onExtendedDone())
                    return false;
                state_ = State::Padding;
            }
            break;
        }
        case State::Padding: {
            const size_t take = size_t(std::min<uint64_t>(len, pad_));
            p += take;
            len -= take;
            pad_ -= take;
            if (pad_ == 0)
                state_ = State::Header;
            break;
        }
        case State::Trailer:
            if (!allZero(p, len))
                return refuse("data follows the archive's end");
            len = 0;
            break;
        }
        // A zero-length entry's padding is empty: go straight on.
        if (state_ == State::Padding && pad_ == 0)
            state_ = State::Header;
    }
    return !refused();
}

// Empty input and an archive that stops inside an entry are both refused here, as neither has
// reached a zero block.
bool TarWalk::finish()
{
    if (refused())
        return false;
    if (!ended_ || have_ != 0)
        return refuse("the archive ends before its end block");
    return true;
}

}  // namespace pkgcheck
