// The register window: mapping it, and the plain accessors every driver access
// goes through.
#include "board_module.h"
#include "fpga.h"
#include "regbus.h"
#include "unitpath.h"

#include <cstdlib>
#include <cstring>
#include <string>

uintptr_t map_base_reg = 0;
uintptr_t map_base = 0;

// A window address outside the window becomes an offset past its end, which
// every backend refuses (the simulator reports it), instead of wrapping into it.
static uint32_t win_offset(uintptr_t addr)
{
    if (addr < LCD_TEST_ADDR || addr - LCD_TEST_ADDR >= MAP_SIZE)
        return static_cast<uint32_t>(MAP_SIZE);
    return static_cast<uint32_t>(addr - LCD_TEST_ADDR);
}

extern "C" uint8_t win_read8(uintptr_t addr) { return regbus().read8(win_offset(addr)); }
extern "C" void win_write8(uintptr_t addr, uint8_t value) { regbus().write8(win_offset(addr), value); }
extern "C" uint16_t win_read16(uintptr_t addr) { return regbus().read16(win_offset(addr)); }
extern "C" void win_write16(uintptr_t addr, uint16_t value) { regbus().write16(win_offset(addr), value); }

extern "C" uint8_t fpga_read8(uint32_t addr) { return win_read8(map_base_reg + addr); }
extern "C" uint16_t fpga_read16(uint32_t addr) { return win_read16(map_base_reg + addr); }

extern "C" uint8_t fpga_write8(uint32_t addr, uint8_t value)
{
    win_write8(map_base_reg + addr, value);
    return win_read8(map_base_reg + addr);
}

extern "C" uint16_t fpga_write16(uint32_t addr, uint16_t value)
{
    win_write16(map_base_reg + addr, value);
    return win_read16(map_base_reg + addr);
}

void board_attach_bus(std::shared_ptr<RegBus> bus)
{
    regbus_install(std::move(bus));
    map_base_reg = LCD_TEST_ADDR;
    map_base = LCD_TEST_ADDR + DEV_ADDR_OFFSET;
}

void board_unmap_for_test()
{
    map_base_reg = 0;
    map_base = 0;
    regbus_reset_for_test();
    board_forget_simulator();
}

extern "C" int initShdslMem(void)
{
    // The window is mapped once for the life of the process; a later start-up
    // of the engine keeps it (and with it the loaded FPGA image).
    if (map_base_reg != 0)
        return 0;

    const char* module = getenv("SHDSL_MODULE");
    if (module && *module) {
        std::string choice = module;
        if (choice == "sim" || choice.rfind("sim:", 0) == 0)
            return board_use_simulator(choice == "sim" ? std::string() : choice.substr(4));
        my_printf("Error opening /dev/mem\n");
        my_printf("SHDSL_MODULE=%s: expected sim or sim:SCENARIO\n", module);
        return -1;
    }

    int result = 0;
    auto bus = regbus_map_file(b500::unitPath("/dev/mem"), static_cast<off_t>(LCD_TEST_ADDR), MAP_SIZE, &result);
    if (!bus) {
        my_printf(result == -1 ? "Error opening /dev/mem\n" : "Error mapping memory\n");
        return result;
    }
    board_attach_bus(bus);
    return 0;
}
