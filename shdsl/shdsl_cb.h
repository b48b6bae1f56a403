// The GUI's engine callback. The main window defines it (it stores what the
// engine delivers and signals the pages); the setup page hands it to
// shdsl_queue_init when it starts the engine.
#pragma once

#include "shdsl_ui_interface.h"

int shdsl_cb(SHDSL_CALLBACK_ID id, void* data, int len);
