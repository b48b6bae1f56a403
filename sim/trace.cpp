/*
 * Keeps a bounded log of trace lines, sorted into named kinds that can be switched on and off.
 * Kinds are defined first; add then drops lines of disabled kinds, and formats, hashes, counts and
 * stores the rest. The hash and line count cover lines already pushed out of the log, so they
 * describe the whole run since the last clear. One mutex guards all of it.
 */
#include "trace.h"

#include "choices.h"

#include <cinttypes>
#include <cstdio>

namespace sim {

void Trace::defineKind(const std::string& kind, const std::string& help, bool enabled)
{
    std::lock_guard<std::mutex> g(lock_);
    kinds_[kind] = {help, enabled};
}

bool Trace::hasKind(const std::string& kind) const
{
    std::lock_guard<std::mutex> g(lock_);
    return kinds_.count(kind) != 0;
}

std::map<std::string, std::string> Trace::kinds() const
{
    std::lock_guard<std::mutex> g(lock_);
    std::map<std::string, std::string> out;
    for (auto& [k, v] : kinds_)
        out[k] = v.first;
    return out;
}

bool Trace::setEnabled(const std::string& kind, bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = kinds_.find(kind);
    if (it == kinds_.end())
        return false;
    it->second.second = on;
    return true;
}

bool Trace::enabled(const std::string& kind) const
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = kinds_.find(kind);
    return it != kinds_.end() && it->second.second;
}

void Trace::setAllEnabled(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    for (auto& [k, v] : kinds_)
        v.second = on;
}

std::string Trace::format(const TraceEntry& e)
{
    char stamp[48];
    // Prints seconds and microseconds, cutting off the rest: 1234567890 ns becomes 1.234567.
    snprintf(stamp, sizeof stamp, "%4" PRId64 ".%06" PRId64 " %-8s ", e.timeNs / 1000000000, (e.timeNs % 1000000000) / 1000,
             e.kind.c_str());
    return stamp + e.text;
}

void Trace::add(int64_t timeNs, const std::string& kind, const std::string& text)
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = kinds_.find(kind);
    TraceEntry e{timeNs, kind, text};
    // A kind nobody defined has no flag to consult, so its line is kept under a marked name.
    if (it == kinds_.end())
        e.kind = "undefined:" + kind;
    else if (!it->second.second)
        return;
    std::string line = format(e) + "\n";
    // The hash takes in the formatted text, so changing the format changes every hash.
    for (unsigned char c : line) {
        hash_ ^= c;
        hash_ *= 1099511628211ULL;
    }
    ++lines_;
    entries_.push_back(std::move(e));
    if (entries_.size() > choices::kTraceKeep) {
        entries_.pop_front();
        ++dropped_;
    }
}

std::vector<TraceEntry> Trace::entries(const std::string& kind) const
{
    std::lock_guard<std::mutex> g(lock_);
    std::vector<TraceEntry> out;
    for (auto& e : entries_)
        if (kind.empty() || e.kind == kind)
            out.push_back(e);
    return out;
}

std::string Trace::dump(const std::string& kind) const
{
    std::string out;
    // entries takes the lock itself and returns a copy; holding the non-recursive mutex here too
    // would deadlock.
    for (auto& e : entries(kind))
        out += format(e) + "\n";
    return out;
}

uint64_t Trace::hash() const
{
    std::lock_guard<std::mutex> g(lock_);
    return hash_;
}

uint64_t Trace::lines() const
{
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
}

uint64_t Trace::dropped() const
{
    std::lock_guard<std::mutex> g(lock_);
    return dropped_;
}

void Trace::clear()
{
    std::lock_guard<std::mutex> g(lock_);
    // Kinds and their flags survive a clear.
    entries_.clear();
    hash_ = 1469598103934665603ULL;
    lines_ = dropped_ = 0;
}

}  // namespace sim
