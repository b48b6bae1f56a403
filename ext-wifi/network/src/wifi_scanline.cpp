/*
 * Turns the lines of a wireless scan into access point records. wifiLineKind sorts a line by its
 * prefix but does not strip it; wifiScanParse expects the text behind the prefix, because its
 * first step wants "CellNo=" at once. The parser lays out a pattern as a table of steps, runs them
 * over a bounded cursor and judges the line by the number of conversions that matched.
 * wifiScanFill then narrows an accepted cell to the record's field sizes. Nothing is kept between
 * calls.
 */
#include "wifi_scanline.h"

#include <climits>
#include <cstring>

const char kWifiStatPrefix[] = "wifiscan: stat> ";
const char kWifiOverPrefix[] = "wifiscan: over";
const char kWifiNoResultsPrefix[] = "wifiscan: NoResults";
const char kWifiFailPrefix[] = "wifiscan: fail";
const char kWifiTimeoutPrefix[] = "wifiscan: timeout";

namespace {

// Spelled out rather than calling isspace, whose result depends on the locale and which is
// undefined for a negative char.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A cursor over the line that never reads past its end.
struct Input {
    const char* p;
    size_t len;
    size_t off = 0;
    bool end() const { return off >= len; }
    // Makes no check of its own, so end() must be tested before each call.
    char peek() const { return p[off]; }
    void skipSpace()
    {
        while (!end() && isSpace(peek()))
            ++off;
    }
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %d: optional sign, decimal digits; saturates instead of overflowing.
bool scanInt(Input& in, int* out)
{
    in.skipSpace();
    bool neg = false;
    if (!in.end() && (in.peek() == '+' || in.peek() == '-')) {
        neg = in.peek() == '-';
        ++in.off;
    }
    long long v = 0;
    bool any = false;
    while (!in.end() && in.peek() >= '0' && in.peek() <= '9') {
        // Once v is above INT_MAX it stops growing, so it never exceeds 21474836479 and cannot
        // overflow; the remaining digits are still consumed so that the next literal lines up.
        // "99999999999" gives INT_MAX, and with a minus sign INT_MIN.
        if (v <= INT_MAX)
            v = v * 10 + (in.peek() - '0');
        ++in.off;
        any = true;
    }
    // A sign without digits fails here with the cursor already moved; that does no harm, since
    // runSteps stops at the first failure.
    if (!any)
        return false;
    if (neg)
        v = -v;
    *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
}

// %x: optional sign and "0x", hexadecimal digits (kept to 32 bits).
bool scanHex(Input& in, unsigned* out)
{
    in.skipSpace();
    bool neg = false;
    if (!in.end() && (in.peek() == '+' || in.peek() == '-')) {
        neg = in.peek() == '-';
        ++in.off;
    }
    // The "0x" is skipped only when a hex digit follows. Otherwise the 0 itself is the number:
    // "0xZ" gives 0 and leaves the cursor on the x.
    if (in.off + 1 < in.len && in.p[in.off] == '0' && (in.p[in.off + 1] == 'x' || in.p[in.off + 1] == 'X') &&
        in.off + 2 < in.len && hexDigit(in.p[in.off + 2]) >= 0)
        in.off += 2;
    unsigned long long v = 0;
    bool any = false;
    while (!in.end() && hexDigit(in.peek()) >= 0) {
        if (v <= UINT_MAX)
            v = v * 16 + static_cast<unsigned>(hexDigit(in.peek()));
        ++in.off;
        any = true;
    }
    if (!any)
        return false;
    // The limit is applied before the sign, and the negation wraps as unsigned arithmetic does:
    // "-1" gives UINT_MAX.
    unsigned u = v > UINT_MAX ? UINT_MAX : static_cast<unsigned>(v);
    *out = neg ? 0u - u : u;
    return true;
}

// %[^stop] (no leading space skipped) or %s (leading space skipped, stops at
// space): at least one character; the text is kept up to room - 1 bytes and
// the rest of it is passed over.
bool scanText(Input& in, char* out, size_t room, const char* stop, bool word)
{
    if (word)
        in.skipSpace();
    size_t n = 0;
    while (!in.end()) {
        char c = in.peek();
        if (word ? isSpace(c) : (c == '\0' || strchr(stop, c) != nullptr))
            break;
        // The last byte is kept for the NUL. When out is full the cursor still advances, so the
        // literal behind an overlong text is found.
        if (n + 1 < room)
            out[n++] = c;
        ++in.off;
    }
    out[n] = '\0';
    // An empty text counts as no match, as in scanf; wifiScanParse relies on this to notice an
    // empty network name.
    return n > 0;
}

// One directive of a pattern: a literal text (spaces in it match any run of
// white space, as in scanf) or a conversion into a target.
enum class Dir { Lit, Int, Hex, Set, Word };
struct Step {
    Dir dir;
    const char* text;  // the literal, or the stop set of Set
    // The type must suit dir, as runSteps casts without a check: int for Int, unsigned for Hex, a
    // char array of kWifiTextRoom bytes for Set and Word, null for Lit.
    void* target;
};

// Runs the steps; the number of conversions that matched (scanf's count).
int runSteps(Input& in, const Step* steps, size_t n)
{
    int items = 0;
    for (size_t i = 0; i < n; ++i) {
        const Step& s = steps[i];
        switch (s.dir) {
        case Dir::Lit:
            for (const char* f = s.text; *f; ++f) {
                // The run of white space may be empty, so ", Mode=" also matches ",Mode=".
                if (isSpace(*f)) {
                    in.skipSpace();
                    continue;
                }
                if (in.end() || in.peek() != *f)
                    return items;
                ++in.off;
            }
            break;
        case Dir::Int:
            if (!scanInt(in, static_cast<int*>(s.target)))
                return items;
            ++items;
            break;
        case Dir::Hex:
            if (!scanHex(in, static_cast<unsigned*>(s.target)))
                return items;
            ++items;
            break;
        case Dir::Set:
            if (in.end() || !scanText(in, static_cast<char*>(s.target), kWifiTextRoom, s.text, false))
                return items;
            ++items;
            break;
        case Dir::Word:
            if (!scanText(in, static_cast<char*>(s.target), kWifiTextRoom, "", true))
                return items;
            ++items;
            break;
        }
    }
    return items;
}

int scanPattern(const char* line, size_t len, WifiScanCell* c, bool hidden)
{
    // The full pattern fills 32 slots, 16 literals and 16 conversions. lit and conv do not check
    // the bound, so a longer pattern may need a larger array.
    Step steps[40];
    size_t n = 0;
    auto lit = [&](const char* t) { steps[n++] = {Dir::Lit, t, nullptr}; };
    auto conv = [&](Dir d, void* target, const char* stop = nullptr) { steps[n++] = {d, stop, target}; };
    lit("CellNo=");
    conv(Dir::Int, &c->cellNo);
    lit(", Address=");
    for (int i = 0; i < 6; ++i) {
        if (i)
            lit(":");
        conv(Dir::Hex, &c->mac[i]);
    }
    if (hidden) {
        lit(", ESSID=, Mode=");
    } else {
        lit(", ESSID=");
        conv(Dir::Set, c->essid, "\n,");
        lit(", Mode=");
    }
    conv(Dir::Set, c->mode, ",");
    lit(", Frequency=");
    conv(Dir::Set, c->frequency, ",");
    lit(", Channel=");
    conv(Dir::Int, &c->channel);
    lit(", Quality=");
    conv(Dir::Set, c->quality, ",");
    lit(", Signal=");
    conv(Dir::Set, c->signal, ",");
    lit(", Noise=");
    conv(Dir::Set, c->noise, ",");
    lit(", EncKey=");
    conv(Dir::Int, &c->encKey);
    lit(", EncType=");
    conv(Dir::Word, c->encType);
    // A NUL inside the len bytes ends the line early; without one, len does.
    Input in{line, strnlen(line, len)};
    return runSteps(in, steps, n);
}

}  // namespace

bool wifiScanParse(const char* line, size_t len, WifiScanCell* cell, int* items, bool* hidden)
{
    // Fields behind the step that failed stay zero or empty, while those before it hold what was
    // read, so the cell counts only when the result is true.
    memset(cell, 0, sizeof *cell);
    int n = scanPattern(line, len, cell, false);
    bool second = false;
    // Seven is the cell number plus six address parts: with "ESSID=, Mode=" the name conversion
    // meets the comma at once and fails. The cell is cleared and the line read again from its
    // start, where a complete hidden line gives 15.
    if (n == 7) {
        memset(cell, 0, sizeof *cell);
        n = scanPattern(line, len, cell, true);
        second = true;
    }
    if (items)
        *items = n;
    if (hidden)
        *hidden = second;
    // The test for a positive cell number belongs to the full pattern only, since && binds tighter
    // than the conditional.
    return second ? n == kWifiHiddenItems : n == kWifiFullItems && cell->cellNo > 0;
}

// A result of size or more tells the caller that the text was cut: "abcdefg" into 5 bytes stores
// "abcd" and returns 7. With size 0 dst is not touched.
size_t strlcpy(char* dst, const char* src, size_t size)
{
    size_t len = strlen(src);
    if (size > 0) {
        size_t n = len < size - 1 ? len : size - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

void wifiScanFill(const WifiScanCell& c, stB500_WIFISCAN_APDATA* ap)
{
    memset(ap, 0, sizeof *ap);
    // The cast keeps the low 8 bits of each part, so 1ff would be stored as ff.
    for (int i = 0; i < 6; ++i)
        ap->bssid[i] = static_cast<uint8_t>(c.mac[i]);
    strlcpy(ap->essid, c.essid, sizeof ap->essid);
    strlcpy(ap->mode, c.mode, sizeof ap->mode);
    strlcpy(ap->frequency, c.frequency, sizeof ap->frequency);
    ap->channel = c.channel;
    ap->with_enc = c.encKey;
    strlcpy(ap->enctype, c.encType, sizeof ap->enctype);
    strlcpy(ap->str_quality, c.quality, sizeof ap->str_quality);
    strlcpy(ap->str_signal, c.signal, sizeof ap->str_signal);
    strlcpy(ap->str_noise, c.noise, sizeof ap->str_noise);
}

// Needs a NUL-terminated line, unlike wifiScanParse. Whatever follows the prefix is ignored, and a
// line shorter than a prefix differs at its NUL.
WifiLineKind wifiLineKind(const char* line)
{
    auto starts = [line](const char* prefix) { return strncmp(line, prefix, strlen(prefix)) == 0; };
    if (starts(kWifiStatPrefix))
        return WifiLineKind::Cell;
    if (starts(kWifiOverPrefix) || starts(kWifiNoResultsPrefix))
        return WifiLineKind::Pass;
    if (starts(kWifiFailPrefix) || starts(kWifiTimeoutPrefix))
        return WifiLineKind::Fail;
    return WifiLineKind::Other;
}
