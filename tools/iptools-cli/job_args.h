// The options of iptools-cli's test commands: "--name value",
// "--name=value" and "--flag" words, the options every job shares (port,
// stop, waits), the start and stop records, and secrets read from files.
#pragma once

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

// "--name value", "--name=value" and "--flag" words of one command.
class Args {
public:
    Args(const std::vector<std::string>& words, const std::set<std::string>& values, const std::set<std::string>& flags)
    {
        for (size_t i = 0; i < words.size() && error_.empty(); ++i) {
            const std::string& w = words[i];
            if (w.rfind("--", 0) != 0) {
                error_ = "unexpected word '" + w + "'";
                break;
            }
            std::string name = w.substr(2), value;
            size_t eq = name.find('=');
            bool inline_ = eq != std::string::npos;
            if (inline_) {
                value = name.substr(eq + 1);
                name.resize(eq);
            }
            if (flags.count(name) && !inline_) {
                map_[name] = "1";
            } else if (values.count(name)) {
                if (!inline_) {
                    if (i + 1 >= words.size()) {
                        error_ = "--" + name + " needs a value";
                        break;
                    }
                    value = words[++i];
                }
                map_[name] = value;
            } else {
                error_ = "unknown option --" + name;
            }
        }
    }
    const std::string& error() const { return error_; }
    bool has(const std::string& n) const { return map_.count(n) > 0; }
    std::string get(const std::string& n) const { return has(n) ? map_.at(n) : std::string(); }
    // A whole number within [lo, hi] into *out; absent leaves *out. False on a bad value.
    bool number(const std::string& n, long long lo, long long hi, long long* out)
    {
        if (!has(n))
            return true;
        std::string s = get(n);
        errno = 0;
        char* end = nullptr;
        long long v = strtoll(s.c_str(), &end, 0);
        if (s.empty() || errno || *end || v < lo || v > hi) {
            error_ = "--" + n + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        *out = v;
        return true;
    }
    // Seconds (fractions allowed) as milliseconds.
    bool seconds(const std::string& n, int* ms)
    {
        if (!has(n))
            return true;
        const std::string s = get(n);
        char* end = nullptr;
        double v = strtod(s.c_str(), &end);
        if (s.empty() || *end || !(v >= 0) || v > 86400) {
            error_ = "--" + n + " takes seconds from 0 to 86400";
            return false;
        }
        *ms = static_cast<int>(v * 1000 + 0.5);
        return true;
    }
    // Text into a record field of size bytes, NUL-terminated.
    bool text(const std::string& n, char* field, size_t size)
    {
        std::string s = get(n);
        if (s.size() >= size) {
            error_ = "--" + n + " takes at most " + std::to_string(size - 1) + " characters";
            return false;
        }
        memset(field, 0, size);
        memcpy(field, s.data(), s.size());
        return true;
    }

private:
    std::map<std::string, std::string> map_;
    std::string error_;
};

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
