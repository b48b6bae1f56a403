// What shdsl-drive engine takes from the simulated module besides the
// snapshot's truth: its trace, the line's ATM cells as a capture file, and the
// EFM counters read once a second at show time.
#pragma once

#include <set>
#include <string>

namespace drive {

// Writes the simulated module's trace, only the given kinds (none: all), to
// path. False with a message on standard error when there is no simulator
// or the file cannot be written.
bool writeSimTrace(const std::string& path, const std::set<std::string>& kinds);
// Writes the cells the line carried, both ways, as ERF ATM cell records
// (type 3: the 4 header bytes without HEC and the 48 payload bytes;
// interface 0 outwards, 1 back), which tshark reads.
bool writeCellCapture(const std::string& path);
// Called often from the drive's loops: once a second of clock time, at show
// time in EFM mode, reads the TC counters (memory 10) and the simulator's MAC
// counter memory of link 0 and prints what changed.
void efmCountersPoll();
// The far end's ATM totals of the OAM link as generated and as read by the
// engine, or an empty text without a simulator.
std::string atmTruth();
// The EFM counters of the first pairs where the far end's traffic counted
// any, each line after a line break; empty without a simulator.
std::string efmTruth(int pairs);

}  // namespace drive
