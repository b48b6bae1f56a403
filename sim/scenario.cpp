// Scenario files: a JSON object whose keys set up the simulated module. Every
// part registers the keys it understands; an unknown key is an error.
#include "choices.h"
#include "sim_parts.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

using nlohmann::json;

namespace {

// The result is false in every case, so a check can store its reason and leave with one return
// statement. A null why drops the text.
bool fail(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

// Takes only JSON true and false; 0 and 1 are refused. On failure out keeps its value, which lets
// callers preload it with the current setting.
bool getBool(const json& v, const std::string& path, bool* out, std::string* why)
{
    if (!v.is_boolean())
        return fail(why, path + ": expected true or false");
    *out = v.get<bool>();
    return true;
}

// Both bounds are inclusive, and out is written only after every check has passed. A number
// written as 3.0 is a float to the JSON library and is refused.
bool getInt(const json& v, const std::string& path, int64_t lo, int64_t hi, int64_t* out, std::string* why)
{
    if (!v.is_number_integer())
        return fail(why, path + ": expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
    int64_t x;
    if (v.is_number_unsigned()) {
        // The library keeps non-negative parsed integers as unsigned. A value such as 2^63 would
        // turn negative in the cast and could slip past the range check, so it is stopped here.
        uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX))
            return fail(why, path + ": out of range");
        x = static_cast<int64_t>(u);
    } else {
        x = v.get<int64_t>();
    }
    if (x < lo || x > hi)
        return fail(why, path + ": " + std::to_string(x) + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    *out = x;
    return true;
}

// Checks that obj is an object whose keys are all among allowed.
bool checkObject(const json& obj, const std::string& path, std::initializer_list<const char*> allowed, std::string* why)
{
    // Only unknown keys are refused; none is required, so an empty object passes. The path leads
    // the reported name, as in 'phy.id4'.
    if (!obj.is_object())
        return fail(why, path + ": expected an object");
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool ok = false;
        for (const char* a : allowed)
            ok = ok || it.key() == a;
        if (!ok)
            return fail(why, "unknown scenario key '" + path + "." + it.key() + "'");
    }
    return true;
}

// Shared body of the true/false keys. The setter is a plain function pointer, so the lambdas
// passed in must not capture anything.
bool boolKey(ModuleSim& sim, const json& v, const char* key, void (*apply)(ModuleSim&, bool), std::string* why)
{
    bool b;
    if (!getBool(v, key, &b, why))
        return false;
    apply(sim, b);
    return true;
}

}  // namespace

// Registers one handler per top-level key; nothing is applied here. applyScenario later calls the
// handlers with the simulator's lock held, and each returns false with a reason when its value
// does not fit.
void declareScenarioKeys(ModuleSim& sim)
{
    sim.defineScenarioKey("seed", "seed of the simulator's random numbers (integer >= 0)", [](ModuleSim& s, const json& v, std::string* why) {
        // The second test admits a non-negative value held as a signed integer, which a document
        // built in code may contain. Unlike getInt, this accepts the full unsigned 64-bit range.
        if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0))
            return fail(why, "seed: expected an integer >= 0");
        s.setSeed(v.get<uint64_t>());
        s.note("sim", "seed " + std::to_string(v.get<uint64_t>()));
        return true;
    });
    sim.defineScenarioKey("strict", "true: every anomaly goes to the strict handler", [](ModuleSim& s, const json& v, std::string* why) {
        return boolKey(s, v, "strict", [](ModuleSim& m, bool b) { m.setStrict(b); }, why);
    });
    sim.defineScenarioKey("trace", "false: record no trace at all", [](ModuleSim& s, const json& v, std::string* why) {
        // This sets the flag of every kind defined so far, so true also switches on kinds that
        // were defined as disabled.
        return boolKey(s, v, "trace", [](ModuleSim& m, bool b) { m.trace().setAllEnabled(b); }, why);
    });
    sim.defineScenarioKey("register_trace", "true: trace every register access", [](ModuleSim& s, const json& v, std::string* why) {
        return boolKey(s, v, "register_trace", [](ModuleSim& m, bool b) { m.setRegisterTrace(b); }, why);
    });
    sim.defineScenarioKey("mdio_busy_reads", "status reads an MDIO transaction stays busy for (0..100)",
                          [](ModuleSim& s, const json& v, std::string* why) {
                              int64_t n;
                              if (!getInt(v, "mdio_busy_reads", 0, 100, &n, why))
                                  return false;
                              s.setMdioBusyReads(static_cast<unsigned>(n));
                              return true;
                          });
    sim.defineScenarioKey("phy", "{id2, id3}: the PHY's identifier registers", [](ModuleSim& s, const json& v, std::string* why) {
        if (!checkObject(v, "phy", {"id2", "id3"}, why))
            return false;
        // Starting from the current registers leaves an identifier unchanged when its key is
        // absent.
        int64_t id2 = s.phyReg(2), id3 = s.phyReg(3);
        // The contains test must come first, because indexing a const object with a missing key is
        // not allowed. If either value is bad, neither identifier is set.
        if ((v.contains("id2") && !getInt(v["id2"], "phy.id2", 0, 0xFFFF, &id2, why)) ||
            (v.contains("id3") && !getInt(v["id3"], "phy.id3", 0, 0xFFFF, &id3, why)))
            return false;
        s.setPhyId(static_cast<uint16_t>(id2), static_cast<uint16_t>(id3));
        return true;
    });
    sim.defineScenarioKey("ima", "{links_in_data 0..4, partner_ima, partner_links 0..4}: the IMA block's line inputs",
                          [](ModuleSim& s, const json& v, std::string* why) {
                              if (!checkObject(v, "ima", {"links_in_data", "partner_ima", "partner_links"}, why))
                                  return false;
                              // Works on a copy of the current inputs: absent keys keep their
                              // settings, and a bad value returns before anything is stored.
                              ImaInputs in = s.imaInputs();
                              int64_t n;
                              if (v.contains("links_in_data")) {
                                  if (!getInt(v["links_in_data"], "ima.links_in_data", 0, 4, &n, why))
                                      return false;
                                  // Turns a count into a mask of the lowest links: 3 gives 8 - 1 =
                                  // 7, links 0 to 2; 0 gives no link and 4 gives 15.
                                  in.linksInData = (1u << n) - 1;
                              }
                              if (v.contains("partner_ima") && !getBool(v["partner_ima"], "ima.partner_ima", &in.partnerIma, why))
                                  return false;
                              if (v.contains("partner_links")) {
                                  if (!getInt(v["partner_links"], "ima.partner_links", 0, 4, &n, why))
                                      return false;
                                  in.partnerLinks = static_cast<unsigned>(n);
                              }
                              s.setImaInputs(in);
                              return true;
                          });
    sim.defineScenarioKey("faults", "[{name, parameters..., count, after_ms, for_ms}]: faults to arm",
                          [](ModuleSim& s, const json& v, std::string* why) {
                              if (!v.is_array())
                                  return fail(why, "faults: expected an array of objects");
                              // Faults are armed one by one in array order. If entry 2 is refused,
                              // entries 0 and 1 have already been armed. An empty array arms
                              // nothing.
                              for (size_t i = 0; i < v.size(); ++i) {
                                  std::string path = "faults[" + std::to_string(i) + "]";
                                  const json& f = v[i];
                                  if (!f.is_object() || !f.contains("name") || !f["name"].is_string())
                                      return fail(why, path + ": expected an object with a \"name\"");
                                  FaultParams params;
                                  // Every key besides the name is passed on as an integer
                                  // parameter, including count, after_ms and for_ms; armFault
                                  // decides whether the set is acceptable.
                                  for (auto it = f.begin(); it != f.end(); ++it) {
                                      if (it.key() == "name")
                                          continue;
                                      int64_t x;
                                      // The fault's own definition bounds it from below.
                                      if (!getInt(it.value(), path + "." + it.key(), INT32_MIN, INT32_MAX, &x, why))
                                          return false;
                                      params[it.key()] = x;
                                  }
                                  // Kept apart from why so that the array position can be put in
                                  // front of it.
                                  std::string reason;
                                  if (!s.armFault(f["name"].get<std::string>(), params, &reason))
                                      return fail(why, path + ": " + reason);
                              }
                              return true;
                          });
}

// The helpers above are local to this source file; these two wrappers give the other parts the
// same checks and wording.
bool scenarioFail(std::string* why, const std::string& text) { return fail(why, text); }

bool scenarioKeysIn(const json& v, const std::string& path, std::initializer_list<const char*> allowed, std::string* why)
{
    return checkObject(v, path, allowed, why);
}

void ModuleSim::defineScenarioKey(const std::string& key, const std::string& help, ScenarioHandler handler)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Registering a key again replaces its help text and handler.
    scenarioKeys_[key] = {help, std::move(handler)};
}

std::map<std::string, std::string> ModuleSim::scenarioKeys() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::map<std::string, std::string> out;
    for (auto& [k, v] : scenarioKeys_)
        out[k] = v.first;
    return out;
}

bool ModuleSim::applyScenario(const json& doc, std::string* why)
{
    // Held for the whole document, so a bus access from another thread cannot fall between two
    // keys. The lock is recursive because handlers call back into the simulator on this thread.
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!doc.is_object())
        return fail(why, "a scenario is a JSON object");
    // Every key is known before anything is applied.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (!scenarioKeys_.count(it.key()))
            return fail(why, "unknown scenario key '" + it.key() + "'");
    // The JSON object iterates in sorted key order, not file order, so "faults" runs before
    // "seed". Values are checked only by their handlers: when one fails, the keys before it stay
    // applied.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (!scenarioKeys_[it.key()].second(*this, it.value(), why))
            return false;
    return true;
}

bool ModuleSim::applyScenarioText(const std::string& text, std::string* why)
{
    // The last argument turns exceptions off; a syntax error then shows up as a discarded value.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded())
        return fail(why, "not valid JSON");
    return applyScenario(doc, why);
}

bool ModuleSim::loadScenarioFile(const std::string& path, std::string* why)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(why, path + ": " + strerror(errno));
    struct stat st;
    constexpr off_t kMaxScenario = 1 << 20;
    // The check uses the open descriptor, so it describes the very file that is read below. It
    // also bounds the buffer: 1048576 bytes still pass, one more does not.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxScenario) {
        close(fd);
        return fail(why, path + ": not a regular file of at most 1 MiB");
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    ssize_t n = read(fd, text.data(), text.size());
    close(fd);
    // Catches both a read error (-1) and a file that shrank after fstat. An empty file gets past
    // this and fails as invalid JSON.
    if (n != st.st_size)
        return fail(why, path + ": short read");
    std::string reason;
    if (!applyScenarioText(text, &reason))
        return fail(why, path + ": " + reason);
    return true;
}

}  // namespace sim
