// Log lines of netagent's objects: the level, then source file, line and
// function, then the text ("%s(%s:%.4d %s) %s\n"), one write each.
//
// Levels: 0 err, 1 wrn, 2 inf, 3..7 dbg0..dbg4. A fixed-level line is written
// when the global level is at least its level. A module line belongs to a
// module variable M (a level number, or -1 for off) and an offset k: it is
// written at level M + k when M >= 0 and the global level is at least M + k.
//
// This header is the one place the agent objects reach the logger through;
// it forwards to the agent's leveled logger.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The global level (default 0, errors only; -1 silences everything).
extern int netlog_level;

int netlog_str2level(const char* name);
void netlog_write(int level, const char* file, int line, const char* func, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));

#ifdef __cplusplus
}
#endif

#define NETLOG_ERR 0
#define NETLOG_WRN 1
#define NETLOG_INF 2
#define NETLOG_DBG0 3

#define NETLOG(level, ...)                                                         \
    do {                                                                           \
        if (netlog_level >= (level))                                               \
            netlog_write((level), __FILE__, __LINE__, __func__, __VA_ARGS__);      \
    } while (0)

#define NETLOG_MOD(var, k, ...)                                                    \
    do {                                                                           \
        int netlog_m_ = (var);                                                     \
        if (netlog_m_ >= 0 && netlog_level >= netlog_m_ + (k))                     \
            netlog_write(netlog_m_ + (k), __FILE__, __LINE__, __func__, __VA_ARGS__); \
    } while (0)
