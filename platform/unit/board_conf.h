// The board driver "/dev/B500CONF" as the Ethernet port set-up uses it:
// select a PHY on the management bus, write and read its registers.
//
// Two backends behind one interface:
//   - the driver itself (ioctl 3 select, 2 write, 1 read with a 4-byte
//     mii_data record);
//   - a stand-in chosen whenever B500_FAKEROOT is set: <root>/dev/B500CONF is
//     the state of a simulated 10/100 PHY as key=value lines, locked with
//     flock for each access: "address" (the PHY address that answers),
//     "reg0", "reg17", "partner" (modes the link partner offers: 100full,
//     100half, 10full, 10half, or none), "cable" (in or out), "fail" (select,
//     write and/or read refused) and "writes" (every value written to
//     register 0, in order). Writing register 0 resets the PHY (0x8000 clears
//     itself) and sets the link: auto-negotiation (0x1000) comes up at the
//     partner's best mode, a forced mode only when the partner offers it.
#pragma once

#include <stdint.h>

#include <string>

namespace board {

// The record of the register requests.
struct mii_data {
    uint8_t reg;
    uint8_t pad;
    uint16_t data;
};
static_assert(sizeof(mii_data) == 4);

constexpr unsigned long kReqRead = 1;
constexpr unsigned long kReqWrite = 2;
constexpr unsigned long kReqSelect = 3;

// A descriptor of the driver, or -1 (errno set).
int open();
void close(int fd);
int selectPhy(int fd, int addr);
int writeReg(int fd, int reg, uint16_t value);
int readReg(int fd, int reg, uint16_t* value);

// The stand-in's state file.
std::string standinPath();

}  // namespace board
