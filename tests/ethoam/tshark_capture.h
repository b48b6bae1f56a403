// tshark as the outside judge of frames on an interface: it captures into a
// pcapng file and its fields are read afterwards, one row per frame. Shared
// by the Ethernet OAM tests and benchmark.
//
// tshark says "Capturing on" a moment before it captures, so a capture counts
// as ready once a probe sent on the interface (a slow-protocols frame of
// subtype 10, which nothing else sends and the module does not answer) is in
// the file. The capture writes its file out only as more frames come, and a
// stop would lose what it holds: fields() waits for the frames the caller
// expects first, sending probes to push them out.
#pragma once

#include "process.h"
#include "test_env.h"

#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ethoamtest {

// Waits, bounded in real time, until pred holds.
inline bool waitFor(const std::function<bool()>& pred, int ms = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class TsharkCapture {
public:
    static constexpr const char* kOamFilter = "ether proto 0x8809 or ether proto 0x8902 or vlan";

    // Captures on iface (in the network namespace netnsFd, -1: ours) what
    // the capture filter lets through; the file goes into dir.
    TsharkCapture(const std::string& dir, const std::string& iface, const std::string& filter = kOamFilter,
                  int netnsFd = -1)
        : iface_(iface), ns_(netnsFd)
    {
        // A file of its own: an earlier capture's would count as this one's.
        static int serial = 0;
        const std::string base = dir + "/" + iface + "-" + std::to_string(++serial);
        file_ = base + ".pcapng";
        err_ = base + ".tshark.err";
        unlink(file_.c_str());
        b500::SpawnOptions o;
        o.stderrPath = err_;
        o.netnsFd = netnsFd;
        std::string why;
        // The probe gets through whatever the filter is; it comes first, as
        // a "vlan" in the filter moves the offsets of what follows it.
        const std::string f = "(ether proto 0x8809 and ether[14] = 10) or (" + filter + ")";
        pid_ = b500::spawnProcess({"tshark", "-q", "-i", iface, "-f", f, "-w", file_}, o, &why);
        if (pid_ <= 0) {
            error_ = "tshark: " + why;
            return;
        }
        if (!waitFor([this] { return b500test::readFile(err_).find("Capturing on") != std::string::npos; })) {
            error_ = "tshark did not start: " + b500test::readFile(err_);
            return;
        }
        bool ready = false;
        for (int i = 0; i < 30 && !ready && error_.empty(); ++i) {
            probe();
            ready = waitFor([this] { return count(true) > 0; }, 1000);
        }
        if (!ready && error_.empty())
            error_ = "tshark captures nothing on " + iface + ": " + b500test::readFile(err_);
    }
    ~TsharkCapture() { stop(); }
    TsharkCapture(const TsharkCapture&) = delete;
    TsharkCapture& operator=(const TsharkCapture&) = delete;

    // "" when capturing, else why not.
    const std::string& error() const { return error_; }

    // Frames in the file so far besides the probes.
    size_t frames() const { return count(false); }

    // Once the file holds minFrames besides the probes (bounded), ends the
    // capture and reads the named fields of every frame but the probes.
    std::vector<std::vector<std::string>> fields(const std::vector<std::string>& names, size_t minFrames,
                                                 std::string* why = nullptr)
    {
        // The capture writes its file out only as more frames come: probes
        // push the last ones out.
        bool all = false;
        for (int i = 0; i < 60 && !all; ++i) {
            all = waitFor([&] { return count(false) >= minFrames; }, 1000);
            if (!all)
                probe();
        }
        if (!all && why)
            *why = std::to_string(count(false)) + " of " + std::to_string(minFrames) + " frames captured";
        stop();
        std::vector<std::string> argv = {"tshark", "-r", file_, "-Y", "!(slow.subtype == 10)", "-T", "fields",
                                         "-E", "separator=|"};
        for (const std::string& n : names) {
            argv.push_back("-e");
            argv.push_back(n);
        }
        b500::ProcessOptions o;
        o.timeoutMs = 120000;
        o.maxOutput = 64 << 20;
        b500::ProcessResult r = b500::runProcess(argv, o);
        if (!r.ok() && why)
            *why = "tshark -r: " + r.error + r.err;
        std::vector<std::vector<std::string>> rows;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> row;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '|');)
                row.push_back(cell);
            row.resize(names.size());
            rows.push_back(row);
        }
        return rows;
    }

    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGINT);
        int status = 0;
        if (!waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 20000)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    // Sends one probe out of the interface, from a packet socket made in the
    // capture's namespace.
    void probe()
    {
        int back = -1;
        if (ns_ >= 0) {
            back = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
            if (back < 0 || setns(ns_, CLONE_NEWNET) != 0) {
                error_ = "cannot enter the capture's namespace";
                if (back >= 0)
                    close(back);
                return;
            }
        }
        const int s = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = static_cast<int>(if_nametoindex(iface_.c_str()));
        if (back >= 0) {
            setns(back, CLONE_NEWNET);
            close(back);
        }
        unsigned char frame[60] = {0x02, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0x88, 0x09, 10};
        if (s < 0 || sendto(s, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            error_ = std::string("probe not sent: ") + strerror(errno);
        if (s >= 0)
            close(s);
    }

    // Frames in the pcapng file (its Enhanced Packet Blocks): the probes or
    // the others.
    size_t count(bool probes) const
    {
        const std::string f = b500test::readFile(file_);
        size_t n = 0;
        for (size_t at = 0; at + 12 <= f.size();) {
            uint32_t type, len;
            memcpy(&type, f.data() + at, 4);
            memcpy(&len, f.data() + at + 4, 4);
            if (len < 12 || at + len > f.size())
                break;
            // Block header, interface, time stamp, lengths: the frame at 28.
            if (type == 6 && len >= 28 + 15) {
                const unsigned char* d = reinterpret_cast<const unsigned char*>(f.data()) + at + 28;
                const bool probe = d[12] == 0x88 && d[13] == 0x09 && d[14] == 10;
                n += probe == probes;
            }
            at += len;
        }
        return n;
    }

    std::string iface_, file_, err_, error_;
    int ns_;
    pid_t pid_ = -1;
};

}  // namespace ethoamtest
