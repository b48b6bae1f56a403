// The agent's leveled log.
//
// Levels: 0 "err", 1 "wrn", 2 "inf", 3 "dbg0" .. 7 "dbg4". The global level
// comes from `-l`; it starts at 0 (errors only) and -1 silences everything.
// A line is "lvl(file:line func) text", written with one write(2) to standard
// error (or to the system log when kocfg_open asked for it).
//
// Call sites use one of two macros, which test the level before anything is
// formatted and pass the source location with the call:
//   KOLOG(KO_INF, "start ...");                   fixed level
//   KOLOG_M(NETIPC_DBGLEVEL, 1, "start ...");     module line: written at level
//                                                 M + k when M >= 0 and the
//                                                 global level is M + k or more
// Text that comes from outside is an argument, never the format.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KO_ERR = 0,
    KO_WRN = 1,
    KO_INF = 2,
    KO_DBG0 = 3,
    KO_DBG1 = 4,
    KO_DBG2 = 5,
    KO_DBG3 = 6,
    KO_DBG4 = 7,
};

extern int __kova_log_level;
extern const char* const __kova_log_prefix[8];
extern int __kova_use_syslog;
extern int kovalog_with_clock;

// Kept for code that fills them; the writer takes the location from its
// arguments instead, so threads never print each other's location.
extern const char* __kova_log_file;
extern int __kova_log_line;
extern const char* __kova_log_func;

// Path prefixes of the process (256 bytes each). b500_fakeroot is the unit
// root of B500_FAKEROOT (empty on the unit itself).
extern char b500_fakeroot[256];
extern char b500_fakehome[256];
extern char b500_fakeusbd[256];

void kocfg_open(int use_syslog, const char* ident);
void kocfg_close(void);
void b500cfg_open(int use_syslog, const char* ident);
void b500cfg_close(void);

int kovalog_str2level(const char* name);
int kovalog_set_level(const char* name);

// Writes one line without a known source location.
void __kovalog_internal(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes one line for the macros below.
void __kovalog_at(int level, const char* file, int line, const char* func, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Copies text for a log line with every byte outside printable ASCII (and
// the backslash) written as \ddd, cut at a whole piece to fit outSize.
// Returns out.
const char* ko_log_escape(const char* text, char* out, size_t outSize);

#ifdef __cplusplus
}

#include <string>

// The same for text from outside (a host, a URL, a reply line), at most
// maxChars of it.
std::string ko_log_escaped(const std::string& text, size_t maxChars = 255);
#endif

#ifdef __FILE_NAME__
#define KO_SRC_FILE __FILE_NAME__
#else
#define KO_SRC_FILE __FILE__
#endif

#define KOLOG(level, ...)                                                             \
    do {                                                                              \
        if (__kova_log_level >= (level))                                              \
            __kovalog_at((level), KO_SRC_FILE, __LINE__, __func__, __VA_ARGS__);      \
    } while (0)

#define KOLOG_M(modvar, k, ...)                                                       \
    do {                                                                              \
        int ko_lvl_ = (modvar);                                                       \
        if (ko_lvl_ >= 0 && __kova_log_level >= ko_lvl_ + (k))                        \
            __kovalog_at(ko_lvl_ + (k), KO_SRC_FILE, __LINE__, __func__, __VA_ARGS__);\
    } while (0)
