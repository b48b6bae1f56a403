/*
 * Turns a command line into one call of a registered subcommand and holds the parsing and file
 * helpers meant for sharing between subcommands. DriveCommand objects enter themselves in a
 * registry on construction, so they have to exist before main looks a name up. main takes the
 * clock options off the front, puts "engine" before a leading option, answers --help, and takes
 * clock options out of the remaining words as well before run gets them. What run returns becomes
 * the exit status, while usage errors end the process with 2.
 */
#include "drive.h"

#include "clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace drive {

// Created on the first call, so a DriveCommand constructed during static initialization of another
// source file finds the map whatever the order. It is not deleted, so it also survives static
// destruction.
static std::map<std::string, const DriveCommand*>& registry()
{
    static auto* r = new std::map<std::string, const DriveCommand*>();
    return *r;
}

// The registry keeps this object's address, so the command must outlive the lookups. A second
// command of the same name replaces the first.
DriveCommand::DriveCommand(const char* n, const char* s, const char* h, int (*r)(const std::vector<std::string>&))
    : name(n), summary(s), help(h), run(r)
{
    registry()[n] = this;
}

// Does not return, which is why main can use the iterator after the unknown-subcommand check
// without a return there.
void usageError(const std::string& why)
{
    fprintf(stderr, "shdsl-drive: %s (see shdsl-drive --help)\n", why.c_str());
    exit(2);
}

// Writes *out only on success. Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8.
bool parseInt(const std::string& text, long long* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll reports overflow through errno but does not reset it on success, so a stale value
    // would reject a good number.
    errno = 0;
    long long v = strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    *out = v;
    return true;
}

// "0,0" passes with n = 2; "0," fails because the empty part after the comma is no number. After a
// failure out may hold the values read so far.
bool parseIntList(const std::string& text, size_t n, std::vector<long long>* out)
{
    out->clear();
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        long long v;
        if (!parseInt(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from), &v))
            return false;
        out->push_back(v);
        if (comma == std::string::npos)
            return out->size() == n;
        from = comma + 1;
    }
}

// Gives -1 for a missing number, a negative one or an unknown unit. "1.5" counts as seconds and
// gives 1500000000; "m" means minutes, so "2m" gives 120000000000.
long long parseDurationNs(const std::string& text)
{
    char* end = nullptr;
    double v = strtod(text.c_str(), &end);
    if (end == text.c_str() || v < 0)
        return -1;
    std::string unit(end);
    double scale;
    if (unit.empty() || unit == "s")
        scale = 1e9;
    else if (unit == "ms")
        scale = 1e6;
    else if (unit == "us")
        scale = 1e3;
    else if (unit == "m")
        scale = 60e9;
    else
        return -1;
    return static_cast<long long>(v * scale);
}

// Fills a temporary file beside the target and renames it over path, so readers of path see the
// old text or the complete new one. Both names share a directory because rename cannot cross file
// systems.
bool writeFile(const std::string& path, const std::string& text)
{
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands first so that the descriptor is released even after a failed write; its own
    // error counts as a failure too.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> takeCommonOptions(const std::vector<std::string>& args)
{
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string spec;
        if (a == "--clock" || a == "--time-scale") {
            if (i + 1 >= args.size())
                usageError(a + " needs a value");
            // --time-scale 10 is short for --clock scaled:10. The ++i steps over the value so that
            // it does not land in rest.
            spec = a == "--clock" ? args[++i] : "scaled:" + args[++i];
        } else if (a.rfind("--clock=", 0) == 0) {
            spec = a.substr(8);
        } else if (a.rfind("--time-scale=", 0) == 0) {
            spec = "scaled:" + a.substr(13);
        } else {
            rest.push_back(a);
            continue;
        }
        std::string why;
        auto c = b500::makeClock(spec, &why);
        if (!c)
            usageError(why);
        b500::setClock(c);
    }
    return rest;
}

}  // namespace drive

static void printHelp()
{
    printf("usage: shdsl-drive [--clock system|scaled:K|manual] [--time-scale K] SUBCOMMAND ARGS...\n"
           "       shdsl-drive [--time-scale K] --init EFM,PT [--wait DUR] [--retry] [--until NAME[=VALUE]] [--run DUR]\n"
           "       shdsl-drive --help | SUBCOMMAND --help\n\n"
           "Drives the SHDSL engine from the console and prints what it reports.\n"
           "The unit's paths are taken under $B500_FAKEROOT; SHDSL_MODULE=sim selects\n"
           "the simulated module.\n\n"
           "subcommands:\n");
    for (auto& [name, cmd] : drive::registry())
        printf("  %-10s %s\n", name.c_str(), cmd->summary);
    printf("\n");
    for (auto& [name, cmd] : drive::registry())
        printf("%s\n", cmd->help);
}

int main(int argc, char** argv)
{
    // Must precede any output. Into a pipe or file stdout would otherwise be fully buffered, and
    // lines would arrive late.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        printHelp();
        return args.empty() ? 2 : 0;
    }
    args = drive::takeCommonOptions(args);
    if (args.empty())
        drive::usageError("no subcommand");
    // Options alone drive the engine: shdsl-drive --init 0,0 --until INIT_DONE.
    if (args[0].rfind("--", 0) == 0)
        args.insert(args.begin(), "engine");
    auto it = drive::registry().find(args[0]);
    if (it == drive::registry().end())
        drive::usageError("unknown subcommand '" + args[0] + "'");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    for (auto& a : rest)
        if (a == "--help" || a == "-h") {
            // Checked before the clock options behind the subcommand are parsed, so a bad one
            // there does not hide the help.
            printf("%s\n", it->second->help);
            return 0;
        }
    return it->second->run(drive::takeCommonOptions(rest));
}
