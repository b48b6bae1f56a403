/*
 * Reads single bytes of an i2c EEPROM, either through the i2c-dev ioctls or from an image file,
 * and newBus() picks one by whether a fake root is set. Both kinds share one descriptor that
 * open() fills and close() clears, so readByte() fails until an open has succeeded.
 */
#include "eeprom_bus.h"

#include "unitpath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace eeprom {

namespace {

std::string devicePath() { return b500::unitPath("/dev/i2c-0"); }

class KernelBus : public Bus {
public:
    ~KernelBus() override { close(); }
    int open(int slave) override
    {
        // Opening twice on one object would otherwise leak the first descriptor.
        close();
        fd_ = ::open(devicePath().c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            return -1;
        if (ioctl(fd_, I2C_SLAVE, slave) < 0) {
            close();
            return -2;
        }
        return 0;
    }
    void close() override
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int readByte(unsigned addr, uint8_t* out) override
    {
        i2c_smbus_data data;
        i2c_smbus_ioctl_data args;
        args.read_write = I2C_SMBUS_READ;
        args.command = static_cast<uint8_t>(addr);
        args.size = I2C_SMBUS_BYTE_DATA;
        args.data = &data;
        if (fd_ < 0 || ioctl(fd_, I2C_SMBUS, &args) < 0)
            return -1;
        *out = data.byte;
        return 0;
    }

protected:
    int fd_ = -1;
};

class StandinBus : public KernelBus {
public:
    int open(int) override
    {
        close();
        fd_ = ::open(devicePath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0)
            return -1;
        // The defaults come back on each open, so an edited or removed hook file takes effect at
        // the next one.
        failAt_ = -1;
        vary_ = false;
        std::ifstream hooks(devicePath() + ".hooks");
        for (std::string word; hooks >> word;) {
            if (word == "fail-at")
                hooks >> failAt_;
            else if (word == "vary")
                vary_ = true;
        }
        int opens = 0;
        {
            std::ifstream in(devicePath() + ".opens");
            in >> opens;
        }
        ++opens;
        std::ofstream(devicePath() + ".opens") << opens << "\n";
        // The low 8 bits of the count are XORed into byte 3: on the third open 0x10 reads as 0x13.
        tweak_ = static_cast<uint8_t>(opens);
        return 0;
    }
    int readByte(unsigned addr, uint8_t* out) override
    {
        if (fd_ < 0 || (failAt_ >= 0 && static_cast<int>(addr) >= failAt_))
            return -1;
        uint8_t b = 0;
        // An address past the end of the image yields 0 bytes, which counts as a failure.
        if (pread(fd_, &b, 1, static_cast<off_t>(addr)) != 1)
            return -1;
        if (vary_ && addr == 3)
            b = static_cast<uint8_t>(b ^ tweak_);
        *out = b;
        return 0;
    }

private:
    int failAt_ = -1;
    bool vary_ = false;
    uint8_t tweak_ = 0;
};

}  // namespace

// The caller owns the object, and deleting it closes the descriptor.
Bus* newBus()
{
    if (b500::fakeRoot().empty())
        return new KernelBus();
    return new StandinBus();
}

}  // namespace eeprom
