#include "board_module.h"

#include "shdsl_ui_interface.h"

int board_use_simulator(const std::string&)
{
    my_printf("Error opening /dev/mem\n");
    my_printf("the simulated module is not part of this build yet\n");
    return -1;
}

void board_attach_simulator(std::shared_ptr<sim::ModuleSim>) {}
std::shared_ptr<sim::ModuleSim> board_simulator() { return nullptr; }
void board_forget_simulator() {}
