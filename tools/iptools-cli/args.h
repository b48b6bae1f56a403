// The options of one iptools-cli command: "--name value", "--name=value"
// and "--flag" words, with bounded numbers, seconds and record texts.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace iptools {

// The words of one command, checked against the names it knows.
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
                all_.emplace_back(name, value);
            } else {
                error_ = "unknown option --" + name;
            }
        }
    }
    const std::string& error() const { return error_; }
    // Every value of an option that may come more than once, in order.
    std::vector<std::string> all(const std::string& n) const
    {
        std::vector<std::string> out;
        for (const auto& kv : all_)
            if (kv.first == n)
                out.push_back(kv.second);
        return out;
    }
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
    std::vector<std::pair<std::string, std::string>> all_;
    std::string error_;
};

}  // namespace iptools
