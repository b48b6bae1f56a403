// The simulated FPGA image file: a text header, then filler bytes.
//
//   SHDSL-SIM-RBF 1
//   type=atm                         top | pt | atm
//   version=5348,0003,07E8,0001      the four version words, hex
//   selftest=fail2                   optional: fail1 | fail2 | block:K
//   <empty line>
//   <filler>
//
// The header stands for the bitstream: the simulated FPGA configures itself
// from it, and an image whose header is bad is rejected like a corrupt
// bitstream.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

struct RbfImage {
    std::string type;                 // "top", "pt" or "atm"
    uint16_t version[4] = {0, 0, 0, 0};
    std::string selftest;             // as written, "" when absent
    uint16_t scratchStuck0 = 0;       // bits of the scratch register stuck at 0
    int blockFaultIndex = -1;         // self-test memory word that fails, -1 none
    size_t headerBytes = 0;           // up to and including the empty line
};

// Parses the header at the start of data. False with the reason when it is not
// a complete, valid header.
bool parseRbf(const uint8_t* data, size_t len, RbfImage* out, std::string* why);

// 1 top, 2 pt, 3 atm; 0 for anything else.
int rbfImageNumber(const std::string& type);

// An image of the given type: header (with the optional self-test fault) and
// kRbfFillerBytes (or filler) bytes from splitmix64(seed). Empty with the reason
// for a bad type or self-test text.
std::vector<uint8_t> makeRbf(const std::string& type, const std::string& selftest, uint64_t seed, std::string* why,
                             size_t filler = static_cast<size_t>(-1));

}  // namespace sim
