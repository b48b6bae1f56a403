// Start-up of dslpanel: the single-instance lock, the restart of the network
// agent, the UI language, and the whole start sequence that main runs.
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Descriptor of the held start-up lock, -1 when none. The main window
// releases it 500 ms into its life.
extern int gLockedFd;

// The lock file and the agent binary (unit paths).
constexpr const char* kLockPath = "/tmp/module_lock.pid";
constexpr const char* kAgentPath = "/usr/local/module/shdsl/bin/netagent";

// Takes the single-instance lock on path (a unit path): 0 when held, -1 when
// another process holds it or it cannot be taken (also when the file is no
// regular file of ours), -2 when the file cannot be opened.
int already_running(const char* path);

// Up to three tries of already_running, one second apart, each failure
// printing "lock file failed!!!"; start-up goes on either way.
void takeStartupLock();

// The agent processes: those whose binary is the canonical agent path (their
// forked jobs run the same binary).
std::vector<pid_t> findAgents(const std::string& canonicalPath);

// Why a binary may not be started ("" when it may): it must be a regular
// file owned by root or by us that neither group nor others can write.
std::string unsafeBinaryReason(const std::string& path);

// Restarts the network agent: kills every running one (and the process group
// of each that leads its own), waits up to 1 s until they are gone, then
// starts the binary in a session of its own. Returns the new agent's pid, or
// -1 (with one log line) when there is no binary or it is refused.
pid_t restartAgent();

// The directory translations are loaded from: <binary dir>/../lang.
QString translationDir();

class QApplication;
class QTranslator;

// The command line: argv[1] is the key-event channel's host (empty without
// it), "--upgrade-mode" anywhere sets the upgrade flag, "--no-cursor" and
// anything else change nothing.
struct StartArgs {
    std::string host;
    bool upgradeMode = false;
};
StartArgs parseStartArgs(int argc, char** argv);

// The UI language of the platform settings: sets the application's font and
// installs the translator when its file loads from langDir. Returns the
// language code.
int installLanguage(QApplication& app, QTranslator& translator, const QString& langDir);

class QtMainFrame;

// The whole start of dslpanel; returns the event loop's exit code.
// afterWindow, when given, is called once the main window is shown, before
// the event loop starts (test programs add their own widgets there).
int runDslpanel(int argc, char** argv, const std::function<void(QtMainFrame&)>& afterWindow = {});
