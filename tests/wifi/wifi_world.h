// A world for running the Wi-Fi tests' objects inside the test process: a
// private network namespace with the adapter's stand-in interface "wl0" (one
// end of a veth pair), a unit root with the Wi-Fi stand-in installed as the
// unit's two programs, the WEXT stand-in's files, and the report sink. The
// object runs on a thread of its own while the test collects its reports and
// decides when to stop it (the exit flag, as the stop command's SIGTERM sets).
#pragma once

#include "netsignal.h"
#include "report_sink.h"
#include "unit_root.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wifitest {

using b500test::AgentReport;

using b500test::ObjectRun;

class WifiWorld {
public:
    WifiWorld();
    ~WifiWorld();
    // "" when the world can be built, else why not (root, namespaces).
    static std::string unavailable();

    const std::string& root() const { return root_->path(); }
    std::string standIn(const std::string& name) const { return root() + "/run/wifi-standin/" + name; }
    void write(const std::string& rel, const std::string& text) const;
    void scanScript(const std::string& text, int run = -1) const;
    void supplicantScript(const std::string& text) const { write("/run/wifi-standin/supplicant", text); }
    // The WEXT stand-in's data for wl0 (kernel layouts).
    void wextData(const std::vector<uint8_t>& maxQual, const std::vector<uint8_t>& qual) const;
    // The recorded runs of a program (one line each, words tab-separated).
    std::vector<std::string> runs(const std::string& role) const;
    // Our children still there (programs that outlived their test).
    std::vector<pid_t> leftovers() const;

    // Runs the object (port 1, bind device wl0): init, setting, start, main
    // loop, delete. stopWhen sees each report; true sets the exit flag. The
    // run is bounded by boundMs (then the exit flag is set too).
    template <class T, class Setup>
    ObjectRun run(const Setup& setup, const std::function<bool(const AgentReport&)>& stopWhen, int boundMs = 60000)
    {
        return runObject([] { return makeOnWl0<T>(); }, &setup, sizeof setup, stopWhen, boundMs);
    }

    using Factory = std::function<class CNetTest*()>;
    ObjectRun runObject(const Factory& make, const void* setup, int size,
                  const std::function<bool(const AgentReport&)>& stopWhen, int boundMs);

private:
    template <class T>
    static CNetTest* makeOnWl0();

    std::unique_ptr<b500test::UnitRoot> root_;
    std::unique_ptr<b500test::ReportSink> sink_;
};

// Bound to wl0 whatever the port map says.
template <class T>
class OnWl0 : public T {
public:
    OnWl0() : T(1, 0x51) {}
    int init() override
    {
        T::init();
        snprintf(this->m_szBindDevName, sizeof this->m_szBindDevName, "%s", "wl0");
        return 0;
    }
};

template <class T>
CNetTest* WifiWorld::makeOnWl0()
{
    return new OnWl0<T>();
}

// Never stops on a report: the run ends by itself (or at its bound).
inline bool never(const AgentReport&) { return false; }

}  // namespace wifitest
