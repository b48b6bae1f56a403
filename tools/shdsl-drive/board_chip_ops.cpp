// shdsl-drive board operations on the chip: the whole chip start and one IDC
// command, with every message the chip sends back printed by name.
#include "board_module.h"
#include "board_ops.h"
#include "clock.h"
#include "drive.h"
#include "drv_trx4_interface.h"
#include "lib_dsl_chip_msg.h"
#include "module_sim.h"
#include "trx4_chip.h"
#include "trx4_wire.h"

#include <cstdio>
#include <map>
#include <string>
#include <time.h>

namespace drive {

// Keeps a registry of named operations and fills it with two chip operations that share one
// receive loop. BoardOp's constructor files each object here during static initialization, and
// findBoardOp looks it up later. An operation is a pair: take checks and consumes command words,
// then run gets those words back as args. Both run functions address the chip and then call
// pollUntil, which empties the receive ring through printMessage. The map is built on first use
// and never freed, so it is ready whichever static object registers first.
static std::map<std::string, const BoardOp*>& boardOps()
{
    static auto* r = new std::map<std::string, const BoardOp*>();
    return *r;
}

// Stores this object's own address, so a BoardOp must outlive every lookup. A second object with
// the same name replaces the first.
BoardOp::BoardOp(const char* n, std::vector<std::string> (*t)(const std::vector<std::string>&, size_t&),
                 int (*r)(const std::vector<std::string>&))
    : name(n), take(t), run(r)
{
    boardOps()[n] = this;
}

const BoardOp* findBoardOp(const std::string& name)
{
    auto it = boardOps().find(name);
    return it == boardOps().end() ? nullptr : it->second;
}

}  // namespace drive

namespace {

constexpr int64_t kWaitNs = 2 * b500::kNsPerSec;

std::string nameOf(unsigned id)
{
    char name[TRX4_MSG_NAME_SIZE];
    Trx4_TraceMessageNameGet(static_cast<uint16_t>(id), name);
    return name;
}

double realSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Prints one received message; returns its id.
unsigned printMessage(const unsigned char* m, int n)
{
    // A message too short for a header yields id 0. The lowest acknowledgement runIdcSend waits
    // for is 0x200, so such a message cannot pass for one.
    if (n < TRX4_MSG_HEADER_SIZE) {
        printf("board: chip message of %d bytes\n", n);
        return 0;
    }
    unsigned id = GET_IDC_HEADER_MSGID(m);
    printf("board: received %s (0x%03X) rc %u tcid %03X, %d payload bytes", nameOf(id).c_str(), id,
           GET_IDC_HEADER_RC(m), GET_IDC_HEADER_TCID(m), n - TRX4_MSG_HEADER_SIZE);
    for (int i = TRX4_MSG_HEADER_SIZE; i < n; ++i)
        printf("%s%02X", i == TRX4_MSG_HEADER_SIZE ? ": " : " ", m[i]);
    printf("\n");
    // The reason word fills bytes 4 to 7, hence the check for 8 bytes before reading it.
    if (id == EVT_INITIALIZATIONCOMPLETE_ID && n >= 8)
        printf("board: LastResetReason %u\n", trx4wire::getLe32(m + 4));
    return id;
}

// Polls the receive ring on the clock (1 ms steps) and prints every message
// until `until` arrives or the time is up; true when it arrived.
bool pollUntil(unsigned until)
{
    const int64_t end = b500::clock().monotonicNs() + kWaitNs;
    while (b500::clock().monotonicNs() < end) {
        if (Trx4_Poll_Check(&g_trxDev)) {
            unsigned char m[TRX4_MSG_SIZE];
            int n = Trx4_Get_IDC_Msg(&g_trxDev, m, sizeof m);
            if (n > 0 && printMessage(m, n) == until)
                return true;
            // Goes round again without sleeping, so a burst of messages is drained at once; the 1
            // ms sleep is for an empty ring.
            continue;
        }
        b500::clock().sleepMs(1);
    }
    return false;
}

// On return i rests on the word just used, and the caller's loop steps to the next operation.
std::vector<std::string> takeFirmware(const std::vector<std::string>& a, size_t& i)
{
    if (i + 1 >= a.size() || (a[i + 1] != "efm" && a[i + 1] != "atm"))
        drive::usageError("firmware takes efm or atm");
    return {a[++i]};
}

int runFirmware(const std::vector<std::string>& args)
{
    const int efm = args[0] == "efm";
    const int64_t v0 = b500::clock().monotonicNs();
    const double r0 = realSeconds();
    int rc = initFirmware(efm);
    printf("board: initFirmware(%d) returned %d\n", efm, rc);
    bool up = rc == 0 && pollUntil(EVT_INITIALIZATIONCOMPLETE_ID);
    if (rc == 0 && !up)
        printf("board: no EVT_INITIALIZATIONCOMPLETE within 2 s\n");
    if (auto module = board_simulator()) {
        std::lock_guard<std::recursive_mutex> g(module->mutex());
        printf("board: chip strap %u\n", module->chipStrap());
        if (sim::Trx4Chip* chip = sim::Trx4Chip::of(*module)) {
            printf("frames");
            for (auto s : {sim::FwSection::LdspCode, sim::FwSection::LdspData, sim::FwSection::IdcBoot,
                           sim::FwSection::IdcCode, sim::FwSection::IdcData})
                printf(" %s %u", sim::fwSectionName(s), chip->ramFrames(s));
            printf("\n");
        }
    }
    printf("board: chip start took %.3f s of clock time, %.3f s real\n",
           static_cast<double>(b500::clock().monotonicNs() - v0) / 1e9, realSeconds() - r0);
    return rc == 0 && up ? 0 : 1;
}

std::vector<std::string> takeIdcSend(const std::vector<std::string>& a, size_t& i)
{
    long long id;
    if (i + 1 >= a.size() || !drive::parseInt(a[i + 1], &id) || id < 0 || id > 0x7FF)
        drive::usageError("idc-send needs a message id 0..0x7FF");
    std::vector<std::string> out = {a[++i]};
    // An optional payload: hex digits, whole 32-bit words.
    if (i + 1 < a.size() && !a[i + 1].empty() &&
        a[i + 1].find_first_not_of("0123456789abcdefABCDEF") == std::string::npos && !drive::findBoardOp(a[i + 1])) {
        // Two digits make a byte and eight a word: 0A0B0C0D is 4 bytes, and the longest payload is
        // 240 digits. A word with a non-hex character, or one that names a registered operation,
        // is left for the caller.
        if (a[i + 1].size() % 8 != 0 || a[i + 1].size() / 2 > 120)
            drive::usageError("idc-send payload: hex digits of whole 32-bit words, at most 120 bytes");
        out.push_back(a[++i]);
    }
    return out;
}

int runIdcSend(const std::vector<std::string>& args)
{
    long long id = 0;
    drive::parseInt(args[0], &id);
    std::vector<unsigned char> payload;
    // Bytes keep the order typed: 0A0B0C0D becomes 0A, 0B, 0C, 0D. takeIdcSend has ensured an even
    // number of digits.
    if (args.size() > 1)
        for (size_t k = 0; k < args[1].size(); k += 2)
            payload.push_back(static_cast<unsigned char>(std::stoul(args[1].substr(k, 2), nullptr, 16)));
    const unsigned cmd = static_cast<unsigned>(id);
    int ok = chip_send_idc_msg(static_cast<uint16_t>(cmd), payload.empty() ? nullptr : payload.data(),
                               static_cast<uint16_t>(payload.size()));
    if (!ok) {
        printf("board: %s (0x%03X) could not be sent\n", nameOf(cmd).c_str(), cmd);
        return 1;
    }
    printf("board: %s (0x%03X) sent, %zu payload bytes\n", nameOf(cmd).c_str(), cmd, payload.size());
    // A command is answered by its id plus 0x200, so 0x101 waits for 0x301. For other ids the
    // target 0x800 lies just above the largest id takeIdcSend accepts, so the wait is expected to
    // last its full time.
    if (cmd >= 0x200) {
        // Not a command: no acknowledgement to wait for; show what comes.
        pollUntil(0x800);
        return 0;
    }
    if (!pollUntil(cmd + 0x200)) {
        printf("board: no %s within 2 s\n", nameOf(cmd + 0x200).c_str());
        return 1;
    }
    return 0;
}

const drive::BoardOp kFirmware("firmware", takeFirmware, runFirmware);
const drive::BoardOp kIdcSend("idc-send", takeIdcSend, runIdcSend);

}  // namespace
