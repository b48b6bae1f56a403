// Log lines of netagent's objects: the level, then source file, line and
// function, then the text ("%s(%s:%.4d %s) %s\n"), one write each.
//
// Levels: 0 err, 1 wrn, 2 inf, 3..7 dbg0..dbg4. A fixed-level line is written
// when the global level is at least its level. A module line belongs to a
// module variable M (a level number, or -1 for off) and an offset k: it is
// written at level M + k when M >= 0 and the global level is at least M + k.
//
// The names here are the agent objects' names for the ko library's logger
// (kolog.h): KOLOG and KOLOG_M under other names, the same global level.
#pragma once

#include "kolog.h"
#include "komodules.h"

#define netlog_level __kova_log_level
#define netlog_str2level kovalog_str2level

#define NETLOG_ERR KO_ERR
#define NETLOG_WRN KO_WRN
#define NETLOG_INF KO_INF
#define NETLOG_DBG0 KO_DBG0

#define NETLOG(level, ...) KOLOG(level, __VA_ARGS__)
#define NETLOG_MOD(var, k, ...) KOLOG_M(var, k, __VA_ARGS__)
