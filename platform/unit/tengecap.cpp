/*
 * Runs the capture commands either as an ioctl on the network driver or as a replay of a pcap
 * file, with driver() choosing between the two. A capture starts with begin(), where the replay
 * loads its frames and script and clears its counters; queries then report readiness and reads
 * move forward through the frames. Both ways use the same command block and return errors as errno
 * values rather than leaving them in errno.
 */
#include "tengecap.h"

#include "unitpath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#ifndef SIOCETHTOOL
#define SIOCETHTOOL 0x8946
#endif

namespace tengecap {

namespace {

#if UINTPTR_MAX == 0xffffffffu
// The driver of the unit's 10GE port.
class IoctlDriver : public Driver {
public:
    void begin(const char*) override {}
    int query(const char* dev, CommandBlock* block) override
    {
        block->command = CAPTURE_CMD_QUERY;
        return request(dev, block);
    }
    int read(const char* dev, CommandBlock* block, uint8_t* buf, const uint8_t** data) override
    {
        block->command = CAPTURE_CMD_READ;
        // The cast loses nothing because this class is compiled only where pointers are 32 bits
        // wide. After the call the field is read again, since the answer may name a different
        // buffer.
        block->address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf));
        int err = request(dev, block);
        *data = err ? nullptr : reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(block->address));
        return err;
    }

private:
    static int request(const char* dev, CommandBlock* block)
    {
        // The ioctl needs some socket to travel on; the interface is chosen by the name in ifr,
        // not by this socket.
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return errno;
        struct ifreq ifr;
        memset(&ifr, 0, sizeof ifr);
        // Copies at most 15 characters; the memset before it supplies the terminating zero that
        // strncpy omits for a long name.
        strncpy(ifr.ifr_name, dev, IFNAMSIZ - 1);
        ifr.ifr_data = reinterpret_cast<char*>(block);
        int rc = ioctl(s, SIOCETHTOOL, &ifr);
        // Taken before close(), which could overwrite errno.
        int err = rc < 0 ? errno : 0;
        close(s);
        return err;
    }
};
#endif

// Goes through memcpy because the field may lie at an unaligned address.
uint32_t rd32(const uint8_t* p, bool swap)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}

// The frames of a classic pcap file (either byte order); empty when the file
// is not one.
std::vector<std::vector<uint8_t>> loadPcap(const std::string& path)
{
    std::vector<std::vector<uint8_t>> frames;
    FILE* f = fopen(path.c_str(), "rbe");
    if (!f)
        return frames;
    uint8_t head[24];
    if (fread(head, 1, sizeof head, f) == sizeof head) {
        uint32_t magic;
        memcpy(&magic, head, 4);
        // The magic is read in host order, so a reversed value means the file's other fields need
        // swapping too. Each byte order has two magics, for microsecond and nanosecond timestamps;
        // the timestamps are not used here.
        bool swap = magic == 0xd4c3b2a1u || magic == 0x4d3cb2a1u;
        if (swap || magic == 0xa1b2c3d4u || magic == 0xa1b23c4du) {
            uint8_t rec[16];
            while (fread(rec, 1, sizeof rec, f) == sizeof rec) {
                uint32_t caplen = rd32(rec + 8, swap);
                // Bounds the allocation when a length is corrupt. The frames read so far are kept,
                // as they are when the last record is cut short.
                if (caplen > 262144)
                    break;
                std::vector<uint8_t> frame(caplen);
                if (caplen && fread(frame.data(), 1, caplen, f) != caplen)
                    break;
                frames.push_back(std::move(frame));
            }
        }
    }
    fclose(f);
    return frames;
}

// Writes the length big-endian into bytes 2 and 3: 1514 (0x05EA) becomes 00 00 05 EA.
void putPrefix(uint8_t* at, uint16_t len)
{
    at[0] = 0;
    at[1] = 0;
    at[2] = static_cast<uint8_t>(len >> 8);
    at[3] = static_cast<uint8_t>(len);
}

// A stand-in for the driver: the frames of a capture file, as scripted.
class StandInDriver : public Driver {
public:
    void begin(const char* dev) override
    {
        const std::string dir = b500::unitPath(std::string("/run/tengecap/") + dev);
        frames_ = loadPcap(dir + "/capture.pcap");
        next_ = 0;
        queries_ = 0;
        reads_ = 0;
        script_ = Script();
        script_.allPackets = static_cast<long>(frames_.size());
        std::ifstream in(dir + "/script");
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string key;
            // A key without a number leaves 0 here, so a bare "batch" means no limit.
            long value = 0;
            words >> key >> value;
            if (key == "ready_after")
                script_.readyAfter = value;
            else if (key == "all_packets")
                script_.allPackets = value;
            else if (key == "batch")
                script_.batch = value;
            else if (key == "null_address")
                script_.nullAddress = true;
            else if (key == "fail_query")
                script_.failQuery = true;
            else if (key == "fail_read")
                script_.failRead = true;
            else if (key == "zero_length_at")
                script_.zeroAt = value;
            else if (key == "past_buffer")
                script_.pastBuffer = true;
        }
    }

    int query(const char*, CommandBlock* block) override
    {
        block->command = CAPTURE_CMD_QUERY;
        if (script_.failQuery)
            return EIO;
        ++queries_;
        // With ready_after 2, queries 1 and 2 answer state 1 and the third answers 2. Once the
        // frames are used up the state goes back to 1.
        block->state = queries_ > script_.readyAfter && next_ < frames_.size() ? uint32_t{kStateReady} : 1u;
        block->all_packets = static_cast<uint32_t>(script_.allPackets);
        return 0;
    }

    int read(const char*, CommandBlock* block, uint8_t* buf, const uint8_t** data) override
    {
        block->command = CAPTURE_CMD_READ;
        *data = nullptr;
        if (script_.failRead)
            return EIO;
        const size_t size = block->buf_size;
        size_t off = 0;
        uint32_t count = 0;
        // A batch of 0 or less sets no limit, leaving the buffer size to end the loop.
        while (next_ < frames_.size() && (script_.batch <= 0 || static_cast<long>(count) < script_.batch)) {
            const std::vector<uint8_t>& f = frames_[next_];
            // next_ has not moved yet, so a frame that does not fit is kept for the next read.
            if (off + 4 + f.size() > size)
                break;
            // Only the prefix is altered: the frame's bytes are still copied and counted in off.
            // The default zeroAt of -1 matches no frame.
            const bool zero = reads_ == 0 && static_cast<long>(count) == script_.zeroAt;
            putPrefix(buf + off, zero ? 0 : static_cast<uint16_t>(f.size()));
            memcpy(buf + off + 4, f.data(), f.size());
            off += 4 + f.size();
            ++count;
            ++next_;
        }
        if (script_.pastBuffer) {
            // Filler frames of zeros up to the buffer's end, then a prefix
            // whose frame runs one byte past it; all counted.
            while (size - off > 4 + 65535) {
                putPrefix(buf + off, 65535);
                memset(buf + off + 4, 0, 65535);
                off += 4 + 65535;
                ++count;
            }
            if (size - off >= 4) {
                // For an empty 1,048,576-byte buffer, 15 fillers of 65,539 bytes leave 65,491. The
                // last prefix then says 65,488, which with its own 4 bytes makes 65,492, one more
                // than remains.
                putPrefix(buf + off, static_cast<uint16_t>(size - off - 4 + 1 > 65535 ? 65535 : size - off - 4 + 1));
                ++count;
            }
        }
        ++reads_;
        block->delivered = count;
        // The 1 merely marks the address as non-null; the usable pointer is returned through data.
        block->address = script_.nullAddress ? 0 : 1;
        *data = script_.nullAddress ? nullptr : buf;
        return 0;
    }

private:
    struct Script {
        long readyAfter = 0;
        long allPackets = 0;
        long batch = 0;
        bool nullAddress = false;
        bool failQuery = false;
        bool failRead = false;
        long zeroAt = -1;
        bool pastBuffer = false;
    };
    std::vector<std::vector<uint8_t>> frames_;
    size_t next_ = 0;
    long queries_ = 0;
    long reads_ = 0;
    Script script_;
};

}  // namespace

Driver* driver()
{
    // Static, so the position in the capture survives between calls to driver().
    static StandInDriver standIn;
    // Tested before the ioctl backend, so a fake root wins in the 32-bit build as well.
    if (!b500::fakeRoot().empty())
        return &standIn;
#if UINTPTR_MAX == 0xffffffffu
    static IoctlDriver ioctlDriver;
    return &ioctlDriver;
#else
    return nullptr;
#endif
}

}  // namespace tengecap
