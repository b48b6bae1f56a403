/*
 * Loads FPGA images onto a board through one process-wide port that is connected from outside.
 * Each loader step fetches the current port through portFor, which also refuses targets other than
 * FPGA_1, and then acts on the port or leaves a note there. Without a port, init and pump fail,
 * while reset, the done query and exit succeed.
 */
#include "fpgapumper.h"

#include "platform_files.h"
#include "unitpath.h"

#include <mutex>

namespace halmanager {

namespace {
// Guards the pointer only. GetFpgaBoardPort returns its own shared_ptr copy, so a port replaced in
// the middle of a step lives until that step ends; calls on the port run outside this lock.
std::mutex g_portLock;
std::shared_ptr<FpgaBoardPort> g_port;

// Far larger than any bitstream of this FPGA; a bigger file is not an image.
constexpr size_t kMaxImage = 64u << 20;

const char* targetName(eFpgaTarget t) { return t == FPGA_TARGET_FPGA_1 ? "FPGA_1" : t == FPGA_TARGET_FPGA_2 ? "FPGA_2" : "FPGA_?"; }

// The port for a step on target, or null (noting a refused target on the port).
std::shared_ptr<FpgaBoardPort> portFor(eFpgaTarget target, const char* step)
{
    // Null can mean no port or a refused target. Steps that count a missing port as success must
    // therefore test for it before they call here.
    auto port = GetFpgaBoardPort();
    if (port && target != FPGA_TARGET_FPGA_1) {
        port->note(std::string(step) + " " + targetName(target) + ": no such FPGA on this module");
        return nullptr;
    }
    return port;
}
}  // namespace

void SetFpgaBoardPort(std::shared_ptr<FpgaBoardPort> port)
{
    std::lock_guard<std::mutex> g(g_portLock);
    g_port = std::move(port);
}

std::shared_ptr<FpgaBoardPort> GetFpgaBoardPort()
{
    std::lock_guard<std::mutex> g(g_portLock);
    return g_port;
}

int IFpgaPumperServ::GetFpgaFileType(const std::string& fileName)
{
    // ".../shdsl_top.rbf": the word after the last '_' of the name's stem.
    std::string base = fileName.substr(fileName.rfind('/') == std::string::npos ? 0 : fileName.rfind('/') + 1);
    // ".../shdsl_top.rbf" gives the stem "shdsl_top" and the word "top", hence 0. The stem ends at
    // the first dot, and a name without '_' is compared whole, so "pt.rbf" gives 1.
    std::string stem = base.substr(0, base.find('.'));
    std::string word = stem.substr(stem.rfind('_') == std::string::npos ? 0 : stem.rfind('_') + 1);
    return word == "top" ? 0 : word == "pt" ? 1 : word == "atm" ? 2 : -1;
}

CLm700sFpgaPumperServ::CLm700sFpgaPumperServ() = default;
CLm700sFpgaPumperServ::~CLm700sFpgaPumperServ() = default;

eRetCode CLm700sFpgaPumperServ::InitFpgPumpServ(eFpgaTarget target)
{
    auto port = portFor(target, "init");
    if (!port)
        return RC_FAIL;
    port->note("init FPGA_1");
    return RC_SUCCESS;
}

eRetCode CLm700sFpgaPumperServ::ResetFpga(eFpgaTarget target)
{
    if (!GetFpgaBoardPort())
        return RC_SUCCESS;  // nothing there to reset
    auto port = portFor(target, "reset");
    if (!port)
        return RC_FAIL;
    port->reset();
    return RC_SUCCESS;
}

eRetCode CLm700sFpgaPumperServ::PumpFpga(eFpgaTarget target, const std::string& path)
{
    auto port = portFor(target, "pump");
    if (!port)
        return RC_FAIL;
    std::vector<unsigned char> image;
    // Only the read uses the mapped path; the notes and the port get the unit path as the caller
    // gave it. An image above kMaxImage comes back as Failed.
    platform::ReadStatus s = platform::readBytes(b500::unitPath(path), &image, kMaxImage);
    // An empty file reads as Ok, so it needs its own test to keep a zero-byte image from the
    // board.
    if (s != platform::ReadStatus::Ok || image.empty()) {
        port->note("pump " + path + ": " +
                   (s == platform::ReadStatus::Missing ? "no such file" : s == platform::ReadStatus::Failed ? "cannot be read" : "empty file"));
        return RC_FAIL;
    }
    return port->pump(path, image) ? RC_SUCCESS : RC_FAIL;
}

eRetCode CLm700sFpgaPumperServ::ReadFpgaDone(eFpgaTarget target, bool& done)
{
    // Cleared first, so the caller also finds false when there is no port or the target is
    // refused.
    done = false;
    if (!GetFpgaBoardPort())
        return RC_SUCCESS;
    auto port = portFor(target, "done");
    if (!port)
        return RC_FAIL;
    done = port->done();
    return RC_SUCCESS;
}

eRetCode CLm700sFpgaPumperServ::ExitFpgPumpServ(eFpgaTarget target)
{
    if (!GetFpgaBoardPort())
        return RC_SUCCESS;
    auto port = portFor(target, "exit");
    if (!port)
        return RC_FAIL;
    port->note("exit FPGA_1");
    return RC_SUCCESS;
}

}  // namespace halmanager
