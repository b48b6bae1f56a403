// The register bus: the one way the engine reaches the module's 2 MiB register
// window (FPGA registers, then the chip's host registers at 0x100000).
//
// Every access is a read or write of 8 or 16 bits at a byte offset in the
// window and goes through the installed backend:
//   null       installed until the window is mapped: reads give 0, writes are
//              dropped, and the first access logs "board access before the
//              register window is mapped" once;
//   mmap       the window mapped from a device or file (the unit's /dev/mem);
//   simulated  the simulated module (board_module.h), one access at a time
//              under the simulator's lock.
// Engine code never holds a pointer into the window: it works with window
// addresses (fpga.h) and the accessors below.
#ifndef REGBUS_H
#define REGBUS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <memory>
#include <string>
#include <sys/types.h>

class RegBus {
public:
    virtual ~RegBus() = default;
    virtual uint8_t read8(uint32_t offset) = 0;
    virtual void write8(uint32_t offset, uint8_t value) = 0;
    virtual uint16_t read16(uint32_t offset) = 0;
    virtual void write16(uint32_t offset, uint16_t value) = 0;
    // "null", "mmap /dev/mem", "sim" ...
    virtual std::string describe() const = 0;
};

// The bus every access goes through (the null bus until one is installed).
RegBus& regbus();
// Installs a backend; null puts the null bus back. Backends once installed are
// kept until the process ends, so a thread in the middle of an access never
// touches a freed one.
void regbus_install(std::shared_ptr<RegBus> bus);
// True while a backend other than the null bus is installed.
bool regbus_mapped();

// Maps size bytes of path at offset (shared, read-write) and returns the bus,
// or null with *result -1 when the file cannot be opened and -2 when it cannot
// be mapped. The descriptor is closed once the mapping exists.
std::shared_ptr<RegBus> regbus_map_file(const std::string& path, off_t offset, size_t size, int* result,
                                        std::string* why = nullptr);

// For tests: the null bus again, its one log line re-armed.
void regbus_reset_for_test();
#endif

#ifdef __cplusplus
extern "C" {
#endif

uint8_t regbus_read8(uint32_t offset);
void regbus_write8(uint32_t offset, uint8_t value);
uint16_t regbus_read16(uint32_t offset);
void regbus_write16(uint32_t offset, uint16_t value);

#ifdef __cplusplus
}
#endif

#endif
