// The simulated module's record of what happened to it: one line per decoded
// event (FPGA write, loader step, chip reset or strap, PHY register access,
// anomaly, ...), stamped with simulator time. Kinds are registered by the part
// of the simulator that writes them; a per-access kind exists but is off unless
// asked for.
#pragma once

#include <stdint.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct TraceEntry {
    int64_t timeNs;    // simulator time (0 at power-on)
    std::string kind;
    std::string text;
};

class Trace {
public:
    // Registers a kind; recorded from then on when enabled.
    void defineKind(const std::string& kind, const std::string& help, bool enabled = true);
    bool hasKind(const std::string& kind) const;
    std::map<std::string, std::string> kinds() const;  // kind -> help
    // False for an unknown kind.
    bool setEnabled(const std::string& kind, bool on);
    bool enabled(const std::string& kind) const;
    // Turns every kind on or off at once.
    void setAllEnabled(bool on);

    // Adds a line when its kind is enabled. A kind nobody registered is a
    // mistake in the simulator: the line is kept under "undefined:<kind>".
    void add(int64_t timeNs, const std::string& kind, const std::string& text);

    // Lines kept, all or of one kind.
    std::vector<TraceEntry> entries(const std::string& kind = std::string()) const;
    // The same as text, one formatted line each.
    std::string dump(const std::string& kind = std::string()) const;
    // FNV-1a over every formatted line ever added, in order: equal runs give
    // equal hashes, also when old lines were dropped from memory.
    uint64_t hash() const;
    uint64_t lines() const;    // lines ever added
    uint64_t dropped() const;  // lines no longer kept
    void clear();

    // "   1.500000 kind    text"
    static std::string format(const TraceEntry& e);

private:
    mutable std::mutex lock_;
    std::map<std::string, std::pair<std::string, bool>> kinds_;
    std::deque<TraceEntry> entries_;
    uint64_t hash_ = 1469598103934665603ULL;
    uint64_t lines_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace sim
