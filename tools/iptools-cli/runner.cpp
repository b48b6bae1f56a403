/*
 * Turns command words into datagrams, waits for the matching reports and reduces them to an exit
 * status. Runner::run picks the handler, which parses its words with Options, builds a payload and
 * sends it through the session. Incoming reports pass through pump or waitFor, which print them at
 * once and keep them in queue_, the state shared by all commands. Outside script-mode raw, a new
 * command first empties that queue, so older reports cannot answer it; script steps such as wait
 * and expect-none instead search what earlier steps left there.
 */
#include "runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace iptools {

namespace {

// Options of one command: "--name value", "--name=value" or a "--flag".
class Options {
public:
    // flags: option names that take no value.
    Options(const std::vector<std::string>& args, const std::set<std::string>& known,
            const std::set<std::string>& flags)
    {
        // Parsing stops at the first error and leaves the options read so far in place, so callers
        // must look at error() before using any value.
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a.rfind("--", 0) != 0) {
                positional_.push_back(a);
                continue;
            }
            std::string name = a.substr(2);
            std::string value;
            // Only the first '=' splits, so a value may contain more of them: "--tag=a=b" gives
            // tag the value "a=b".
            auto eq = name.find('=');
            bool hasValue = eq != std::string::npos;
            if (hasValue) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
            if (!known.count(name) && !flags.count(name)) {
                error_ = "unknown option --" + name;
                return;
            }
            if (flags.count(name)) {
                values_[name] = "1";
                continue;
            }
            // The next word is taken as the value even when it starts with a dash, which is what
            // lets "--port -1" work.
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    error_ = "--" + name + " needs a value";
                    return;
                }
                value = args[++i];
            }
            // A repeated option overwrites the earlier value, so the last one counts.
            values_[name] = value;
        }
    }
    const std::string& error() const { return error_; }
    bool has(const std::string& n) const { return values_.count(n) > 0; }
    // An absent option reads as an empty string. toInt and toSeconds refuse that, so a required
    // number needs no separate has() test.
    std::string get(const std::string& n) const
    {
        auto it = values_.find(n);
        return it == values_.end() ? "" : it->second;
    }
    const std::vector<std::string>& positional() const { return positional_; }

private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> positional_;
    std::string error_;
};

// Base 0 accepts decimal, 0x and leading-zero octal: "0x1F" gives 31. The bounds are inclusive,
// and *out keeps its old value on failure, which callers use for defaults.
bool toInt(const std::string& s, long long lo, long long hi, long long* out)
{
    if (s.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(s.c_str(), &end, 0);
    if (errno || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool toSeconds(const std::string& s, int* ms)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    double v = strtod(s.c_str(), &end);
    // NaN fails v >= 0 and is refused with the negatives. Rounding is to the nearest millisecond:
    // "0.25" gives 250 and "0.0004" gives 0.
    if (*end || !(v >= 0) || v > 86400)
        return false;
    *ms = static_cast<int>(v * 1000 + 0.5);
    return true;
}

int usage(const std::string& why)
{
    std::cerr << "iptools-cli: " << why << "\n";
    return kExitUsage;
}

// White space is dropped before pairing, so "0a 1b" and "0a1b" both give the bytes 0a and 1b. On
// failure out may already hold the pairs before the bad one.
bool fromHex(const std::string& text, std::vector<uint8_t>* out)
{
    std::string digits;
    for (char c : text)
        if (!isspace(static_cast<unsigned char>(c)))
            digits += c;
    if (digits.size() % 2)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        unsigned v;
        // sscanf alone would read "1g" as 1 and accept a sign, so both characters are also checked
        // to be hexadecimal digits.
        if (sscanf(digits.substr(i, 2).c_str(), "%2x", &v) != 1 || !isxdigit(static_cast<unsigned char>(digits[i])) ||
            !isxdigit(static_cast<unsigned char>(digits[i + 1])))
            return false;
        out->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// A quote only switches the mode and is not copied, so --tag "a b" becomes two words, the second
// with a space in it. There is no escape character, and an unclosed quote runs to the end of the
// line.
std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string cur;
    bool inQuote = false;
    bool have = false;
    for (char c : line) {
        if (c == '"') {
            inQuote = !inQuote;
            // Marks a word as begun even with nothing in it, so "" yields an empty word instead of
            // vanishing.
            have = true;
        } else if (!inQuote && isspace(static_cast<unsigned char>(c))) {
            if (have)
                words.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have)
        words.push_back(cur);
    return words;
}

}  // namespace

namespace {

// The table lives inside the function so that it is built on first use. TestCommand objects in
// other source files may be constructed before this file's own globals, and they need it by then.
std::vector<const TestCommand*>& testCommands()
{
    static std::vector<const TestCommand*> table;
    return table;
}

const TestCommand* findTestCommand(const std::string& name)
{
    for (const TestCommand* c : testCommands())
        if (name == c->name)
            return c;
    return nullptr;
}

}  // namespace

// Stores the address of the object, so a TestCommand must live as long as the program looks
// commands up; namespace scope gives it that.
TestCommand::TestCommand(const char* n, const char* u, Fn f) : name(n), usage(u), fn(f)
{
    testCommands().push_back(this);
}

// Gives the command files the same message form and exit status as the file-local usage().
int usageError(const std::string& why)
{
    return usage(why);
}

std::string usageText()
{
    std::string text =
        "usage: iptools-cli [--agent A:P] [--bind A:P] [--cookie C] [--all] [--json] [--timeout S] COMMAND ...\n"
        "commands:\n"
        "  probe --port N\n"
        "  open --port N --dev IF [--alias A] [--eswitch]\n"
        "  close --port N\n"
        "  close-all --ports 3,7\n"
        "  ethport --port N [--setup-type T] [--neg auto|manual] [--speed 10|100] [--duplex half|full]\n"
        "       [--flow off|tx|rx|both] [--mac default|manual] [--mac-default M] [--mac-manual M]\n"
        "  raw --type T [--port N] [--hex HEX|--file F] [--size S] [--tag TEXT] [--len L]\n"
        "  listen --duration S\n"
        "  ping --port N [--host H] [--inet6] [--fixlen B] [--continuous] [--number N] [--speed R]\n"
        "       [--length B] [--ping-timeout MS] [--stop]\n"
        "  trace --port N [--host H] [--inet6] [--time-out S] [--hop-max N] [--stop]\n";
    // Commands appear in the order they registered, which the language does not fix between source
    // files.
    for (const TestCommand* c : testCommands())
        text += std::string("  ") + c->usage + "\n";
    text += "  script FILE|-   (the commands above, plus: wait TYPE [S], expect-none TYPE S, sleep S)\n"
            "exit status: 0 answered (a test: passed), 1 a report said fail, 2 no answer in time, 3 usage\n";
    return text;
}

Runner::Runner(Session& session, bool json, int timeoutMs) : session_(session), json_(json), timeoutMs_(timeoutMs)
{
    registerTestDecoders();
}

void Runner::print(const Report& r)
{
    // std::endl flushes after every report, so a reader on a pipe sees each one as it comes.
    std::cout << (json_ ? formatJson(r) : formatLine(r)) << std::endl;
}

// Takes in reports for ms milliseconds, printing each and queuing it for a later waitFor. Once the
// time is up, receive is still called with 0 until it has nothing more, so pump(0) drains what has
// already arrived.
void Runner::pump(int ms)
{
    const int64_t end = session_.elapsedMs() + ms;
    for (;;) {
        int64_t left = end - session_.elapsedMs();
        auto r = session_.receive(static_cast<int>(left > 0 ? left : 0));
        if (!r)
            return;
        print(*r);
        queue_.push_back(*r);
    }
}

// Searches the queue before the socket, so a report that came in during an earlier step still
// counts. The match is taken out and returned; the others stay queued for later calls.
std::optional<Report> Runner::waitFor(const Match& match, int ms)
{
    const int64_t end = session_.elapsedMs() + ms;
    for (;;) {
        // The scan starts from the front after every arrival, so match is called again for reports
        // it has already turned down and must cope with that.
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (match(*it)) {
                Report r = *it;
                queue_.erase(it);
                return r;
            }
        }
        int64_t left = end - session_.elapsedMs();
        // Zero still allows one receive, so a wait of 0 ms can pick up a report that is already
        // there.
        if (left < 0)
            return std::nullopt;
        auto r = session_.receive(static_cast<int>(left));
        // An empty receive ends the wait only when the deadline has passed; before that the loop
        // goes on with the time left.
        if (!r) {
            if (session_.elapsedMs() >= end)
                return std::nullopt;
            continue;
        }
        print(*r);
        queue_.push_back(*r);
    }
}

// An answer must have one of the listed types and also this port and the session's cookie, so
// reports for other ports or sessions do not end the wait. They stay in the queue, where later
// script steps can find them.
int Runner::command(int32_t type, int32_t port, const void* payload, size_t size, std::set<int32_t> answers)
{
    // Draining first prints late reports of earlier commands before they are dropped. Clearing
    // without it would leave them in the socket, to be mistaken for the answer.
    pump(0);
    queue_.clear();  // answers count only after the command went out
    std::string why;
    if (!session_.send(type, port, payload, size, &why)) {
        std::cerr << "iptools-cli: " << why << "\n";
        // A failed send shares the exit status of a missing answer.
        return kExitTimeout;
    }
    const uint32_t cookie = session_.cookie();
    auto got = waitFor(
        [&](const Report& r) { return answers.count(r.type) && r.port == port && r.cookie == cookie; }, timeoutMs_);
    if (!got)
        return kExitTimeout;
    // Only a Fail verdict gives status 1; any other decoded answer counts as answered. runJob is
    // stricter and asks for Pass.
    return decode(*got).verdict == Verdict::Fail ? kExitFail : kExitOk;
}

namespace {

bool portOption(const Options& o, long long* port)
{
    return toInt(o.get("port"), INT32_MIN, INT32_MAX, port);
}

}  // namespace

int Runner::probe(const std::vector<std::string>& args)
{
    Options o(args, {"port"}, {});
    long long port;
    if (!o.error().empty())
        return usage(o.error());
    if (!portOption(o, &port))
        return usage("probe needs --port N");
    // Both states are valid answers to a probe; the exit status follows from the verdict decode
    // gives the report.
    return command(eIPC_cmd_NETPORT_probe, static_cast<int32_t>(port), nullptr, 0,
                   {eIPC_rpt_NETPORT_opened, eIPC_rpt_NETPORT_closed});
}

int Runner::openPort(const std::vector<std::string>& args)
{
    Options o(args, {"port", "dev", "alias"}, {"eswitch"});
    long long port, alias = 0;
    if (!o.error().empty())
        return usage(o.error());
    if (!portOption(o, &port) || !o.has("dev"))
        return usage("open needs --port N --dev IF");
    // Without --alias the value stays 0.
    if (o.has("alias") && !toInt(o.get("alias"), INT32_MIN, INT32_MAX, &alias))
        return usage("--alias needs a number");
    stIPC_NETPORT_setting s;
    std::string why;
    if (!netportSetting(o.get("dev"), static_cast<int32_t>(alias), o.has("eswitch"), &s, &why))
        return usage("--dev: " + why);
    return command(eIPC_cmd_NETPORT_open, static_cast<int32_t>(port), &s, sizeof s,
                   {eIPC_rpt_NETPORT_opened, eIPC_rpt_NETPORT_closed});
}

int Runner::closePort(const std::vector<std::string>& args)
{
    Options o(args, {"port"}, {});
    long long port;
    if (!o.error().empty())
        return usage(o.error());
    if (!portOption(o, &port))
        return usage("close needs --port N");
    return command(eIPC_cmd_NETPORT_close, static_cast<int32_t>(port), nullptr, 0, {eIPC_rpt_NETPORT_closed});
}

int Runner::closeAll(const std::vector<std::string>& args)
{
    Options o(args, {"ports"}, {});
    if (!o.error().empty())
        return usage(o.error());
    if (!o.has("ports"))
        return usage("close-all needs --ports N,N,...");
    // Zeroing sets the count to 0 and leaves the unused id slots at 0. With "3,7" the loop ends
    // with close_portnum 2 and the ids 3 and 7.
    stIPC_CLOSEALLNET_setting s = {};
    std::stringstream list(o.get("ports"));
    for (std::string item; std::getline(list, item, ',');) {
        long long id;
        if (!toInt(item, INT32_MIN, INT32_MAX, &id))
            return usage("--ports takes numbers separated by commas");
        // Tested before the store, so the index never goes beyond 15.
        if (s.close_portnum >= 16)
            return usage("--ports takes at most 16 ports");
        s.close_portids[s.close_portnum++] = static_cast<int32_t>(id);
    }
    // The command goes out for port 0, so the report must carry port 0 to match.
    return command(eIPC_cmd_CLOSEALLNET, 0, &s, sizeof s, {eIPC_rpt_CLOSEALLNET});
}

namespace {

// A word of a table of names (index = value), or -1.
int named(const std::string& word, std::initializer_list<const char*> names)
{
    int i = 0;
    for (const char* n : names) {
        if (word == n)
            return i;
        ++i;
    }
    return -1;
}

// The trailing %c catches extra text: exactly six conversions means six pairs and nothing after
// them, while a seventh byte or a stray letter makes the count 7. out is untouched on failure.
bool macText(const std::string& text, uint8_t* out)
{
    unsigned b[6];
    char tail;
    if (sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        out[i] = static_cast<uint8_t>(b[i]);
    return true;
}

}  // namespace

int Runner::ethPort(const std::vector<std::string>& args)
{
    Options o(args, {"port", "setup-type", "neg", "speed", "duplex", "flow", "mac", "mac-default", "mac-manual"}, {});
    // Setup type 1 applies when a setting is given without --setup-type.
    long long port, setupType = 1;
    if (!o.error().empty())
        return usage(o.error());
    if (!portOption(o, &port))
        return usage("ethport needs --port N");
    std::vector<uint8_t> setup;
    const bool settings = o.has("neg") || o.has("speed") || o.has("duplex") || o.has("flow") || o.has("mac");
    // With neither a setup type nor one of these settings, setup stays empty and the command goes
    // out without a payload.
    if (o.has("setup-type") || settings) {
        if (o.has("setup-type") && !toInt(o.get("setup-type"), INT32_MIN, INT32_MAX, &setupType))
            return usage("--setup-type needs a number");
        // The buffer takes its length from the record table and starts zeroed. The copies below
        // reach up to byte 54, so the record must be at least that long.
        setup.assign(static_cast<size_t>(b500IpcRecordSize(eIPC_cmd_ETHPORT_setup)), 0);
        int32_t f[10] = {};  // the record's ten 32-bit fields before the addresses
        f[1] = static_cast<int32_t>(setupType);
        // Speed, duplex and negotiation travel as one group that f[2] marks as present. Giving one
        // fills in the others: "--speed 100" alone sets f[2] to f[5] to 1, 2, 2, 0, that is
        // manual, 100 and duplex unknown.
        if (o.has("neg") || o.has("speed") || o.has("duplex")) {
            f[2] = 1;
            f[3] = o.has("neg") ? named(o.get("neg"), {"unknown", "auto", "manual"}) : 2;
            f[4] = o.has("speed") ? named(o.get("speed"), {"unknown", "10", "100", "1000"}) : 0;
            f[5] = o.has("duplex") ? named(o.get("duplex"), {"unknown", "half", "full"}) : 0;
            // named() returns -1 for a word outside its table, and this stops it from being sent
            // as a field value.
            if (f[3] < 0 || f[4] < 0 || f[5] < 0)
                return usage("--neg auto|manual, --speed 10|100|1000, --duplex half|full");
        }
        if (o.has("flow")) {
            f[6] = 1;
            // The position in the list is the value sent, so "off" is 1 and "both" is 4;
            // reordering the names would change the record.
            f[7] = named(o.get("flow"), {"unknown", "off", "tx", "rx", "both"});
            if (f[7] < 0)
                return usage("--flow off|tx|rx|both");
        }
        if (o.has("mac")) {
            f[8] = 1;
            f[9] = named(o.get("mac"), {"unknown", "default", "manual"});
            if (f[9] < 0)
                return usage("--mac default|manual");
        }
        // The ten fields fill bytes 0 to 39, and the two addresses follow at 40 and 48.
        memcpy(setup.data(), f, sizeof f);
        for (const char* which : {"mac-default", "mac-manual"}) {
            if (!o.has(which))
                continue;
            uint8_t mac[6];
            if (!macText(o.get(which), mac))
                return usage(std::string("--") + which + " takes six hexadecimal pairs joined by ':'");
            // which[4] is the first letter after "mac-", so 'd' selects the default address at 40
            // and 'm' the manual one at 48.
            memcpy(setup.data() + (which[4] == 'd' ? 40 : 48), mac, 6);
        }
    }
    return command(eIPC_cmd_ETHPORT_setup, static_cast<int32_t>(port), setup.data(), setup.size(),
                   {eIPC_rpt_ETHPORT_result});
}

// Builds the datagram by hand so that header fields can differ from what the payload calls for. In
// a script it only sends, and the following wait or expect-none lines check the outcome.
int Runner::raw(const std::vector<std::string>& args, bool inScript)
{
    Options o(args, {"type", "port", "hex", "file", "size", "tag", "len"}, {});
    if (!o.error().empty())
        return usage(o.error());
    long long type, port = 0, size = -1, len = -1;
    if (!toInt(o.get("type"), INT32_MIN, INT32_MAX, &type))
        return usage("raw needs --type T");
    if (o.has("port") && !portOption(o, &port))
        return usage("--port needs a number");
    if (o.has("size") && !toInt(o.get("size"), INT32_MIN, INT32_MAX, &size))
        return usage("--size needs a number");
    // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP
    // header.
    if (o.has("len") && !toInt(o.get("len"), 0, 65507, &len))
        return usage("--len takes 0 to 65507");
    if (o.has("hex") && o.has("file"))
        return usage("--hex and --file exclude each other");
    std::vector<uint8_t> payload;
    if (o.has("hex") && !fromHex(o.get("hex"), &payload))
        return usage("--hex needs pairs of hexadecimal digits");
    if (o.has("file")) {
        std::ifstream in(o.get("file"), std::ios::binary);
        if (!in)
            return usage("cannot read " + o.get("file"));
        payload.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string tag = o.has("tag") ? o.get("tag") : std::string(B500_IPC_TAG);
    if (tag.size() > sizeof B500_IPC_TAG)
        return usage("--tag takes at most 8 characters");

    std::vector<uint8_t> dgram(B500_IPC_HEADER_SIZE + payload.size(), 0);
    memcpy(dgram.data(), tag.data(), tag.size());
    // Without --size the size field holds header plus payload. --size changes only this field, not
    // the number of bytes sent. The four values are copied as one block, so they must stand in the
    // order of the header: size, type, cookie, port.
    int32_t fields[4] = {static_cast<int32_t>(o.has("size") ? size : static_cast<long long>(dgram.size())),
                         static_cast<int32_t>(type), static_cast<int32_t>(session_.cookie()),
                         static_cast<int32_t>(port)};
    memcpy(dgram.data() + offsetof(b500_ipc_unit, size), fields, sizeof fields);
    if (!payload.empty())
        memcpy(dgram.data() + B500_IPC_HEADER_SIZE, payload.data(), payload.size());
    // Cuts or zero-pads the finished datagram. This comes after the header is filled, so the size
    // field does not follow --len.
    if (len >= 0)
        dgram.resize(static_cast<size_t>(len), 0);

    // In a script the queue is left alone, so reports to earlier lines can still be waited for
    // after a raw line.
    if (!inScript) {
        pump(0);
        queue_.clear();
    }
    std::string why;
    if (!session_.sendRaw(dgram.data(), dgram.size(), &why)) {
        std::cerr << "iptools-cli: " << why << "\n";
        return kExitTimeout;
    }
    if (inScript)
        return kExitOk;
    const uint32_t cookie = session_.cookie();
    // Any report with the session's cookie is taken as the answer, whatever its type or port,
    // since the type sent can be any number.
    auto got = waitFor([&](const Report& r) { return r.cookie == cookie; }, timeoutMs_);
    if (!got)
        return kExitTimeout;
    return decode(*got).verdict == Verdict::Fail ? kExitFail : kExitOk;
}

int Runner::listen(const std::vector<std::string>& args)
{
    Options o(args, {"duration"}, {});
    int ms;
    if (!o.error().empty())
        return usage(o.error());
    if (!toSeconds(o.get("duration"), &ms))
        return usage("listen needs --duration S");
    pump(ms);
    // The reports have been printed and are dropped here, so a later wait cannot match them. sleep
    // keeps them.
    queue_.clear();
    return kExitOk;
}

// Matches by type alone, on any port and with any cookie, and may be satisfied at once by a report
// already in the queue. Without SECONDS the global --timeout applies.
int Runner::wait(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2)
        return usage("wait TYPE [SECONDS]");
    int32_t type = parseType(args[0]);
    int ms = timeoutMs_;
    if (type < 0)
        return usage("unknown report type " + args[0]);
    if (args.size() == 2 && !toSeconds(args[1], &ms))
        return usage("wait: bad seconds " + args[1]);
    auto got = waitFor([&](const Report& r) { return r.type == type; }, ms);
    if (!got) {
        std::cerr << "iptools-cli: no " << typeName(type) << "(" << type << ") within " << ms << " ms\n";
        return kExitTimeout;
    }
    return decode(*got).verdict == Verdict::Fail ? kExitFail : kExitOk;
}

// Succeeds only after the full time has passed without the report. The queue is searched too, so
// one that arrived during an earlier step and was not consumed fails the line immediately.
int Runner::expectNone(const std::vector<std::string>& args)
{
    int ms;
    if (args.size() != 2 || !toSeconds(args[1], &ms))
        return usage("expect-none TYPE SECONDS");
    int32_t type = parseType(args[0]);
    if (type < 0)
        return usage("unknown report type " + args[0]);
    auto got = waitFor([&](const Report& r) { return r.type == type; }, ms);
    if (got) {
        std::cerr << "iptools-cli: unexpected " << typeName(type) << "(" << type << ")\n";
        return kExitFail;
    }
    return kExitOk;
}

int Runner::sleep(const std::vector<std::string>& args)
{
    int ms;
    if (args.size() != 1 || !toSeconds(args[0], &ms))
        return usage("sleep SECONDS");
    // Reports arriving during the pause are printed and stay queued for the wait and expect-none
    // lines that follow.
    pump(ms);
    return kExitOk;
}

// Built-in names are compared before the registered table, so a TestCommand with the name of a
// built-in would never be reached.
int Runner::run(const std::vector<std::string>& words, bool inScript)
{
    if (words.empty())
        return usage("no command");
    const std::string& cmd = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());
    if (cmd == "probe")
        return probe(args);
    if (cmd == "open")
        return openPort(args);
    if (cmd == "close")
        return closePort(args);
    if (cmd == "close-all")
        return closeAll(args);
    if (cmd == "ethport")
        return ethPort(args);
    if (cmd == "raw")
        return raw(args, inScript);
    if (cmd == "listen")
        return listen(args);
    if (cmd == "ping")
        return ping(args);
    if (cmd == "trace")
        return trace(args);
    if (const TestCommand* c = findTestCommand(cmd))
        return c->fn(*this, args);
    // These three work on the queue left by earlier steps, which a single command line does not
    // have, so outside a script they count as unknown commands.
    if (inScript && cmd == "wait")
        return wait(args);
    if (inScript && cmd == "expect-none")
        return expectNone(args);
    if (inScript && cmd == "sleep")
        return sleep(args);
    return usage("unknown command '" + cmd + "'");
}

// Sends the start, waits for the final report, stops the job first if a run time was given, and
// judges the collected reports. The final report is looked for by type, port and cookie together.
int Runner::runJob(const JobRun& job)
{
    std::string why;
    const std::vector<uint8_t>& first = job.stopOnly ? job.stop : job.start;
    // A stopCommand of 0 means that the stop goes out under the same type as the start and differs
    // only in its record.
    const int32_t stopType = job.stopCommand ? job.stopCommand : job.command;
    // Reports count only after the command went out.
    int sent = sendOnly(job.stopOnly ? stopType : job.command, job.port, first.data(), first.size());
    if (sent != kExitOk)
        return sent;
    // A stop ends the job; its reports, the final ones too, go to whoever
    // started it (the job keeps the address of the start command).
    if (job.stopOnly)
        return kExitOk;
    const uint32_t cookie = session_.cookie();
    auto isFinal = [&](const Report& r) {
        if (r.type != job.finalType || r.port != job.port || r.cookie != cookie)
            return false;
        // The caller's own test comes first, then the running field in the payload. With neither,
        // the first report of the final type ends the job.
        if (job.isFinal)
            return job.isFinal(r);
        if (job.runningOffset < 0)
            return true;
        int32_t running;
        // A payload too short to hold the running field is not final, which also keeps the copy
        // below inside the buffer.
        if (r.payload.size() < static_cast<size_t>(job.runningOffset) + sizeof running)
            return false;
        memcpy(&running, r.payload.data() + job.runningOffset, sizeof running);
        return running == 0;
    };
    // The cookie is left out here on purpose of the erase below: reports of this job's kinds on
    // this port leave the queue even under another cookie, while seen takes only our own.
    auto ours = [&](const Report& r) { return job.reports.count(r.type) && r.port == job.port; };
    std::optional<Report> got;
    // A negative forMs means that no run time was given. Otherwise a final report within that time
    // ends the job and no stop is sent.
    if (job.forMs >= 0) {
        got = waitFor(isFinal, job.forMs);
        if (!got) {
            // Uses session_.send directly because sendOnly would clear the queue and lose the
            // reports gathered so far, which the verdict needs.
            if (!session_.send(stopType, job.port, job.stop.data(), job.stop.size(), &why)) {
                std::cerr << "iptools-cli: " << why << "\n";
                return kExitTimeout;
            }
            // On the report lines' time scale, so the stop's effect can be timed.
            std::cerr << "iptools-cli: stop sent at " << session_.elapsedMs() << " ms\n";
        }
    }
    // waitMs starts afresh after the stop, so "--for 10 --wait 5" can take up to 15 seconds.
    if (!got)
        got = waitFor(isFinal, job.waitMs);
    if (got && job.trailMs > 0)
        pump(job.trailMs);
    // Reports of the kind that came with the final one are shown, then dropped.
    std::vector<Report> seen;
    for (const Report& r : queue_)
        if (ours(r) && r.cookie == cookie)
            seen.push_back(r);
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), ours), queue_.end());
    if (!got) {
        std::cerr << "iptools-cli: no final " << typeName(job.finalType) << " within " << job.waitMs << " ms\n";
        return kExitTimeout;
    }
    // waitFor has already taken the final report out of the queue, so it is added here. It is
    // therefore last in seen, even when trailing reports arrived after it.
    seen.push_back(*got);
    const Verdict v = job.verdict ? job.verdict(seen) : decode(*got).verdict;
    // Only Pass gives 0; a verdict that is neither Pass nor Fail ends with the failure status.
    return v == Verdict::Pass ? kExitOk : kExitFail;
}

// Does the first half of command(): drain, clear, send. The caller then decides what to wait for.
int Runner::sendOnly(int32_t type, int32_t port, const void* payload, size_t size)
{
    pump(0);
    queue_.clear();
    std::string why;
    if (!session_.send(type, port, payload, size, &why)) {
        std::cerr << "iptools-cli: " << why << "\n";
        return kExitTimeout;
    }
    return kExitOk;
}

// done sees each report for this port and cookie and returns a negative number to go on or the
// exit status to stop. It may be called more than once for the same report, as waitFor rescans the
// queue.
int Runner::runUntil(int32_t type, int32_t port, const void* payload, size_t size,
                     const std::function<int(const Report&)>& done, int waitMs)
{
    int sent = sendOnly(type, port, payload, size);
    if (sent != kExitOk)
        return sent;
    const uint32_t cookie = session_.cookie();
    int status = -1;
    auto got = waitFor(
        [&](const Report& r) {
            if (r.port != port || r.cookie != cookie)
                return false;
            status = done(r);
            return status >= 0;
        },
        waitMs);
    // Everything left over is dropped on success and timeout alike, so later script steps do not
    // see reports of this run.
    queue_.clear();
    if (!got) {
        std::cerr << "iptools-cli: no final report within " << waitMs << " ms\n";
        return kExitTimeout;
    }
    return status;
}

// Runs the lines in order and ends at the first one whose status is not 0, returning that status.
// Blank and comment-only lines are skipped but still counted, so the number in a message is the
// line of the file.
int Runner::runScript(std::istream& in)
{
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        // The cut comes before the words are split, so a '#' starts a comment even between quotes.
        auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        auto words = splitWords(line);
        if (words.empty())
            continue;
        if (words[0] == "script")
            return usage("script line " + std::to_string(lineNo) + ": scripts do not nest");
        // The true marks script mode, which opens wait, expect-none and sleep and makes raw return
        // without waiting.
        int rc = run(words, true);
        if (rc != kExitOk) {
            std::cerr << "iptools-cli: script line " << lineNo << " (" << line << ") ended with " << rc << "\n";
            return rc;
        }
    }
    return kExitOk;
}

}  // namespace iptools
