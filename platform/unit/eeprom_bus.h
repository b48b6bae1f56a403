// The unit's EEPROM on i2c bus 0 as the unit identity reads it: open the bus,
// address the chip, read single bytes (SMBus read-byte-data).
//
// Two backends behind one interface:
//   - i2c-dev at <root>/dev/i2c-0 (I2C_SLAVE and I2C_SMBUS ioctls);
//   - a stand-in chosen whenever B500_FAKEROOT is set: <root>/dev/i2c-0 is
//     the 256-byte image and a byte read is a pread. Hook file
//     <root>/dev/i2c-0.hooks: "fail-at K" makes reads of byte K and later
//     fail; "vary" changes byte 3 on every open (a chip that reads
//     differently each time). Opens are counted in <root>/dev/i2c-0.opens.
#pragma once

#include <stdint.h>

namespace eeprom {

class Bus {
public:
    virtual ~Bus() = default;
    // 0; -1 the device cannot be opened (errno kept); -2 the address is refused.
    virtual int open(int slave) = 0;
    virtual void close() = 0;
    // 0 with the byte, or -1.
    virtual int readByte(unsigned addr, uint8_t* out) = 0;
};

// The backend for the current unit root (a fresh object each call).
Bus* newBus();

}  // namespace eeprom
