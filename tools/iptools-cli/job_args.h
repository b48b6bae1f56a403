// The options of iptools-cli's test commands beyond the words themselves
// (args.h): the options every job shares (port, stop, waits), the start and
// stop records, and secrets read from files.
#pragma once

#include "args.h"
#include "runner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace iptools {

// What every test command shares: the port, the stop, and the waits.
inline const std::set<std::string> kJobValues = {"port", "wait", "for"};
inline const std::set<std::string> kJobFlags = {"stop"};

inline std::set<std::string> with(std::set<std::string> a, const std::set<std::string>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// Fills port, stop and waits of job; false with the reason in args.
inline bool jobOptions(Args& a, JobRun* job)
{
    long long port = -1;
    if (!a.number("port", INT32_MIN, INT32_MAX, &port))
        return false;
    if (!a.has("port"))
        return false;
    job->port = static_cast<int32_t>(port);
    job->stopOnly = a.has("stop");
    return a.seconds("wait", &job->waitMs) && a.seconds("for", &job->forMs);
}

// The record as start and stop (switch_on is the first word of each).
template <class Rec>
void setRecords(JobRun* job, Rec rec)
{
    rec.switch_on = 1;
    job->start.assign(reinterpret_cast<const uint8_t*>(&rec), reinterpret_cast<const uint8_t*>(&rec) + sizeof rec);
    rec.switch_on = 0;
    job->stop.assign(reinterpret_cast<const uint8_t*>(&rec), reinterpret_cast<const uint8_t*>(&rec) + sizeof rec);
}

// The first line of a file holding a secret (a password, a key), without its
// line end. Secrets never come from the command line, where other users of
// the unit could read them. what names it in the errors ("password").
inline bool readSecretLine(const std::string& path, char* field, size_t size, const char* what, std::string* why)
{
    std::ifstream in(path);
    if (!in) {
        *why = std::string("cannot read the ") + what + " file " + path;
        return false;
    }
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() >= size) {
        *why = std::string("the ") + what + " takes at most " + std::to_string(size - 1) + " characters";
        return false;
    }
    memset(field, 0, size);
    memcpy(field, line.data(), line.size());
    return true;
}

}  // namespace iptools
