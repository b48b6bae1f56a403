// The Wi-Fi and capture tests from the console: wifiscan, wificonn, pcap.
// Each option fills one field of the command's setup record; the command
// waits for the final report and exits with its verdict.
#include "job_args.h"
#include "pcap_records.h"
#include "runner.h"
#include "wifi_pcap_decoders.h"
#include "wifi_records.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstring>

namespace iptools {

namespace {

// Builds the Wi-Fi scan, Wi-Fi connection and packet capture jobs and hands them to
// runner.runJob(). Each function splits its words, takes the shared job options, fills a cleared
// setup record and stores it with setRecords(). The connection job brings its own verdict function
// and the capture job its own test for the final report; the scan sets neither. parseMac() and
// choice() turn option text into field values and write their result only when the text is
// accepted.
int wifiScan(Runner& runner, const std::vector<std::string>& words)
{
    Args a(words, with({"essid", "time-out"}, kJobValues), kJobFlags);
    JobRun job;
    job.command = eIPC_cmd_WIFISCAN;
    job.finalType = eIPC_rpt_WIFISCAN_result;
    job.reports = {job.finalType};
    if (!a.error().empty() || !jobOptions(a, &job))
        return usageError(a.error().empty() ? "needs --port N" : a.error());
    stIPC_WIFISCAN_setup s;
    memset(&s, 0, sizeof s);
    long long timeOut = 0;
    // The time-out starts at 0, which is what the record carries when the option is left out.
    if (!a.number("time-out", INT32_MIN, INT32_MAX, &timeOut) || !a.text("essid", s.spec_essid, sizeof s.spec_essid))
        return usageError(a.error());
    s.time_out = static_cast<int32_t>(timeOut);
    setRecords(&job, s);
    return runner.runJob(job);
}

int wifiConn(Runner& runner, const std::vector<std::string>& words)
{
    Args a(words, with({"essid", "mode", "enc-type", "key-file"}, kJobValues), kJobFlags);
    JobRun job;
    job.command = eIPC_cmd_WIFICONN;
    job.finalType = eIPC_rpt_WIFICONN_result;
    job.reports = {job.finalType};
    // Set so that the result is judged by wifiConnVerdict(), a function particular to this report.
    job.verdict = wifiConnVerdict;
    if (!a.error().empty() || !jobOptions(a, &job))
        return usageError(a.error().empty() ? "needs --port N" : a.error());
    if (!job.stopOnly && !a.has("essid"))
        return usageError("wificonn needs --essid S");
    // Unequal means one was given without the other. Because of this check, with_enc further down
    // can be set from enc-type alone and still imply that a key was read.
    if (a.has("enc-type") != a.has("key-file"))
        return usageError("--enc-type and --key-file go together");
    stIPC_WIFICONN_setup s;
    memset(&s, 0, sizeof s);
    if (!a.text("essid", s.essid, sizeof s.essid) || !a.text("mode", s.mode, sizeof s.mode) ||
        !a.text("enc-type", s.enctype, sizeof s.enctype))
        return usageError(a.error());
    s.with_enc = a.has("enc-type") ? 1 : 0;
    std::string why;
    // The key is read from a file, so it does not appear among the command's arguments. A failed
    // read ends the command before any record is stored.
    if (a.has("key-file") && !readSecretLine(a.get("key-file"), s.enckey, sizeof s.enckey, "key", &why))
        return usageError(why);
    // Must come before the clearing below, which finds the key by its offset in the stop record
    // and so needs the full record to be there. The start record keeps its key.
    setRecords(&job, s);
    // The stop needs no key.
    memset(job.stop.data() + offsetof(stIPC_WIFICONN_setup, enckey), 0, sizeof s.enckey);
    memset(&s, 0, sizeof s);
    return runner.runJob(job);
}

// "aa:bb:cc:dd:ee:ff" into 6 bytes.
bool parseMac(const std::string& text, uint8_t* out)
{
    // %x stores an unsigned int, so the bytes are read into wider variables first; scanning
    // straight into out would write past each byte.
    unsigned v[6];
    char tail;
    // The extra %c detects trailing text: a plain address gives 6 conversions, one more character
    // makes 7, and a missing part gives fewer. The width of 2 keeps each part at 255 or below, and
    // a single digit such as "a" is accepted.
    if (sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    // Reached only when all six parts were read, so a refused text leaves out untouched.
    for (int i = 0; i < 6; ++i)
        out[i] = static_cast<uint8_t>(v[i]);
    return true;
}

// A name or a number for an enumerated field.
bool choice(const std::string& text, const std::vector<const char*>& names, uint32_t* out)
{
    // The position in the list is the value sent, so the order of names matters. With "none",
    // "mac-ip", "protocol", "event", both "protocol" and "2" give 2. Numbers are compared as text,
    // so "02" does not match.
    for (size_t i = 0; i < names.size(); ++i) {
        if (text == names[i] || text == std::to_string(i)) {
            *out = static_cast<uint32_t>(i);
            return true;
        }
    }
    return false;
}

int pcap(Runner& runner, const std::vector<std::string>& words)
{
    Args a(words,
           with({"buffer-size", "filter-mode", "src-mac", "dst-mac", "src-ip", "dst-ip", "protocol"}, kJobValues),
           kJobFlags);
    JobRun job;
    job.command = eIPC_cmd_PCap;
    job.finalType = eIPC_rpt_PCap_result;
    job.reports = {job.finalType};
    // Leaves it to pcapFinal() to tell whether a report is the last one.
    job.isFinal = pcapFinal;
    if (!a.error().empty() || !jobOptions(a, &job))
        return usageError(a.error().empty() ? "needs --port N" : a.error());
    stIPC_PCap_setup s;
    memset(&s, 0, sizeof s);
    long long size = 0;
    if (!a.number("buffer-size", 0, 4, &size))
        return usageError(a.error());
    s.buffer_size = static_cast<uint32_t>(size);
    // Without the option the field stays 0, the same value as "none". The names here, in the error
    // text and in the usage text have to be kept in step.
    if (a.has("filter-mode") && !choice(a.get("filter-mode"), {"none", "mac-ip", "protocol", "event"}, &s.filterMode))
        return usageError("--filter-mode takes none, mac-ip, protocol or event (0-3)");
    // Left out, this stays 0, the same value as "udp".
    if (a.has("protocol") && !choice(a.get("protocol"), {"udp", "tcp", "udp-tcp", "http"}, &s.protocol))
        return usageError("--protocol takes udp, tcp, udp-tcp or http (0-3)");
    // The address options are copied into the record whatever filter mode was chosen; no check
    // ties them together.
    if ((a.has("src-mac") && !parseMac(a.get("src-mac"), s.src_mac)) ||
        (a.has("dst-mac") && !parseMac(a.get("dst-mac"), s.dst_mac)))
        return usageError("a MAC is written aa:bb:cc:dd:ee:ff");
    // The agent compares the frame's address bytes with the field's bytes in
    // reverse order: the field holds the address as a host-order number.
    for (auto [name, field] : {std::pair<const char*, uint32_t*>{"src-ip", &s.src_ip}, {"dst-ip", &s.dst_ip}}) {
        // An address that is not given leaves its field at 0.
        if (!a.has(name))
            continue;
        in_addr addr;
        // inet_pton() stores the address in network byte order, and ntohl() then makes it a
        // number: bytes 1, 2, 3, 4 become 0x01020304 on any host.
        if (inet_pton(AF_INET, a.get(name).c_str(), &addr) != 1)
            return usageError(std::string("--") + name + " takes a dotted IPv4 address");
        *field = ntohl(addr.s_addr);
    }
    setRecords(&job, s);
    return runner.runJob(job);
}

const TestCommand wifiScanCommand("wifiscan", "wifiscan --port N [--essid S] [--time-out S] [--wait S] [--for S] [--stop]",
                                  wifiScan);
// The usage text names the key file only together with the type, matching the check in wifiConn().
const TestCommand wifiConnCommand(
    "wificonn",
    "wificonn --port N --essid S [--mode M] [--enc-type T --key-file F] [--wait S] [--for S] [--stop]  (T: WEP..., "
    "else WPA; the key is the file's first line)",
    wifiConn);
// The lists of names in this text repeat those passed to choice() in pcap().
const TestCommand pcapCommand(
    "pcap",
    "pcap --port N [--buffer-size 0-4] [--filter-mode none|mac-ip|protocol|event] [--src-mac M] [--dst-mac M] "
    "[--src-ip A] [--dst-ip A] [--protocol udp|tcp|udp-tcp|http] [--wait S] [--for S] [--stop]",
    pcap);

}  // namespace

}  // namespace iptools
