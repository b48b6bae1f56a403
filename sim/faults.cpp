/*
 * Keeps a catalogue of fault definitions and a list of armed faults behind one mutex, and hands an
 * armed fault's parameters to code that asks by name. A name must be defined before it can be
 * armed. Arming lays the caller's parameters over the defaults and turns the millisecond window
 * into absolute simulator nanoseconds. Both take and peek search through findActive, which relies
 * on its caller holding the lock; only take uses up a strike.
 */
#include "faults.h"

#include <algorithm>

namespace sim {

void FaultPlan::define(const FaultDef& def)
{
    std::lock_guard<std::mutex> g(lock_);
    defs_[def.name] = def;
}

bool FaultPlan::known(const std::string& name) const
{
    std::lock_guard<std::mutex> g(lock_);
    return defs_.count(name) != 0;
}

std::vector<FaultDef> FaultPlan::defs() const
{
    std::lock_guard<std::mutex> g(lock_);
    std::vector<FaultDef> out;
    for (auto& [n, s] : defs_)
        out.push_back(s);
    return out;
}

bool FaultPlan::arm(const std::string& name, const FaultParams& params, int64_t nowNs, std::string* why)
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = defs_.find(name);
    if (it == defs_.end()) {
        if (why)
            *why = "unknown fault '" + name + "'";
        return false;
    }
    const FaultDef& def = it->second;
    // Starts from the defaults, which the caller's values then replace one by one. Nothing joins
    // the list until every parameter has passed, so a refusal changes nothing.
    Armed a{name, def.defaults, -1, nowNs, -1};
    for (auto& [key, value] : params) {
        bool own = std::find(def.params.begin(), def.params.end(), key) != def.params.end();
        if (!own && key != "count" && key != "after_ms" && key != "for_ms") {
            if (why)
                *why = "fault '" + name + "' has no parameter '" + key + "'";
            return false;
        }
        if ((key == "after_ms" || key == "for_ms") && value < 0) {
            if (why)
                *why = "fault '" + name + "': " + key + " must not be negative";
            return false;
        }
        // The least value is -1 unless the definition names another for this parameter.
        auto low = def.lowest.find(key);
        const int64_t least = low == def.lowest.end() ? -1 : low->second;
        if (value < least) {
            if (why)
                *why = "fault '" + name + "': " + key + " " + std::to_string(value) + " is below " + std::to_string(least);
            return false;
        }
        a.params[key] = value;
    }
    auto count = a.params.find("count");
    a.remaining = count == a.params.end() ? -1 : count->second;
    if (a.remaining == 0)
        return true;  // armed for no strike at all
    auto after = a.params.find("after_ms");
    if (after != a.params.end())
        a.fromNs = nowNs + after->second * 1000000;
    // The span counts from the delayed start: at time 0, after_ms 100 and for_ms 50 make the fault
    // active from 100000000 ns up to, not including, 150000000 ns.
    auto span = a.params.find("for_ms");
    if (span != a.params.end())
        a.untilNs = a.fromNs + span->second * 1000000;
    armed_.push_back(std::move(a));
    return true;
}

void FaultPlan::disarm(const std::string& name)
{
    std::lock_guard<std::mutex> g(lock_);
    armed_.erase(std::remove_if(armed_.begin(), armed_.end(), [&](const Armed& a) { return a.name == name; }), armed_.end());
}

void FaultPlan::disarmAll()
{
    std::lock_guard<std::mutex> g(lock_);
    armed_.clear();
}

// The earliest armed match wins. The pointer leads into armed_, so it holds only while the lock is
// kept.
const FaultPlan::Armed* FaultPlan::findActive(const std::string& name, int64_t nowNs) const
{
    for (auto& a : armed_)
        if (a.name == name && nowNs >= a.fromNs && (a.untilNs < 0 || nowNs < a.untilNs))
            return &a;
    return nullptr;
}

std::optional<FaultParams> FaultPlan::peek(const std::string& name, int64_t nowNs) const
{
    std::lock_guard<std::mutex> g(lock_);
    const Armed* a = findActive(name, nowNs);
    if (!a)
        return std::nullopt;
    return a->params;
}

std::optional<FaultParams> FaultPlan::take(const std::string& name, int64_t nowNs)
{
    std::lock_guard<std::mutex> g(lock_);
    const Armed* found = findActive(name, nowNs);
    if (!found)
        return std::nullopt;
    auto it = armed_.begin() + (found - armed_.data());
    // Copied first, because the erase below destroys the entry. A count of 2 drops to 1 and goes
    // at the second strike; -1 is not counted down.
    FaultParams params = it->params;
    if (it->remaining > 0 && --it->remaining == 0)
        armed_.erase(it);
    return params;
}

}  // namespace sim
