// shdsl-drive board: runs board-access operations in order in one process and
// prints every line they print.
#include "board_module.h"
#include "board_ops.h"
#include "clock.h"
#include "drive.h"
#include "fpga.h"
#include "lib_dsl_chip_msg.h"
#include "module_sim.h"
#include "regbus.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Turns the command words into a list of operations, then runs the list in order. parse checks all
// words before anything runs, so a usage error in the last operation leaves the board untouched;
// this rests on usageError not returning. runBoard then walks the list, maps the register window
// when it is first needed, and hands names found in the BoardOp registry to their own run
// function. A failed operation sets a flag and the rest still run, but a failed mapping ends the
// run at once. The simulated module's trace and anomalies are looked at after the last operation.
struct Op {
    std::string name;
    std::string arg;
    std::vector<uint16_t> ids;  // msgname
    long long ns = 0;           // sleep
    // Words kept by the operation's take function, handed unchanged to its run function.
    std::vector<std::string> args;  // an operation from board_ops.h
};

// Takes the next word whatever it is, so "reset map" reads map as the operand and then fails the
// check for efm or atm. On return i rests on the word taken.
std::string need(const std::vector<std::string>& a, size_t& i, const char* op, const char* what)
{
    if (i + 1 >= a.size())
        drive::usageError(std::string(op) + " needs " + what);
    return a[++i];
}

std::vector<Op> parse(const std::vector<std::string>& a, std::string* traceFile)
{
    std::vector<Op> ops;
    // Each branch leaves i on the last word it used, and ++i moves on to the next operation. w
    // still refers to the operation's own word after i has moved.
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& w = a[i];
        Op op{w, "", {}, 0, {}};
        // May stand anywhere among the operations and adds none to the list; when repeated, the
        // last file name wins.
        if (w == "--trace") {
            *traceFile = need(a, i, "--trace", "a file name");
            continue;
        } else if (w == "map" || w == "version" || w == "selftest" || w == "ima-reset" || w == "ima-read" || w == "phy") {
        } else if (w == "fpga-load") {
            op.arg = need(a, i, "fpga-load", "top, pt, atm or a path");
        } else if (w == "reset") {
            op.arg = need(a, i, "reset", "efm or atm");
            if (op.arg != "efm" && op.arg != "atm")
                drive::usageError("reset takes efm or atm, not " + op.arg);
        } else if (w == "ima-type") {
            op.arg = need(a, i, "ima-type", "stuc or stur");
            if (op.arg != "stuc" && op.arg != "stur")
                drive::usageError("ima-type takes stuc or stur, not " + op.arg);
        } else if (w == "ima-force") {
            op.arg = need(a, i, "ima-force", "on or off");
            if (op.arg != "on" && op.arg != "off")
                drive::usageError("ima-force takes on or off, not " + op.arg);
        } else if (w == "mdio-read") {
            op.arg = need(a, i, "mdio-read", "a register number");
            long long reg;
            if (!drive::parseInt(op.arg, &reg) || reg < 0 || reg > 31)
                drive::usageError("mdio-read takes a PHY register 0..31, not " + op.arg);
        } else if (w == "sleep") {
            op.arg = need(a, i, "sleep", "a duration");
            // A negative result marks text that is not a duration; zero is accepted.
            if ((op.ns = drive::parseDurationNs(op.arg)) < 0)
                drive::usageError("sleep takes a duration (3s, 250ms), not " + op.arg);
        } else if (w == "msgname") {
            // Takes numbers until the first word that is not one: "msgname 0x101 0x301 map" stores
            // two ids and leaves map as the next operation. A number out of range is an error, not
            // the end of the list.
            while (i + 1 < a.size()) {
                long long id;
                if (!drive::parseInt(a[i + 1], &id))
                    break;
                if (id < 0 || id > 0xFFFF)
                    drive::usageError("message ids are 0..0xFFFF, not " + a[i + 1]);
                op.ids.push_back(static_cast<uint16_t>(id));
                ++i;
            }
            if (op.ids.empty())
                drive::usageError("msgname needs at least one message id");
        } else if (const drive::BoardOp* x = drive::findBoardOp(w)) {
            // Registered names must stay distinct from the built-in ones, since runBoard looks in
            // the registry first while this chain looks there last.
            op.args = x->take(a, i);
        } else {
            drive::usageError("unknown board operation '" + w + "'");
        }
        ops.push_back(op);
    }
    if (ops.empty())
        drive::usageError("board needs at least one operation");
    return ops;
}


void printLinks(const char* end, const IMA_LINK_STAT* links)
{
    for (int i = 0; i < 4; ++i)
        printf("IMA %s link %d: ts=%d rs=%d rdi=%d\n", end, i, links[i].ts, links[i].rs, links[i].rdi);
}

// Counts a link when both ts and rs are 7, each comparison adding 0 or 1: links with ts/rs of 7/7,
// 7/5, 7/7 and 0/0 give 2.
int activeLinks(const IMA_LINK_STAT* links)
{
    int n = 0;
    for (int i = 0; i < 4; ++i)
        n += links[i].ts == 7 && links[i].rs == 7;
    return n;
}

int runBoard(const std::vector<std::string>& args)
{
    std::string traceFile;
    std::vector<Op> ops = parse(args, &traceFile);
    bool failed = false;
    for (const Op& op : ops) {
        // msgname and sleep are handled before the mapping step, so they work with no register
        // window.
        if (op.name == "msgname") {
            for (uint16_t id : op.ids) {
                char name[TRX4_MSG_NAME_SIZE];
                Trx4_TraceMessageNameGet(id, name);
                printf("0x%04X %s\n", id, name);
            }
            continue;
        }
        if (op.name == "sleep") {
            b500::clock().sleepNs(op.ns);
            continue;
        }
        // map calls initShdslMem each time it appears; other operations call it only while nothing
        // is mapped. The early return skips the trace as well as the remaining operations.
        if (op.name == "map" || !regbus_mapped()) {
            int rc = initShdslMem();
            if (rc != 0) {
                printf("board: initShdslMem returned %d\n", rc);
                return 1;
            }
            if (op.name == "map") {
                printf("board: register window mapped (%s)\n", regbus().describe().c_str());
                continue;
            }
        }
        if (const drive::BoardOp* x = drive::findBoardOp(op.name)) {
            // run must stand left of ||: with failed first, short-circuit evaluation would skip
            // every registered operation after a failure.
            failed = x->run(op.args) != 0 || failed;
        } else if (op.name == "fpga-load") {
            // A file literally called top, pt or atm needs a path such as ./top, because the bare
            // word selects the fixed image.
            std::string path = op.arg == "top" ? SHDSL_FPGA_FILE_TOP : op.arg == "pt" ? SHDSL_FPGA_FILE_PT
                             : op.arg == "atm" ? SHDSL_FPGA_FILE_ATM : op.arg;
            int rc = fpga_dwn(1, path.c_str());
            printf("board: fpga_dwn(1, %s) returned %d\n", path.c_str(), rc);
            failed = failed || rc != 0;
        } else if (op.name == "version") {
            char buf[64];
            fpga_getVersion(buf, sizeof buf);
            printf("FPGA version: %s\n", buf);
        } else if (op.name == "selftest") {
            int rc = fpga_selftest();
            printf("board: fpga_selftest returned %d\n", rc);
            failed = failed || rc != 0;
        } else if (op.name == "reset") {
            chip_switchToEFM(op.arg == "efm");
        } else if (op.name == "ima-type") {
            fpga_ima_set_type(op.arg == "stuc");
        } else if (op.name == "ima-reset") {
            fpga_ima_reset_txrx();
            printf("board: IMA set-up written\n");
        } else if (op.name == "ima-force") {
            printf("board: fpga_ima_force_ok returned %04X\n", fpga_ima_force_ok(op.arg == "on"));
        } else if (op.name == "ima-read") {
            // All four reads finish before the first line is printed. The arrays hold 4 links
            // because printLinks and activeLinks read exactly 4.
            IMA_GRP_STAT ne, fe;
            IMA_LINK_STAT nel[4], fel[4];
            fpga_ima_read_grp_ne(&ne);
            fpga_ima_read_grp_fe(&fe);
            fpga_ima_read_link_ne(nel);
            fpga_ima_read_link_fe(fel);
            printf("IMA NE group %d (%s), FE group %d (%s)\n", ne, sim::imaGroupName(ne), fe, sim::imaGroupName(fe));
            printLinks("NE", nel);
            printLinks("FE", fel);
            printf("IMA active links: NE %d, FE %d\n", activeLinks(nel), activeLinks(fel));
        } else if (op.name == "phy") {
            phy_init();
        } else if (op.name == "mdio-read") {
            long long reg = 0;
            // parse has accepted this text as 0..31, so the result is not tested again and the
            // cast to uint8_t below loses nothing.
            drive::parseInt(op.arg, &reg);
            uint16_t value = 0;
            if (ReadPhyRegByMDIO(static_cast<uint8_t>(reg), value, 0) == 0) {
                printf("MDIO read reg %lld: %04X\n", reg, value);
            } else {
                printf("MDIO read reg %lld failed\n", reg);
                failed = true;
            }
        }
    }

    // Null when no simulated module is in use; a trace request then fails, though the operations
    // have already run.
    auto module = board_simulator();
    if (!traceFile.empty()) {
        if (!module) {
            fprintf(stderr, "shdsl-drive: --trace needs the simulated module (SHDSL_MODULE=sim)\n");
            return 1;
        }
        // Dumped after the last operation, so operations that failed do not keep the trace from
        // being written.
        if (!drive::writeFile(traceFile, module->trace().dump())) {
            fprintf(stderr, "shdsl-drive: cannot write %s\n", traceFile.c_str());
            return 1;
        }
    }
    // Only a strict module turns anomalies into exit status 1; otherwise they are ignored here.
    // module is tested first because it may be null.
    if (module && module->strict() && !module->anomalies().empty()) {
        printf("board: %zu anomalies of the simulated module\n", module->anomalies().size());
        failed = true;
    }
    return failed ? 1 : 0;
}

// This text repeats what parse accepts, and nothing ties the two together: a new operation,
// registered ones included, needs its entry here by hand.
const drive::DriveCommand kBoard(
    "board", "run board-access operations (FPGA, IMA, PHY) in order",
    "board [--trace FILE] OP...\n"
    "  Runs the operations in order in one process and prints every line they\n"
    "  print. The register window is mapped by the first operation that needs it\n"
    "  (SHDSL_MODULE=sim or sim:SCENARIO for the simulated module, else /dev/mem\n"
    "  under $B500_FAKEROOT). Exit status 1 when an operation fails, the window\n"
    "  cannot be mapped, or a strict simulated module saw an anomaly.\n"
    "  operations:\n"
    "    map                     map the register window (initShdslMem)\n"
    "    fpga-load top|pt|atm|PATH\n"
    "                            load an FPGA image (fpga_dwn type 1); the names\n"
    "                            stand for /usr/local/module/shdsl/bin/shdsl_NAME.rbf\n"
    "    version                 the FPGA's version words\n"
    "    selftest                the FPGA self-test (scratch register, test memory)\n"
    "    reset efm|atm           reset the chip with the EFM or ATM mode strap\n"
    "    ima-type stuc|stur      the IMA side (tester is STU-C or STU-R)\n"
    "    ima-reset               write the IMA set-up sequence (starts the group)\n"
    "    ima-force on|off        IMA force-OK\n"
    "    ima-read                near- and far-end IMA group and the 8 link states\n"
    "    phy                     PHY bring-up: MDIO core reset, PHY id, LEDs\n"
    "    mdio-read REG           read PHY register REG (0..31)\n"
    "    sleep DUR               let DUR of clock time pass (3s, 250ms)\n"
    "    msgname ID...           names of chip message ids (decimal or 0x hex)\n"
    "    firmware efm|atm        the chip start (initFirmware): reset with the strap,\n"
    "                            both downloads, controller start; then polls until\n"
    "                            EVT_INITIALIZATIONCOMPLETE (at most 2 s), printing\n"
    "                            every message, the RAM frames per section (simulated\n"
    "                            module) and the clock and real time it took\n"
    "    idc-send ID [HEX]       send IDC message ID with an optional payload (hex\n"
    "                            digits, whole 32-bit words) and print what comes\n"
    "                            back until its acknowledgement (at most 2 s)\n"
    "  --trace FILE              write the simulated module's trace to FILE at the end\n"
    "  --clock system|scaled:K|manual  the engine clock (manual: sleeps pass at once)",
    runBoard);

}  // namespace
