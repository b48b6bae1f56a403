// The one way this system starts another program: an argv vector, never a
// shell, every descriptor of ours closed in the child, an optional deadline and
// captured output.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace b500 {

struct ProcessOptions {
    int64_t timeoutMs = -1;          // kill the program after this long; < 0: no limit
    bool capture = true;             // collect stdout and stderr (else /dev/null)
    std::string input;               // written to the program's stdin (else /dev/null)
    std::vector<std::string> env;    // extra "NAME=value" entries
    bool cleanEnv = false;           // the program's environment is env alone, nothing of ours
    std::string cwd;                 // working directory ("" = ours)
    size_t maxOutput = 1 << 20;      // bytes kept per stream; the rest is read and dropped
    bool ownGroup = true;            // false: the program stays in the caller's process group
                                     // (a caller that signals its group reaches it); the
                                     // deadline then kills the program alone
};

struct ProcessResult {
    bool started = false;   // the program was found and executed
    int exitCode = -1;      // exit status when it exited
    int signal = 0;         // the signal that ended it, else 0
    bool timedOut = false;  // the deadline killed it
    std::string out;
    std::string err;
    std::string error;      // why it could not be started or waited for

    bool ok() const { return started && !timedOut && signal == 0 && exitCode == 0; }
};

// Runs argv[0] (looked up on PATH when it has no slash) and waits for it.
// The program gets its own process group (unless told otherwise); at the
// deadline the whole group is killed with SIGKILL.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

struct SpawnOptions {
    std::string program;             // the file to execute ("" = argv[0]); argv[0] goes
                                     // to the program as given (its name)
    std::vector<std::string> env;    // extra "NAME=value" entries
    std::string stdoutPath;          // standard output into this file ("" = /dev/null)
    int stdoutFd = -1;               // standard output onto this descriptor of ours (opened
                                     // by the caller, who keeps it); wins over stdoutPath
    std::string stderrPath;          // standard error into this file ("" = /dev/null)
    bool closeStdin = false;         // start with descriptor 0 closed (else /dev/null)
    int netnsFd = -1;                // join this network namespace before the exec
    bool newSession = true;          // a session of its own
    bool orphan = false;             // started through a child that exits at once, so
                                     // init reaps the program and no zombie stays with us
    int deathSignal = 0;             // the program gets this signal when the thread that
                                     // started it ends (PR_SET_PDEATHSIG); not with orphan
};

// Starts argv in the background. Returns its pid, or -1 with the reason in
// *why. The caller reaps it (or ignores SIGCHLD), unless it was orphaned. A
// program that cannot be executed never runs: its child exits 127 and is
// reaped here, and the result is -1.
pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options, std::string* why = nullptr);

// Starts argv in the background in a session of its own, stdio on /dev/null.
pid_t spawnDetached(const std::vector<std::string>& argv, std::string* why = nullptr);

}  // namespace b500
