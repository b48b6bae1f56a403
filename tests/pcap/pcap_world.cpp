/*
 * Builds the surroundings for a capture inside the test process and runs the object there. The
 * constructor lays out the unit root with its directories and socket buffer values and then opens
 * the report sink; run() hands the sink a factory, the set-up message and a stop action. The
 * reports come back as an ObjectRun, which results() turns into records while it checks their
 * type, size and order. The stop is a real SIGTERM to the whole process, so the destructor
 * restores the default handlers.
 */
#include "pcap_world.h"

#include "cb500nettest_pcap.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace pcaptest {

namespace {

// Wraps a capture class so that it binds to the device the test names. The name is written after
// T::init(), so a value the base sets there does not win.
template <class T>
class OnDev : public T {
public:
    OnDev(int port, const std::string& dev) : T(port, 0x51), dev_(dev) {}
    int init() override
    {
        T::init();
        snprintf(this->m_szBindDevName, sizeof this->m_szBindDevName, "%s", dev_.c_str());
        return 0;
    }

private:
    std::string dev_;
};

}  // namespace

void writePcap(const std::string& path, const std::vector<std::vector<uint8_t>>& frames)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The magic number marks microsecond timestamps, version 2.4 is the classic format, and link
    // type 1 is Ethernet. The fields are written in the machine's own byte order, which readers
    // detect from the magic.
    stPCap_File_Header h = {0xa1b2c3d4u, 2, 4, 0, 0, 65535, 1};
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    uint32_t sec = 1700000000;
    for (const auto& f : frames) {
        stPCap_Packet_Header p = {sec++, 0, static_cast<uint32_t>(f.size()), static_cast<uint32_t>(f.size())};
        out.write(reinterpret_cast<const char*>(&p), sizeof p);
        out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
}

PCapWorld::PCapWorld()
{
    root_ = std::make_unique<b500test::UnitRoot>();
    if (system(("mkdir -p " + root() + "/tmp " + root() + "/proc/sys/net/core " + root() + "/run/tengecap/eth5")
                   .c_str()) != 0)
        throw std::runtime_error("cannot build the unit root");
    for (const char* name : {"rmem_default", "rmem_max", "wmem_max", "wmem_default"})
        write(std::string("/proc/sys/net/core/") + name, "212992\n");
    sink_ = std::make_unique<b500test::ReportSink>();
    if (!sink_->ok())
        throw std::runtime_error("no report sink");
}

PCapWorld::~PCapWorld()
{
    // The capture's handlers raise a flag of an object that is gone.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
}

void PCapWorld::write(const std::string& rel, const std::string& text) const
{
    // rel must start with a slash because it is appended to the root as it stands, and its
    // directory must exist, since the stream does not create one.
    std::ofstream(root() + rel, std::ios::binary | std::ios::trunc) << text;
}

ObjectRun PCapWorld::run(int port, const std::string& dev, const stIPC_PCap_setup& setup,
                         const std::function<bool(const AgentReport&)>& stopWhen, int boundMs, bool b500Class)
{
    auto make = [&]() -> CNetTest* {
        if (b500Class)
            return new OnDev<CB500NetTest_PCap>(port, dev);
        return new OnDev<CKQ500NetTest_PCap>(port, dev);
    };
    return b500test::runObject(*sink_, make, &setup, sizeof setup, stopWhen, [] { kill(getpid(), SIGTERM); },
                               boundMs);
}

std::vector<stIPC_PCap_result> results(const ObjectRun& r)
{
    std::vector<stIPC_PCap_result> out;
    // A step other than 4 counts as final. The checks do not abort, so a run without reports fails
    // here and still returns an empty list.
    int finals = 0;
    for (const AgentReport& rep : r.reports) {
        EXPECT_EQ(rep.type, eIPC_rpt_PCap_result);
        EXPECT_EQ(rep.payload.size(), sizeof(stIPC_PCap_result));
        out.push_back(rep.as<stIPC_PCap_result>());
        finals += out.back().overall_step != 4;
    }
    EXPECT_EQ(finals, 1) << "exactly one final report";
    if (!out.empty())
        EXPECT_NE(out.back().overall_step, 4u) << "the final report comes last";
    return out;
}

stIPC_PCap_setup pcapSetup(uint32_t bufferSize, uint32_t filterMode, uint32_t protocol)
{
    stIPC_PCap_setup s = {};
    s.switch_on = 1;
    s.buffer_size = bufferSize;
    s.filterMode = filterMode;
    s.protocol = protocol;
    return s;
}

}  // namespace pcaptest
