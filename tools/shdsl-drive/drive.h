// shdsl-drive: a console driver of the SHDSL engine for developers and tests.
// Each area of the engine adds a subcommand in a file of its own, registered
// with a static DriveCommand object.
#pragma once

#include <string>
#include <vector>

namespace drive {

struct DriveCommand {
    DriveCommand(const char* name, const char* summary, const char* help,
                 int (*run)(const std::vector<std::string>& args));
    const char* name;
    const char* summary;
    const char* help;
    int (*run)(const std::vector<std::string>& args);
};

// Options every subcommand shares, taken from the front of the arguments:
//   --clock system|scaled:K|manual   the engine clock (default system)
//   --time-scale K                   same as --clock scaled:K
// Installs the clock; returns the remaining arguments or exits with 2.
std::vector<std::string> takeCommonOptions(const std::vector<std::string>& args);

// Parses a duration "1.5", "1.5s", "250ms", "2m" into nanoseconds; -1 when bad.
long long parseDurationNs(const std::string& text);
// Parses a decimal or 0x-hex integer; false when bad.
bool parseInt(const std::string& text, long long* out);
// Parses exactly n integers separated by commas ("1,100,2"); false when bad.
bool parseIntList(const std::string& text, size_t n, std::vector<long long>* out);

[[noreturn]] void usageError(const std::string& why);

// Writes text to path through a temporary file and a rename; false on failure.
bool writeFile(const std::string& path, const std::string& text);

}  // namespace drive
