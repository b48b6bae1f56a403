/*
 * Reads and writes the text header that describes a simulated FPGA image. parseRbf takes the magic
 * line, then key=value lines until an empty one, filling a local image that reaches the caller
 * only when the whole header is valid. makeRbf goes the other way: it checks its arguments with
 * the same helpers, prints a header and appends seeded pseudo-random filler. Neither keeps state
 * between calls, so equal arguments give equal bytes.
 */
#include "rbf.h"

#include "choices.h"
#include "splitmix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// One header line starting at offset: its text without the newline, and the
// offset after the newline. False when no newline comes within the header's
// limit.
bool takeLine(const uint8_t* data, size_t len, size_t* offset, std::string* line)
{
    size_t limit = len < choices::kRbfMaxHeader ? len : choices::kRbfMaxHeader;
    for (size_t i = *offset; i < limit; ++i) {
        if (data[i] == '\n') {
            line->assign(reinterpret_cast<const char*>(data + *offset), i - *offset);
            *offset = i + 1;
            return true;
        }
        // A carriage return is refused, so a header saved with CRLF line ends does not parse.
        if (data[i] == '\0' || data[i] == '\r')
            return false;
    }
    return false;
}

bool parseHexWord(const std::string& text, uint16_t* out)
{
    if (text.empty() || text.size() > 4)
        return false;
    // One to four digits are accepted, so the value cannot exceed 0xFFFF and the cast below loses
    // nothing. "7E8" gives 7*256 + 14*16 + 8 = 2024.
    unsigned v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    *out = static_cast<uint16_t>(v);
    return true;
}

bool parseVersion(const std::string& text, uint16_t out[4])
{
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',', start);
        bool last = i == 3;
        // The first three words must be followed by a comma and the fourth must not, so both three
        // and five words are refused.
        if (last != (comma == std::string::npos))
            return false;
        std::string word = text.substr(start, last ? std::string::npos : comma - start);
        if (!parseHexWord(word, &out[i]))
            return false;
        start = comma + 1;
    }
    return true;
}

bool parseSelftest(const std::string& text, RbfImage* img)
{
    if (text == "fail1") {
        img->scratchStuck0 = choices::kScratchStuckFail1;
        return true;
    }
    if (text == "fail2") {
        img->scratchStuck0 = choices::kScratchStuckFail2;
        return true;
    }
    if (text.rfind("block:", 0) == 0) {
        const char* digits = text.c_str() + 6;
        // strtol would also take leading blanks or a sign, so the first character must be a digit.
        // The three-digit limit rules out overflow: "block:511" passes, "block:512" fails the
        // range check below.
        if (*digits < '0' || *digits > '9' || strlen(digits) > 3)
            return false;
        char* end = nullptr;
        long k = strtol(digits, &end, 10);
        if (*end != '\0' || k < 0 || k >= 512)
            return false;
        img->blockFaultIndex = static_cast<int>(k);
        return true;
    }
    return false;
}

}  // namespace

int rbfImageNumber(const std::string& type)
{
    return type == "top" ? 1 : type == "pt" ? 2 : type == "atm" ? 3 : 0;
}

bool parseRbf(const uint8_t* data, size_t len, RbfImage* out, std::string* why)
{
    auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!data || len == 0)
        return fail("empty image");
    size_t offset = 0;
    std::string line;
    if (!takeLine(data, len, &offset, &line) || line != choices::kRbfMagic)
        return fail("not a simulated FPGA image (no \"" + std::string(choices::kRbfMagic) + "\" line)");
    RbfImage img;
    bool haveVersion = false;
    for (;;) {
        if (!takeLine(data, len, &offset, &line))
            return fail("header does not end with an empty line within " + std::to_string(choices::kRbfMaxHeader) + " bytes");
        if (line.empty())
            break;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return fail("header line without '=': " + line);
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "type") {
            // An empty type means none was seen yet. That works because rbfImageNumber gives 0 for
            // an empty value; selftest relies on parseSelftest in the same way, while version
            // needs its own flag.
            if (!img.type.empty() || rbfImageNumber(value) == 0)
                return fail("bad or repeated type: " + value);
            img.type = value;
        } else if (key == "version") {
            if (haveVersion || !parseVersion(value, img.version))
                return fail("bad or repeated version: " + value);
            haveVersion = true;
        } else if (key == "selftest") {
            if (!img.selftest.empty() || !parseSelftest(value, &img))
                return fail("bad or repeated selftest: " + value);
            img.selftest = value;
        } else {
            return fail("unknown header key: " + key);
        }
    }
    if (img.type.empty() || !haveVersion)
        return fail("header lacks type or version");
    // The offset now stands just past the empty line's newline, where the filler begins.
    img.headerBytes = offset;
    *out = img;
    return true;
}

std::vector<uint8_t> makeRbf(const std::string& type, const std::string& selftest, uint64_t seed, std::string* why, size_t filler)
{
    int number = rbfImageNumber(type);
    // The probe only receives the parsed fields; it is dropped after the check.
    RbfImage probe;
    if (number == 0 || (!selftest.empty() && !parseSelftest(selftest, &probe))) {
        if (why)
            *why = number == 0 ? "type must be top, pt or atm: " + type : "selftest must be fail1, fail2 or block:K (0..511): " + selftest;
        return {};
    }
    char header[256];
    // The selftest line brings its own newline. Without a self-test all three pieces are empty, as
    // a stray newline there would end the header early.
    int n = snprintf(header, sizeof header, "%s\ntype=%s\nversion=%04X,%04X,%04X,%04X\n%s%s%s\n", choices::kRbfMagic, type.c_str(),
                     choices::kVersionWord0, number, choices::kVersionWord2, choices::kVersionWord3,
                     selftest.empty() ? "" : "selftest=", selftest.c_str(), selftest.empty() ? "" : "\n");
    std::vector<uint8_t> out(header, header + n);
    if (filler == static_cast<size_t>(-1))
        filler = choices::kRbfFillerBytes;
    // Mixing in the image number gives each type different filler for the same seed.
    SplitMix64 rng(seed ^ static_cast<uint64_t>(number));
    while (filler > 0) {
        uint64_t v = rng.next();
        // Each random word gives up to eight bytes, lowest first. With filler 10, the second word
        // supplies only its two low bytes.
        for (int i = 0; i < 8 && filler > 0; ++i, --filler)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return out;
}

}  // namespace sim
