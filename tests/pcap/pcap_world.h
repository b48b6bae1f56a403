// A world for running the capture test's objects inside the test process: a
// unit root (the capture file, the kernel's socket buffer values and the 10GE
// stand-in's files under it), the report sink, and readers and writers of
// classic pcap files. The object runs on a thread of its own; a stop is the
// SIGTERM the stop command sends.
#pragma once

#include "capture_bed.h"
#include "pcap_records.h"
#include "report_sink.h"
#include "unit_root.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pcaptest {

using b500test::AgentReport;
using b500test::ObjectRun;

using Record = b500test::PcapRecord;

// The records of a classic pcap file; false when it is not one.
inline bool readPcap(const std::string& path, std::vector<Record>* out, uint32_t* snaplen = nullptr,
                     uint32_t* linktype = nullptr)
{
    return b500test::readPcapFile(path, out, snaplen, linktype);
}
// A classic pcap file of these frames (caplen = len = their size).
void writePcap(const std::string& path, const std::vector<std::vector<uint8_t>>& frames);

class PCapWorld {
public:
    PCapWorld();
    ~PCapWorld();

    const std::string& root() const { return root_->path(); }
    std::string captureFile() const { return root() + "/tmp/tmp-pcap.pcap"; }
    void write(const std::string& rel, const std::string& text) const;

    // Runs a CKQ500NetTest_PCap (or T) of the port with bind device dev.
    // stopWhen sees each report; true (or the bound) sends SIGTERM.
    ObjectRun run(int port, const std::string& dev, const stIPC_PCap_setup& setup,
                  const std::function<bool(const AgentReport&)>& stopWhen, int boundMs = 60000,
                  bool b500Class = false);

private:
    std::unique_ptr<b500test::UnitRoot> root_;
    std::unique_ptr<b500test::ReportSink> sink_;
};

// The reports of a run as records; exactly one final report (5 or 6) last.
std::vector<stIPC_PCap_result> results(const ObjectRun& r);

stIPC_PCap_setup pcapSetup(uint32_t bufferSize = 0, uint32_t filterMode = 0, uint32_t protocol = 0);

inline bool never(const AgentReport&) { return false; }

}  // namespace pcaptest
