// Seams of the command thread for tests and tools.
#ifndef ENGINE_HOOKS_H
#define ENGINE_HOOKS_H

#include "shdsl_ui_interface.h"

#include <string>

struct EngCommandHandlers {
    int (*init)(UI_CALLBACK, int, int);
    int (*retrain)(stModemConfig*);
    int (*atm_tx)(SHDSL_ATM_OAM_TX*);
    int (*reset)(void);
    int (*retry)(void);
    int (*ccm)(EFM_OAM_CCM*);
    int (*close)(void);
};

// Replaces the handlers the command thread dispatches to (null: the engine's).
void eng_set_command_handlers(const EngCommandHandlers* handlers);

// The name of the command queue, with the test-only prefix applied.
std::string eng_ui_queue_name();

#endif
