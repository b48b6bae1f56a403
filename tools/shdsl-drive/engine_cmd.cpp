// shdsl-drive engine: posts commands on the engine's queue, prints every
// callback, and runs for a while or until a given callback arrives.
#include "callback_print.h"
#include "sim_extras.h"
#include "status_print.h"
#include "clock.h"
#include "drive.h"
#include "shdsl_ui_interface.h"

#include <atomic>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace {

// Keeps the lines of one callback together on stdout and guards g_seenValue, which printCallback
// updates and runEngine reads.
std::mutex g_printLock;
std::atomic<bool> g_untilHit{false};
// Calls seen per callback id. The counts only grow, so a wait compares them with a snapshot
// instead of resetting them.
std::atomic<int> g_seen[CALLBACK_MAX];
long long g_startNs = 0;
// Stays -1 without --until; runEngine tests that when it picks the default run time and the exit
// code.
int g_untilId = -1;
long long g_untilValue = -1;
bool g_untilHasValue = false;
bool g_simTruth = false;
bool g_ccmMac = false;
bool g_efmCounters = false;
// A wait for a callback lasts at most this long, or --run when that is longer.
constexpr long long kCallbackWaitNs = 600 * 1000000000LL;
// Calls seen per (callback, value), for waits on a value.
std::map<std::pair<int, long long>, int> g_seenValue;

// Looks the pair up with find so that asking does not add an entry; a pair not seen yet counts as
// 0. It takes g_printLock itself, so it must not be called with that lock held.
int seenValue(int id, long long value)
{
    std::lock_guard<std::mutex> g(g_printLock);
    auto it = g_seenValue.find({id, value});
    return it == g_seenValue.end() ? 0 : it->second;
}

// The handler given to shdsl_queue_init. It prints first and counts afterwards, so when a wait or
// --until sees the call, its line is already written and flushed.
int printCallback(SHDSL_CALLBACK_ID id, void* data, int len)
{
    std::string line = drive::describeCallback(id, data, len);
    const double at = static_cast<double>(b500::clock().monotonicNs() - g_startNs) / 1e9;
    {
        std::lock_guard<std::mutex> g(g_printLock);
        printf("callback: %s (at %.3f s)\n", line.c_str(), at);
        // The simulator's own figures of the same second, read as the
        // snapshot arrives.
        if (g_simTruth && id == CALLBACK_RESULT && data && len >= static_cast<int>(sizeof(stModemStatus)))
        {
            // The wire field holds the number of pairs minus one, so wire 1 asks for the figures
            // of 2 pairs. The length test above is what allows reading the record in place.
            const int pairs = static_cast<const stModemStatus*>(data)->summary.wire + 1;
            printf("%s%s\n", drive::simTruth(pairs).c_str(), drive::efmTruth(pairs).c_str());
        }
        if (g_simTruth && id == CALLBACK_ATM_OAM)
            printf("%s\n", drive::atmTruth().c_str());
        fflush(stdout);
        // Callbacks for which callbackValue has no value, such as INIT_DONE, are counted under -1.
        ++g_seenValue[{id, drive::callbackValue(id, data, len)}];
    }
    if (id >= 0 && id < CALLBACK_MAX)
        ++g_seen[id];
    // Without a value any call of the named callback is a hit; with --until SHOW_TIME=1 a call
    // carrying 0 is passed over. The flag is never cleared.
    if (id == g_untilId && (!g_untilHasValue || drive::callbackValue(id, data, len) == g_untilValue))
        g_untilHit = true;
    return 0;
}

// With --ccm-mac, once INIT_DONE came: the address the continuity checks go
// out from, as the CCM page reads it. The Ethernet OAM start follows INIT_DONE,
// so the address is looked for until the run ends; last says it has ended.
bool printCcmMac(bool last)
{
    // False means "ask again later". If INIT_DONE never came, nothing is printed even with last
    // set.
    if (!g_ccmMac || g_seen[CALLBACK_INIT_DONE].load() == 0)
        return false;
    unsigned char m[6];
    std::lock_guard<std::mutex> g(g_printLock);
    if (shdsl_get_ccm_mac(m) == 1) {
        printf("ccm mac: %02x:%02x:%02x:%02x:%02x:%02x\n", m[0], m[1], m[2], m[3], m[4], m[5]);
        return true;
    }
    if (last)
        printf("ccm mac: none (shdsl_get_ccm_mac returned 0)\n");
    return last;
}

// One entry of the list runEngine works through. The step loop tests waitNs first, then waitFor,
// and posts id with payload only when both are still -1. A wait of 0 is therefore still a pause
// and not a command.
struct Step {
    SHDSL_COMMAND_ID id;
    std::vector<char> payload;
    long long waitNs = -1;  // a pause instead of a command
    int waitFor = -1;       // or a wait for this callback
    bool waitHasValue = false;
    long long waitValue = 0; // carrying this value
};

// NAME or NAME=VALUE of a callback: false when NAME is no callback.
bool parseCallback(const std::string& spec, int* id, bool* hasValue, long long* value)
{
    // With no '=' find gives npos and substr keeps the whole text. "SHOW_TIME=1" is split into the
    // name SHOW_TIME and the value 1.
    const std::string name = spec.substr(0, spec.find('='));
    *id = drive::callbackIdByName(name);
    if (*id < 0)
        return false;
    *hasValue = spec.find('=') != std::string::npos;
    // A bad value ends the program here through usageError; only an unknown name is handed back to
    // the caller as false.
    if (*hasValue && !drive::parseInt(spec.substr(spec.find('=') + 1), value))
        drive::usageError("bad value in " + spec);
    return true;
}

// Splits at commas and drops empty items: "eoc,,cell," gives eoc and cell, while "" or "," gives
// an empty set, which --trace-kinds refuses. After a trailing comma from equals the size, which
// find and substr both accept.
std::set<std::string> listOf(const std::string& text)
{
    std::set<std::string> out;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = text.find(',', from);
        const std::string k = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!k.empty())
            out.insert(k);
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return out;
}

// Reads the n arguments after a[i] and leaves i on the last one used, because the caller's loop
// steps past it. For "init 0 0" with i at 4, i ends at 6 and the loop goes on at 7.
std::vector<long long> ints(const std::vector<std::string>& a, size_t& i, size_t n, const char* what)
{
    std::vector<long long> v;
    for (size_t k = 0; k < n; ++k) {
        long long x;
        if (i + 1 >= a.size() || !drive::parseInt(a[i + 1], &x))
            drive::usageError(std::string(what) + " needs " + std::to_string(n) + " integers");
        v.push_back(x);
        ++i;
    }
    return v;
}

// Copies the raw bytes of a record into storage the Step owns, so T must be trivially copyable.
template <typename T>
std::vector<char> bytes(const T& rec)
{
    std::vector<char> b(sizeof rec);
    memcpy(b.data(), &rec, sizeof rec);
    return b;
}

// Takes one of the four names or a plain integer. Text that is neither gives -1, and the caller
// refuses every negative result, a typed negative number included.
int atmType(const std::string& t)
{
    if (t == "f4ee") return ATMCELL_F4EE;
    if (t == "f4sg") return ATMCELL_F4SG;
    if (t == "f5ee") return ATMCELL_F5EE;
    if (t == "f5sg") return ATMCELL_F5SG;
    long long v;
    return drive::parseInt(t, &v) ? static_cast<int>(v) : -1;
}

// Parses all arguments into steps before it touches the engine, so a usage error exits with
// nothing started. Then it starts the queue, posts or waits step by step, runs until the time is
// up or the --until callback came, closes the queue and writes the files. The result is 1 when the
// queue did not start, a command was not accepted, a file was not written or the --until callback
// did not come in time.
int runEngine(const std::vector<std::string>& a)
{
    // Without --until: long enough for a whole start-up (some 8 s) on the
    // system clock of an idle machine.
    long long runNs = 30 * 1000000000LL;
    bool runGiven = false;
    std::vector<Step> steps;
    std::string traceFile, captureFile;
    std::set<std::string> traceKinds;
    for (size_t i = 0; i < a.size(); ++i) {
        // This refers to the option word itself and not to whatever i points at, so w still names
        // the option after a[++i] has taken its argument.
        const std::string& w = a[i];
        if (w == "--run") {
            if (i + 1 >= a.size() || (runNs = drive::parseDurationNs(a[++i])) < 0)
                drive::usageError("--run needs a duration");
            runGiven = true;
        } else if (w == "--until") {
            if (i + 1 >= a.size())
                drive::usageError("--until needs a callback name");
            std::string spec = a[++i];
            std::string name = spec.substr(0, spec.find('='));
            g_untilId = drive::callbackIdByName(name);
            if (g_untilId < 0)
                drive::usageError("unknown callback '" + name + "'");
            if (spec.find('=') != std::string::npos) {
                g_untilHasValue = true;
                if (!drive::parseInt(spec.substr(spec.find('=') + 1), &g_untilValue))
                    drive::usageError("bad value in --until " + spec);
            }
        } else if (w == "--sim-truth") {
            g_simTruth = true;
        } else if (w == "--ccm-mac") {
            g_ccmMac = true;
        } else if (w == "--efm-counters") {
            g_efmCounters = true;
        } else if (w == "--trace" || w == "--cell-capture") {
            if (i + 1 >= a.size())
                drive::usageError(w + " needs a file name");
            (w == "--trace" ? traceFile : captureFile) = a[++i];
        } else if (w == "--trace-kinds") {
            if (i + 1 >= a.size() || (traceKinds = listOf(a[i + 1])).empty())
                drive::usageError("--trace-kinds needs a list of trace kinds (eoc,cell,...)");
            ++i;
        } else if (w == "init" || w == "--init") {
            std::vector<long long> v;
            long long efm, pt;
            // Empty when nothing follows; the search for a comma then fails and --init reports its
            // usage.
            const std::string pair = i + 1 < a.size() ? a[i + 1] : "";
            // The option form has both numbers in one argument and moves i by one, while the step
            // form takes two arguments and ints moves i by two.
            if (w == "--init") {
                size_t comma = pair.find(',');
                if (comma == std::string::npos || !drive::parseInt(pair.substr(0, comma), &efm) ||
                    !drive::parseInt(pair.substr(comma + 1), &pt))
                    drive::usageError("--init needs EFM,PT (for example 0,0)");
                v = {efm, pt};
                ++i;
            } else {
                v = ints(a, i, 2, "init");
            }
            SHDSL_INIT_PARAM p = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1])};
            steps.push_back({SHDSL_COMMAND_INIT, bytes(p)});
        } else if (w == "retrain" || w == "--retrain") {
            std::vector<long long> v;
            if (w == "--retrain") {
                // One argument: the nine fields separated by commas.
                if (i + 1 >= a.size() || !drive::parseIntList(a[++i], 9, &v))
                    drive::usageError("--retrain needs T,W,M,R,B,A,TM,L,S (nine integers)");
            } else {
                v = ints(a, i, 9, "retrain");
            }
            // The values keep the order of the help text. "retrain 2 0 1 1 2304000 1 0 0 0" asks
            // for STU-C, one pair (wire is pairs minus one), EFM, a fixed rate of 2304000 bit/s
            // and annex B/G, with the test mode and both switches at 0.
            stModemConfig c;
            c.type = static_cast<SHDSL_TYPE>(v[0]);
            c.wire = static_cast<SHDSL_WIRE_MODE>(v[1]);
            c.mode = static_cast<SHDSL_MODE>(v[2]);
            c.rateMode = static_cast<SHDSL_RATE_MODE>(v[3]);
            c.bitRate = static_cast<uint32_t>(v[4]);
            c.annex = static_cast<SHDSL_ANNEX>(v[5]);
            c.testMode = static_cast<SHDSL_TEST_MODE>(v[6]);
            c.loopEn = static_cast<uint32_t>(v[7]);
            c.ScramblingpEn = static_cast<uint32_t>(v[8]);
            steps.push_back({SHDSL_COMMAND_RETRAIN, bytes(c)});
        } else if (w == "atm-tx") {
            if (i + 1 >= a.size() || atmType(a[i + 1]) < 0)
                drive::usageError("atm-tx needs a cell type (f4ee, f4sg, f5ee, f5sg)");
            SHDSL_ATM_OAM_TX t;
            // Slots without a pair stay all zero, whereas each given pair is stored with 1 as its
            // third member.
            memset(&t, 0, sizeof t);
            t.type = static_cast<ATMCELL_TYPE>(atmType(a[++i]));
            int n = 0;
            // A slash marks an argument as a path, so the list ends at the first word without one.
            // "atm-tx f5ee 1/32 1/33 reset" fills two slots and leaves reset to be read as the
            // next step.
            while (i + 1 < a.size() && a[i + 1].find('/') != std::string::npos) {
                std::string vp = a[++i];
                long long vpi, vci;
                if (n >= SHDSL_MAX_VP || !drive::parseInt(vp.substr(0, vp.find('/')), &vpi) ||
                    !drive::parseInt(vp.substr(vp.find('/') + 1), &vci))
                    drive::usageError("atm-tx takes up to 5 VPI/VCI pairs, got " + vp);
                t.tx[n++] = {static_cast<int32_t>(vpi), static_cast<int32_t>(vci), 1};
            }
            steps.push_back({SHDSL_COMMAND_ATM_TX, bytes(t)});
        } else if (w == "reset" || w == "--reset") {
            steps.push_back({SHDSL_COMMAND_RESET, {}});
        } else if (w == "retry" || w == "--retry") {
            steps.push_back({SHDSL_COMMAND_RETRY, {}});
        } else if (w == "ccm") {
            auto v = ints(a, i, 5, "ccm");
            EFM_OAM_CCM c = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                             static_cast<int32_t>(v[3]), static_cast<int32_t>(v[4])};
            steps.push_back({SHDSL_COMMAND_CCM, bytes(c)});
        } else if (w == "raw") {
            auto v = ints(a, i, 2, "raw");
            // LEN 0 leaves the payload empty, and it is then posted as a null pointer with length
            // 0.
            steps.push_back({static_cast<SHDSL_COMMAND_ID>(v[0]), std::vector<char>(static_cast<size_t>(v[1]), 0)});
        } else if (w == "wait" || w == "--wait") {
            if (i + 1 >= a.size())
                drive::usageError("wait needs a duration or a callback name");
            const std::string what = a[++i];
            // SHDSL_COMMAND_MAX only fills the field: a wait step ends up with waitNs or waitFor
            // at 0 or above, so the step loop never posts it.
            Step s{SHDSL_COMMAND_MAX, {}};
            // A duration is tried first. "2s" gives 2000000000 and is a pause; "SHOW_TIME=1" gives
            // -1, which is also the mark for no pause, and parseCallback then fills the other
            // fields.
            if ((s.waitNs = drive::parseDurationNs(what)) < 0 && !parseCallback(what, &s.waitFor, &s.waitHasValue, &s.waitValue))
                drive::usageError("wait needs a duration or a callback name, got '" + what + "'");
            steps.push_back(s);
        } else {
            drive::usageError("unknown engine step '" + w + "'");
        }
    }

    // --until alone waits for its callback as long as a wait step does: the
    // start-up's clock time grows with the machine's load (and with a fast
    // clock, whose every real second of work counts K times).
    if (g_untilId >= 0 && !runGiven)
        runNs = kCallbackWaitNs;

    printf("shdsl-drive: clock %s\n", b500::clock().describe().c_str());
    if (shdsl_queue_init(printCallback) != 0) {
        fprintf(stderr, "shdsl-drive: the engine's command queue could not be started\n");
        return 1;
    }
    int rc = 0;
    b500::Clock& clk = b500::clock();
    g_startNs = clk.monotonicNs();
    // A wait for a callback counts only calls after the command posted before it.
    int seenAtPost[CALLBACK_MAX] = {};
    // Copy of g_seenValue from just before the last post. Reading a missing pair gives 0, the same
    // as seenValue does, so a value first seen after the post counts as new.
    std::map<std::pair<int, long long>, int> valueAtPost;
    // Sleeps in steps, reading the EFM counters meanwhile when asked to.
    auto pause = [&clk](long long ns) {
        // Sleeps at most 10 ms at a time, so a pause of 25 ms takes steps of about 10, 10 and 5
        // ms, and the EFM counters are polled before each of them.
        const long long until = clk.monotonicNs() + ns;
        while (clk.monotonicNs() < until) {
            if (g_efmCounters)
                drive::efmCountersPoll();
            clk.sleepNs(std::min<long long>(until - clk.monotonicNs(), 10 * 1000000LL));
        }
    };
    for (const Step& s : steps) {
        if (s.waitNs >= 0) {
            pause(s.waitNs);
            continue;
        }
        if (s.waitFor >= 0) {
            const long long from = clk.monotonicNs();
            // Compares counts because the callback may have come before: if SHOW_TIME=1 was seen
            // twice when the last command was posted, the wait ends at the third.
            auto arrived = [&]() {
                if (!s.waitHasValue)
                    return g_seen[s.waitFor].load() > seenAtPost[s.waitFor];
                return seenValue(s.waitFor, s.waitValue) > valueAtPost[{s.waitFor, s.waitValue}];
            };
            // Training and a mode switch take longer than a short --run.
            const long long bound = std::max(runNs, kCallbackWaitNs);
            // When the bound runs out the loop just goes on to the next step and rc keeps its
            // value; only --until turns a missing callback into a failure.
            while (!arrived() && clk.monotonicNs() - from < bound)
                pause(10 * 1000000LL);
            continue;
        }
        // Both snapshots must be taken before the post. Taken after it, they could already include
        // a quick answer, and the wait that follows would then look for one more.
        for (int k = 0; k < CALLBACK_MAX; ++k)
            seenAtPost[k] = g_seen[k].load();
        {
            std::lock_guard<std::mutex> g(g_printLock);
            valueAtPost = g_seenValue;
        }
        // A command that is not accepted sets rc, but the later steps are still carried out. The
        // payload belongs to steps, which lives until runEngine returns and so outlasts the queue.
        if (shdsl_queue_command(s.id, s.payload.empty() ? nullptr : const_cast<char*>(s.payload.data()),
                                static_cast<int>(s.payload.size())) != 0)
            rc = 1;
    }
    // The run time is counted from the end of the steps: "--run 2s wait 5s" takes about 7 seconds.
    // If the --until callback already came during the steps, the loop below does not run at all.
    const long long start = clk.monotonicNs();
    bool macPrinted = false;
    while (!g_untilHit && clk.monotonicNs() - start < runNs) {
        pause(10 * 1000000LL);
        // Once the address has been printed the left side is true and printCcmMac is not called
        // again.
        macPrinted = macPrinted || printCcmMac(false);
    }
    const bool hit = g_untilHit;
    // Closing waits for the command in progress; what it reports is still
    // printed, but counts as late.
    shdsl_queue_close();
    if (!macPrinted)
        printCcmMac(true);
    // A failure here sets rc without stopping the other file or the --until message.
    if (!traceFile.empty() && !drive::writeSimTrace(traceFile, traceKinds))
        rc = 1;
    if (!captureFile.empty() && !drive::writeCellCapture(captureFile))
        rc = 1;
    // With no payload describeCallback gives just the name and length, so the message begins
    // "shdsl-drive: CALLBACK_INIT_DONE len=0 did not arrive".
    if (g_untilId >= 0 && !hit) {
        printf("shdsl-drive: %s did not arrive within --run\n",
               drive::describeCallback(static_cast<SHDSL_CALLBACK_ID>(g_untilId), nullptr, 0).c_str());
        return 1;
    }
    return rc;
}

// The help repeats figures set in the code above: 30s is the start value of runNs, 10 minutes is
// kCallbackWaitNs and the 5 paths are SHDSL_MAX_VP. Change them together, and list a new step or
// option here as well as in the parser.
const drive::DriveCommand kEngine(
    "engine", "post commands on the engine's queue and print every callback",
    "engine [--run DUR] [--until NAME[=VALUE]] [--sim-truth] [--trace FILE [--trace-kinds K,...]]\n"
    "       [--cell-capture FILE] [--efm-counters] [--ccm-mac] STEP...\n"
    "  Starts the engine's command queue, posts the steps in order, then runs for\n"
    "  DUR of clock time (default 30s) or until the named callback arrives, and\n"
    "  closes the engine; --until without --run waits for the callback for at\n"
    "  most 10 minutes of clock time. Every callback is printed as one line.\n"
    "  Without a subcommand, options run this one:\n"
    "  shdsl-drive --init 0,0 --until INIT_DONE.\n"
    "  --sim-truth prints after each CALLBACK_RESULT the simulator's values and\n"
    "  totals of the same second for each configured pair, with the EFM counters, and\n"
    "  after each CALLBACK_ATM_OAM the far end's ATM cell totals.\n"
    "  --trace FILE writes the simulated module's trace at the end (only the kinds\n"
    "  --trace-kinds names, for example eoc,cell). --cell-capture FILE writes the\n"
    "  line's ATM cells both ways as ERF records (interface 0 outwards, 1 back) for\n"
    "  tshark. --efm-counters reads the EFM TC and MAC counters of link 0 once a\n"
    "  second at EFM show time and prints those that changed.\n"
    "  --ccm-mac prints \"ccm mac: M\" once INIT_DONE came and the engine knows the\n"
    "  address its continuity checks go out from (shdsl_get_ccm_mac).\n"
    "  steps (each also as an option: --init EFM,PT, --retrain T,W,M,R,B,A,TM,L,S,\n"
    "  --reset, --retry, --wait DUR):\n"
    "    init EFM PT               INIT with SHDSL_INIT_PARAM {bEFM, bPT}\n"
    "    retrain T W M R B A TM L S\n"
    "                              RETRAIN with stModemConfig: type (0 STU-R auto,\n"
    "                              1 STU-R, 2 STU-C), wire (pairs-1), mode (0 ATM,\n"
    "                              1 EFM, 2 IMA, 3 ATM non-std, 4 ATM ECI, 5 IMA ECI),\n"
    "                              rate mode (0 adaptive, 1 fixed), bit rate (bit/s),\n"
    "                              annex (0 A/F, 1 B/G), test mode (0 terminal,\n"
    "                              1 pass-through), loop switch, scrambling switch\n"
    "    atm-tx TYPE VPI/VCI...    ATM_TX: cell type f4ee|f4sg|f5ee|f5sg, up to 5 paths\n"
    "    reset                     RESET (no payload)\n"
    "    retry                     RETRY (no payload)\n"
    "    ccm TX INTERVAL LEVEL VLAN PRIO\n"
    "                              CCM with EFM_OAM_CCM (interval 10000, 1000 or 100 ms);\n"
    "                              the checks go out on usb0 while an EFM test is in\n"
    "                              show time\n"
    "    raw ID LEN                any command id with LEN zero bytes\n"
    "    wait DUR|NAME[=VALUE]     pause between posts (clock time), or wait until the\n"
    "                              named callback (carrying VALUE) follows the command\n"
    "                              posted before (at most 10 minutes of clock time, or\n"
    "                              --run when that is longer)\n"
    "  NAME is a callback name with or without CALLBACK_ (INIT_DONE, SYS_ERROR, ...);\n"
    "  VALUE is the code, the on/off value, the link state or the event id it carries.\n"
    "  Durations: 2, 2s, 250ms, 1m.",
    runEngine);

}  // namespace
