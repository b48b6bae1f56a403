// The agent's process entry.
#pragma once

class CB500NetManager;

// Handler of SIGINT and SIGTERM: says so on standard output, sets the exit
// flag and wakes the loop. Async-signal-safe.
extern "C" void exit_sig_handler(int signal);

// Parses -l/--log LEVEL (kovalog_set_level). 0, or -1 when any other option
// was met (reported by the option parser and otherwise ignored).
int b500_args_parse(int argc, const char** argv);

// Sets the listen port to 6011, parses the options and creates the manager.
// Each agent program defines its own.
CB500NetManager* AfxAllocNetManager(int argc, const char** argv);

// Start-up, init, command loop, end. Returns the process's exit status (0).
int netagentMain(int argc, char** argv);
