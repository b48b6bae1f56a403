/*
 * Turns a PPP configuration into pppd's options text, reads such text back into words, and cuts
 * pppd's growing log into lines. The script builder first checks the values it writes bare, then
 * passes user and password through the quoting function, whose octal escapes the word reader
 * undoes. The builder and the reader keep no state between calls. The log splitter does: a partial
 * line, or the skipping of an over-long one, carries over from one feed to the next, so one
 * splitter must see one stream in order.
 */
#include "pppd_wire.h"

#include <cstdio>
#include <cstring>

namespace {

// A path or other bare word: no blanks, quotes, '#', '\\' or control
// characters, not empty.
bool bareWordOk(const std::string& w)
{
    if (w.empty())
        return false;
    // The unsigned type matters: bytes from 0x80 up compare above the blank, so a UTF-8 path
    // passes, while a signed char would make them negative and refuse them.
    for (unsigned char c : w)
        if (c <= ' ' || c == 0x7F || c == '"' || c == '\'' || c == '#' || c == '\\')
            return false;
    return true;
}

// Returns -1 for a non-octal character, so callers test for >= 0; 0 is a valid digit.
int octal(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

}  // namespace

bool pppdDeviceNameOk(const std::string& name)
{
    // 15 characters is the longest Linux interface name, whose 16-byte field also holds the
    // closing NUL.
    if (name.empty() || name.size() > 15 || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (!isalnum(c) && c != '_' && c != '.' && c != '-')
            return false;
    return true;
}

std::string pppdQuote(const std::string& value)
{
    std::string out;
    out.reserve(value.size() + 8);
    for (unsigned char c : value) {
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7F) {
            char esc[8];
            // Always three digits, so a digit that follows in the value is not drawn into the
            // escape: a quote followed by 7 becomes \0427, which reads back as octal 042 and then
            // a plain 7.
            snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool pppdBuildScript(const PppdScriptConfig& c, std::string* out)
{
    // Cleared before the checks and assigned only at the end, so a refused configuration leaves an
    // empty string and never half a script.
    out->clear();
    if (!bareWordOk(c.plugin) || !bareWordOk(c.logfile) || !pppdDeviceNameOk(c.device))
        return false;
    std::string s;
    // These words are written without quotes, which is why they had to pass the checks above; a
    // blank or newline in one would start another option.
    s += "plugin " + c.plugin + " " + c.device + "\n";
    s += "logfile " + c.logfile + "\n";
    s += "default-asyncmap\nnodetach\n";
    // Both conditions are needed: the flag with an mtu of 0 writes neither line and leaves pppd
    // its defaults.
    if (c.manualMtu && c.mtu > 0)
        s += "mtu " + std::to_string(c.mtu) + "\nmru " + std::to_string(c.mtu) + "\n";
    s += "noaccomp\nnodeflate\nnopcomp\nnovj\nnovjccomp\nnoauth\n";
    const std::string user = "user \"" + pppdQuote(c.user) + "\"\n";
    const std::string pap = "kopap_password \"" + pppdQuote(c.password) + "\"\n";
    const std::string chap = "kochap_password \"" + pppdQuote(c.password) + "\"\n";
    switch (c.authType) {
    case 1:
        s += "require-pap\nrefuse-chap\nrefuse-eap\n" + user + pap;
        break;
    case 2:
        s += "require-chap\nrefuse-pap\nrefuse-eap\n" + user + chap;
        break;
    case 3:
        // Neither PAP nor CHAP is refused here, and the password is written for both, so the peer
        // may choose either.
        s += "refuse-eap\n" + user + pap + chap;
        break;
    default:
        s += "refuse-chap\nrefuse-pap\nrefuse-eap\n";
        break;
    }
    // An echo request every 20 s and three unanswered ones end the link, so a dead peer is noticed
    // after about a minute.
    s += "lcp-echo-interval 20\nlcp-echo-failure 3\n";
    s += "noipdefault\nnodefaultroute\n";
    if (!c.manualDns)
        s += "usepeerdns\n";
    *out = s;
    return true;
}

std::vector<std::string> pppdReadWords(const std::string& text, bool* ok)
{
    std::vector<std::string> words;
    if (ok)
        *ok = true;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        // Reached only where a word would begin; a '#' inside a word, as in a#b, is kept as a
        // character.
        if (c == '#') {
            while (i < n && text[i] != '\n')
                ++i;
            continue;
        }
        std::string w;
        char quote = 0;
        // Quotes toggle a state rather than delimit a word, so a"b c"d is the single word ab cd,
        // and "" still yields an empty word.
        while (i < n) {
            char d = text[i];
            if (!quote && (d == ' ' || d == '\t' || d == '\n' || d == '\r' || d == '\f' || d == '\v'))
                break;
            if (!quote && (d == '"' || d == '\'')) {
                quote = d;
                ++i;
                continue;
            }
            if (quote && d == quote) {
                quote = 0;
                ++i;
                continue;
            }
            // Applies inside both kinds of quotes as well. A backslash that is the text's last
            // byte has nothing to escape and is kept as it stands.
            if (d == '\\' && i + 1 < n) {
                char e = text[i + 1];
                i += 2;
                if (octal(e) >= 0) {
                    int v = octal(e);
                    // At most two more digits, three in all; the mask below then keeps one byte,
                    // so \400 (256) becomes 0.
                    for (int k = 0; k < 2 && i < n && octal(text[i]) >= 0; ++k)
                        v = v * 8 + octal(text[i++]);
                    w += static_cast<char>(v & 0xFF);
                    continue;
                }
                switch (e) {
                case 'n': w += '\n'; break;
                case 't': w += '\t'; break;
                case 'r': w += '\r'; break;
                case 'b': w += '\b'; break;
                case 'f': w += '\f'; break;
                case 'a': w += '\a'; break;
                case 'v': w += '\v'; break;
                case '\n': break;  // a continued line
                default: w += e; break;
                }
                continue;
            }
            w += d;
            ++i;
        }
        if (quote && ok)
            *ok = false;
        words.push_back(w);
    }
    return words;
}

void PppdLogSplitter::feed(const char* data, size_t len, const Sink& sink)
{
    for (size_t i = 0; i < len; ++i) {
        const char c = data[i];
        if (skipping_) {
            if (c == '\n')
                skipping_ = false;
            continue;
        }
        // Tested before the length, so a line of exactly 511 bytes is still delivered; only a
        // 512th byte before the newline drops it.
        if (c == '\n') {
            buf_[len_] = '\0';
            // The sink gets the internal buffer, which the next line overwrites; it must copy what
            // it wants to keep.
            sink(buf_);
            len_ = 0;
            continue;
        }
        if (len_ == kLineMax) {
            // Too long for a line: dropped, the rest of it too.
            len_ = 0;
            skipping_ = true;
            ++dropped_;
            continue;
        }
        buf_[len_++] = c;
    }
}
