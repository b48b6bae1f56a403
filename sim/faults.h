// The fault plan: named faults that parts of the simulator consult at the
// moment a fault could strike. Each part registers the faults it knows with
// their parameters; tests and scenarios arm them.
//
// An armed fault is
//   one-shot or counted  "count": it strikes that many times, then disarms
//                        (each fault has its own default; -1 = until disarmed);
//   timed                "after_ms" / "for_ms": active from that long after
//                        arming, for that long (default: at once, for ever).
#pragma once

#include <stdint.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using FaultParams = std::map<std::string, int64_t>;

struct FaultDef {
    std::string name;
    std::vector<std::string> params;  // parameters of its own besides count/after_ms/for_ms
    FaultParams defaults;             // default of each parameter, "count" included
    std::string help;
    FaultParams lowest = {};          // parameters that may go below -1: their least value
};

class FaultPlan {
public:
    void define(const FaultDef& def);
    bool known(const std::string& name) const;
    std::vector<FaultDef> defs() const;

    // Arms name with params (its own and count/after_ms/for_ms) at simulator
    // time nowNs. False with the reason for an unknown fault or parameter.
    bool arm(const std::string& name, const FaultParams& params, int64_t nowNs, std::string* why = nullptr);
    void disarm(const std::string& name);
    void disarmAll();

    // The parameters of the first active arming of name, using one strike of
    // its count; nothing when it is not armed or not active now.
    std::optional<FaultParams> take(const std::string& name, int64_t nowNs);
    // The same without using a strike.
    std::optional<FaultParams> peek(const std::string& name, int64_t nowNs) const;

private:
    struct Armed {
        std::string name;
        FaultParams params;
        int64_t remaining;  // -1: no limit
        int64_t fromNs;
        int64_t untilNs;    // -1: no end
    };
    const Armed* findActive(const std::string& name, int64_t nowNs) const;

    mutable std::mutex lock_;
    std::map<std::string, FaultDef> defs_;
    std::vector<Armed> armed_;
};

}  // namespace sim
