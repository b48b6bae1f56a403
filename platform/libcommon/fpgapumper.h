// Stand-in for the chassis platform library's FPGA loader.
//
// On the chassis the loader pushes a bitstream into the module's FPGA. Here it
// reads the image file through the unit root and hands it to a "board port"
// (an extra of this stand-in) that the engine connects to the simulated
// module. Without a port there is no FPGA to load: Init and Pump fail and done
// stays false. Only FPGA_TARGET_FPGA_1 exists on this module.
#pragma once

#include "retcode.h"

#include <memory>
#include <string>
#include <vector>

namespace halmanager {

enum eFpgaTarget {
    FPGA_TARGET_FPGA_1 = 0,
    FPGA_TARGET_FPGA_2 = 1,
};

class IFpgaPumperServ {
public:
    virtual ~IFpgaPumperServ() {}
    virtual eRetCode InitFpgPumpServ(eFpgaTarget target) = 0;
    virtual eRetCode PumpFpga(eFpgaTarget target, const std::string& path) = 0;
    virtual eRetCode ResetFpga(eFpgaTarget target) = 0;
    virtual eRetCode ReadFpgaDone(eFpgaTarget target, bool& done) = 0;
    virtual eRetCode ExitFpgPumpServ(eFpgaTarget target) = 0;

    // 0 for a top image name, 1 for pass-through, 2 for ATM, else -1.
    int GetFpgaFileType(const std::string& fileName);
};

class CLm700sFpgaPumperServ : public IFpgaPumperServ {
public:
    CLm700sFpgaPumperServ();
    ~CLm700sFpgaPumperServ() override;
    eRetCode InitFpgPumpServ(eFpgaTarget target) override;
    eRetCode PumpFpga(eFpgaTarget target, const std::string& path) override;
    eRetCode ResetFpga(eFpgaTarget target) override;
    eRetCode ReadFpgaDone(eFpgaTarget target, bool& done) override;
    eRetCode ExitFpgPumpServ(eFpgaTarget target) override;
};

// Stand-in extra: the board the loader works on. Every call is one loader step
// for the board's own record.
class FpgaBoardPort {
public:
    virtual ~FpgaBoardPort() = default;
    // A step that changes nothing on the board ("init FPGA_1", "exit FPGA_1",
    // a refused target, a file that could not be read).
    virtual void note(const std::string& step) = 0;
    // FPGA unconfigured, chip held in reset.
    virtual void reset() = 0;
    // Configures the FPGA from image, read from path (a unit path). False when
    // the load itself fails.
    virtual bool pump(const std::string& path, const std::vector<unsigned char>& image) = 0;
    virtual bool done() = 0;
};

// Connects the loader to a board (null disconnects).
void SetFpgaBoardPort(std::shared_ptr<FpgaBoardPort> port);
std::shared_ptr<FpgaBoardPort> GetFpgaBoardPort();

}  // namespace halmanager
