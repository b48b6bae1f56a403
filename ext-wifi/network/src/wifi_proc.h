// What the two Wi-Fi tests share: their files, their programs and the output
// those programs write.
//
// Files of their own in shared directories: a stale entry of the name is
// unlinked, then the file is created new without following a link. Programs
// run by argv through the process runner, standard output on a file the test
// opened, and die with the job; a stop ends them with SIGTERM, then SIGKILL
// after 2 s.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The unit's programs (under the unit root).
extern const char kWifiScanProgram[];        // "/usr/local/b500/sbin/wifi-scan"
extern const char kWifiSupplicantProgram[];  // "/usr/local/b500/sbin/wpa_supplicant"

// Creates path anew with exactly mode; the descriptor (read and write), or -1.
int wifiCreateFile(const std::string& path, mode_t mode);

// Starts program with argv (argv[0] its name), its standard output on outFd
// (-1: /dev/null); -1 with the reason in *why when it cannot run.
pid_t wifiStartProgram(const char* program, const std::vector<std::string>& argv, int outFd, std::string* why);

// True once the program ended (it is reaped; *pid becomes -1).
bool wifiProgramEnded(pid_t* pid);

// SIGTERM, up to 2 s, then SIGKILL; *pid becomes -1. 0, or -1 when it
// could not be reaped.
int wifiStopProgram(pid_t* pid, int logLevel);

// Brings dev up with the socket sock (SIOCGIFFLAGS / SIOCSIFFLAGS), logging
// as the tests do; true when it is up.
bool wifiDevUp(int sock, const char* dev, int logLevel);

// Lines of a program's output as they arrive: a line is taken at its LF
// (cut at its first CR), or at the program's end without one; a line over
// 510 characters is cut there and the rest of it dropped.
class WifiLineReader {
public:
    using Sink = std::function<void(const char* line)>;
    void feed(const char* data, size_t len, const Sink& sink);
    // The program ended: a last line without LF is taken too.
    void finish(const Sink& sink);

private:
    void take(const Sink& sink);
    std::string line_;
    bool overlong_ = false;  // dropping the rest of a cut line
};

// Reads what fd holds from *offset on (pread: the writer's offset is left
// alone) into the reader. The bytes read, 0 at the current end, -1 on error.
ssize_t wifiFollow(int fd, off_t* offset, WifiLineReader& reader, const WifiLineReader::Sink& sink);

// A rooted unit path for a printf-style name.
std::string wifiUnitPath(const char* format, ...) __attribute__((format(printf, 1, 2)));
