// Text code of the PPP connection through pppd, pure and bounded: the peer
// script (pppd's options file) that the PPPoE connection writes, pppd's word
// reader for such a file (what pppd makes of it), and the splitter of pppd's
// log into lines.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

// What the peer script says. Texts are at most 127 bytes (the records').
struct PppdScriptConfig {
    std::string plugin;   // the plug-in's path
    std::string device;   // the Ethernet device the plug-in runs on
    std::string logfile;  // pppd's log
    int manualMtu = 0;    // non-zero with mtu > 0: "mtu"/"mru" lines
    int mtu = 0;
    int manualDns = 0;  // non-zero: no "usepeerdns"
    int authType = 0;   // 1 PAP, 2 CHAP, 3 CHAP and PAP, else none
    std::string user;
    std::string password;
};

// A name the plug-in may take as its device: 1 to 15 of [A-Za-z0-9_.-], not
// "." or "..".
bool pppdDeviceNameOk(const std::string& name);

// A value inside double quotes: '"', '\\' and control characters as '\\' and
// three octal digits, so that it ends neither its word nor its line.
std::string pppdQuote(const std::string& value);

// The whole peer script, line by line in the order pppd is given them. false
// (nothing) when a path or the device could break out of its word (blanks,
// control characters, quotes) or the device fails the name rule.
bool pppdBuildScript(const PppdScriptConfig& c, std::string* out);

// pppd's reading of an options file: words separated by blanks, '#' to the
// end of the line outside quotes, "..." and '...' quoting, '\\' escapes
// (\ooo octal, \n \t \r \b \f \a \v \\ \" \', and any other character as it
// stands). Returns the words; *ok false for an unterminated quote.
std::vector<std::string> pppdReadWords(const std::string& text, bool* ok);

// pppd's log read as it grows: bytes in, whole lines out (without their
// newline) through the callback. A line that does not fit the 511-byte
// buffer is dropped whole, up to its newline, so that no tail of it ever
// arrives as a line of its own.
class PppdLogSplitter {
public:
    static constexpr size_t kLineMax = 511;
    using Sink = std::function<void(const char* line)>;

    void feed(const char* data, size_t len, const Sink& sink);
    // Bytes waiting for their newline.
    size_t pending() const { return len_; }
    // Over-long lines dropped so far.
    unsigned dropped() const { return dropped_; }

private:
    char buf_[kLineMax + 1] = {};
    size_t len_ = 0;
    bool skipping_ = false;
    unsigned dropped_ = 0;
};
