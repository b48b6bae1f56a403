// The agent's utility library: log, module levels, clock, process and files.
#pragma once

#include "kolog.h"
#include "komodules.h"
#include "koutil.h"
