// The process-wide exit flag and the loop's wake pipe.
//
// Signal handlers only set flags and write one byte into the wake pipe: the
// signal number. The command loop waits on the pipe together with its socket,
// so a signal ends the wait at once; the loop then reads which signals came
// (netWakeTake) and acts on them in its own context.
#pragma once

#include <csignal>

// 0 at start, 1 once the process is to end its loops; never back to 0.
extern volatile sig_atomic_t g_bNetAppExitFlag;

// Creates the pipe (non-blocking, close-on-exec) once. 0 or -1.
int netWakeOpen();
// Closes the pipe (a forked job that no longer waits on it).
void netWakeClose();
// The read end, or -1.
int netWakeFd();
// Async-signal-safe: records signo and wakes the loop.
void netWakeSignal(int signo);
// Empties the pipe, noting every signal number it held.
void netWakeDrain();
// True once signo was drained since the last call for it (and clears it).
bool netWakeTake(int signo);
