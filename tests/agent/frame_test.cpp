// The dispatch frame on a recording manager: which hooks and commands are
// called, in which order, and when the process is told to end.

#include "ckq500netman.h"
#include "cnetbase.h"
#include "ko.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A manager that notes each overridden call in calls. The wifi and netpcap hooks go on to the real
// code so that their log lines can be tested, while the probe, ext1 and stream overrides only
// return a fixed result.
class Recording : public CKQ500NetManager {
public:
    std::vector<std::string> calls;
    bool ext1AsksExit = false;

    int probeNetwork(int port, unsigned) override
    {
        calls.push_back("probe:" + std::to_string(port));
        return 0;
    }
    int onTestCommand_wifi(int* exit_running, int port, unsigned receiver, int type, const void* payload,
                           int size) override
    {
        calls.push_back("wifi");
        // The qualified name runs the CB500NetManager hook itself. A plain call would come back to
        // this override and recurse without end.
        return CB500NetManager::onTestCommand_wifi(exit_running, port, receiver, type, payload, size);
    }
    int onTestCommand_netpcap(int* exit_running, int port, unsigned receiver, int type, const void* payload,
                              int size) override
    {
        calls.push_back("netpcap");
        return CB500NetManager::onTestCommand_netpcap(exit_running, port, receiver, type, payload, size);
    }
    int onTestCommand_ext1(int* exit_running, int, unsigned, int, const void*, int) override
    {
        // The flag has to be read before it is set below. "fresh" means that the dispatcher handed
        // over a zero flag, "stale" that an earlier value was still in it.
        calls.push_back(std::string("ext1:") + (*exit_running == 0 ? "fresh" : "stale"));
        if (ext1AsksExit)
            *exit_running = 1;
        return 0;
    }
    int streamDevOpen(int, stIPC_EthStream_config*) override
    {
        calls.push_back("streamDevOpen");
        // The result is 1 where the hooks give 0. In the order test the 96-byte open row expects
        // this call alone, with no hook before or after it.
        return 1;
    }
    int streamDevClose(int) override
    {
        calls.push_back("streamDevClose");
        return 1;
    }
    int streamConfig(int, stIPC_EthStream_config*) override
    {
        calls.push_back("streamConfig");
        return 1;
    }
    // No stream devices or stream processes in this process.
    CNetTest* allocNetMultiStreamPing(int, unsigned) override { return nullptr; }
    CNetTest* allocNetMultiStreamArp(int, unsigned) override { return nullptr; }
};

// Puts one space between the entries and none at the ends, so no calls at all give an empty string
// that a row can compare with.
std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The exit flag and the log level are globals that outlive a test.
        // AHookThatRanAJobEndsTheProcess leaves the flag at 1, which would fail the checks for 0
        // in any test that ran after it.
        g_bNetAppExitFlag = 0;
        kovalog_set_level("inf");
    }
    void TearDown() override
    {
        g_bNetAppExitFlag = 0;
        __kova_log_level = 0;
    }
};

TEST_F(Frame, OrderOfStreamsHooksAndCommands)
{
    const std::string hooks = "wifi netpcap ext1:fresh";
    // calls is the whole expected sequence. A stream command of full size skips the hooks, but one
    // byte less, 95 instead of 96, sends it through them like an unknown type. The probe runs
    // after the hooks, and the ping stop row expects neither a hook nor a recorded stream call.
    struct Row {
        const char* name;
        int type;
        int size;
        std::string calls;
    } rows[] = {
        {"probe", eIPC_cmd_NETPORT_probe, 0, hooks + " probe:4"},
        {"stream open", eIPC_cmd_EthStream_open, 96, "streamDevOpen"},
        {"stream open, short", eIPC_cmd_EthStream_open, 95, hooks},
        {"stream close", eIPC_cmd_EthStream_close, 0, "streamDevClose"},
        {"stream config", eIPC_cmd_EthStream_config, 96, "streamConfig"},
        {"stream config, short", eIPC_cmd_EthStream_config, 10, hooks},
        {"stream ping stop", eIPC_cmd_EthStream_PING_stop, 0, ""},
        {"stream arp, short", eIPC_cmd_EthStream_ARP_start, 71, hooks},
        {"unknown type", 12345, 0, hooks},
        {"ping, not yet a job", eIPC_cmd_PING, 96, hooks},
    };
    for (const Row& r : rows) {
        // A new manager for each row starts with an empty calls list, so the rows cannot add to
        // each other.
        Recording m;
        std::vector<uint8_t> payload(static_cast<size_t>(r.size), 0);
        b500test::StderrCapture cap;
        // The result is 0 for every row, also for those where the stream override returned 1.
        EXPECT_EQ(m.onTestCommand(4, 77, r.type, payload.data(), r.size), 0);
        std::string log = cap.text();
        EXPECT_EQ(joined(m.calls), r.calls) << r.name;
        EXPECT_NE(log.find("onTestCommand : " + std::to_string(r.type) + " \r\n"), std::string::npos) << log;
        EXPECT_EQ(g_bNetAppExitFlag, 0) << r.name;
    }
}

TEST_F(Frame, HooksTakeTheirCommandsFromTheirSize)
{
    // The sizes come in pairs around each limit: 31 bytes are ignored and 32 are taken for the
    // wifi scan, 183 and 184 for the connect, 75 and 76 for the capture. The 5 in the first
    // capture row shows that a start need not be exactly 1.
    struct Row {
        int type;
        int size;
        int32_t on;
        const char* line;  // nullptr: the hook ignores it
    } rows[] = {
        {eIPC_cmd_WIFISCAN, 31, 1, nullptr},
        {eIPC_cmd_WIFISCAN, 32, 1, "start wifi scan test!"},
        {eIPC_cmd_WIFISCAN, 32, 0, "stop wifi scan test!"},
        {eIPC_cmd_WIFICONN, 183, 1, nullptr},
        {eIPC_cmd_WIFICONN, 184, 1, "start wifi connect test!"},
        {eIPC_cmd_WIFICONN, 184, 0, "stop wifi connect test!"},
        {eIPC_cmd_PCap, 75, 1, nullptr},
        {eIPC_cmd_PCap, 76, 5, "start pcap test!"},
        {eIPC_cmd_PCap, 76, 0, "stop pcap test!"},
    };
    for (const Row& r : rows) {
        Recording m;
        std::vector<uint8_t> payload(static_cast<size_t>(r.size), 0);
        // The on value fills the first four bytes of the payload. The smallest row has 31 bytes,
        // so the copy fits.
        memcpy(payload.data(), &r.on, sizeof r.on);
        b500test::StderrCapture cap;
        m.onTestCommand(1, 2, r.type, payload.data(), r.size);
        std::string log = cap.text();
        std::string what = std::to_string(r.type) + "/" + std::to_string(r.size) + "/" + std::to_string(r.on);
        // All three texts are looked for in every row, so a hook that also reacts to another
        // hook's command fails the test. For the scan row with on = 0, "stop wifi scan test!"
        // contains only the first text, and the other two must be absent.
        for (const char* line : {"wifi scan test!", "wifi connect test!", "pcap test!"}) {
            bool expected = r.line && std::string(r.line).find(line) != std::string::npos;
            EXPECT_EQ(log.find(line) != std::string::npos, expected) << what << "\n" << log;
        }
        if (r.line) {
            // The leading ") " and the newline pin the message from its start to its end, which
            // tells start from stop; the loop above cannot.
            EXPECT_NE(log.find(std::string(") ") + r.line + "\n"), std::string::npos) << what << "\n" << log;
        }
        EXPECT_EQ(g_bNetAppExitFlag, 0) << "no job ran in this process: " << what;
    }
}

TEST_F(Frame, AHookThatRanAJobEndsTheProcess)
{
    Recording m;
    m.ext1AsksExit = true;
    // 4242 comes without a payload, and the three hooks are still called in order. The exit flag
    // can then only come from what ext1 wrote to exit_running.
    m.onTestCommand(1, 2, 4242, nullptr, 0);
    EXPECT_EQ(g_bNetAppExitFlag, 1);
    EXPECT_EQ(joined(m.calls), "wifi netpcap ext1:fresh");
}

TEST_F(Frame, HookOutFlagIsAlwaysWritten)
{
    Recording m;
    // 7 stands for a leftover value. The hook has to overwrite it with 0 even for type 9999, which
    // it does not handle, or a caller would take the leftover for a request to end.
    int flag = 7;
    std::vector<uint8_t> payload(32, 0);
    // Calling the base hook directly leaves out the dispatcher, so the 0 must have been written by
    // the hook itself.
    m.CB500NetManager::onTestCommand_wifi(&flag, 1, 2, 9999, payload.data(), 32);
    EXPECT_EQ(flag, 0);
    flag = 7;
    m.CB500NetManager::onTestCommand_netpcap(&flag, 1, 2, 9999, payload.data(), 32);
    EXPECT_EQ(flag, 0);
}

}  // namespace
