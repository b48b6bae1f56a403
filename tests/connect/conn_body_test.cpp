// The connection job bodies with recording connection objects: which object
// takes a port's old connection down before a connect, which one a
// disconnect uses, and what the port's net-type says afterwards.
#include "cbasenetconnect.h"
#include "cbasenetman.h"
#include "netportmap.h"
#include "unit_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

using b500test::UnitRoot;

namespace {

std::string kindText(int kind)
{
    char text[32];
    CNetBase::writeNetprotoType(static_cast<enet_proto_type>(kind), text);
    return text;
}

// Writes "<n> <kind> <event>" into the log for each call the bodies make;
// n tells the objects apart.
class Recorder : public CBaseNetConnect {
public:
    Recorder(int kind, bool asks, int serial, int port, std::vector<std::string>* log)
        : CBaseNetConnect(port, 0), kind_(kind), asks_(asks), tag_(std::to_string(serial) + " " + kindText(kind)), log_(log)
    {
    }
    int init() override
    {
        CBaseNetConnect::init();
        log_->push_back(tag_ + " init");
        return 0;
    }
    int isNeedDisconnect(const void*) override { return asks_ ? 1 : 0; }
    int disconnectNet(int report) override
    {
        log_->push_back(tag_ + " down(" + std::to_string(report) + ")");
        return 0;
    }
    int onApplyNetConfig(const void*) override
    {
        m_eNetConfProto = static_cast<enet_proto_type>(kind_);
        return 0;
    }
    int connectNet() override
    {
        log_->push_back(tag_ + " up");
        m_eNetProto = m_eNetConfProto;
        return 0;
    }

private:
    int kind_;
    bool asks_;
    std::string tag_;
    std::vector<std::string>* log_;
};

// The IPv4 and IPv6 kinds ask for a take-down before they connect, the
// others do not (as the agent's own connections).
class RecordingManager : public CBaseNetManager {
public:
    CBaseNetConnect* allocNetConnect(int proto, int port, unsigned) override
    {
        const bool asks = proto >= eNET_proto_inet4_static && proto <= eNET_proto_inet6_dhcp;
        return new Recorder(proto, asks, ++serial_, port, &log);
    }
    std::vector<std::string> log;

private:
    int serial_ = 0;
};

class ConnBody : public ::testing::Test {
protected:
    void SetUp() override
    {
        CNetBase::setDaemonPid(getpid());  // the bodies run here, not in a job
        ASSERT_EQ(CNetPortMap::initPortMAP(), 0);
        ASSERT_EQ(CNetPortMap::registerPort(1, "eth9", 0), 0);
    }
    void TearDown() override { CNetPortMap::unregisterPort(1); }

    void setNetType(int kind) { std::ofstream(root_.portDir(1) + "/net-type") << kindText(kind); }

    UnitRoot root_;
};

TEST_F(ConnBody, TheRecordedKindTakesTheOldConnectionDown)
{
    struct Row {
        const char* name;
        int recorded, wanted;
        std::vector<std::string> log;
    } rows[] = {
        {"IPv4 static, then IPv6 static",
         eNET_proto_inet4_static,
         eNET_proto_inet6_static,
         {"1 inet6-static init", "2 inet4-static init", "2 inet4-static down(0)", "3 inet6-static init",
          "3 inet6-static up"}},
        {"IPv6 static, then IPv4 static",
         eNET_proto_inet6_static,
         eNET_proto_inet4_static,
         {"1 inet4-static init", "2 inet6-static init", "2 inet6-static down(0)", "3 inet4-static init",
          "3 inet4-static up"}},
        {"DHCPv4, then autoconfiguration",
         eNET_proto_inet4_dhcp,
         eNET_proto_inet6_auto,
         {"1 inet6-auto init", "2 inet4-dhcp init", "2 inet4-dhcp down(0)", "3 inet6-auto init", "3 inet6-auto up"}},
        {"IPv4 static, then IPv4 DHCP",
         eNET_proto_inet4_static,
         eNET_proto_inet4_dhcp,
         {"1 inet4-dhcp init", "2 inet4-static init", "2 inet4-static down(0)", "3 inet4-dhcp init", "3 inet4-dhcp up"}},
        {"IPv4 static again: the new object itself",
         eNET_proto_inet4_static,
         eNET_proto_inet4_static,
         {"1 inet4-static init", "1 inet4-static down(0)", "1 inet4-static up"}},
        {"IPv4, then PPPoE, which asks for no take-down",
         eNET_proto_inet4_static,
         eNET_proto_ppp_pppoe,
         {"1 ppp-pppoe init", "2 inet4-static init", "2 inet4-static down(0)", "3 ppp-pppoe init", "3 ppp-pppoe up"}},
        {"PPPoE again: nothing taken down", eNET_proto_ppp_pppoe, eNET_proto_ppp_pppoe, {"1 ppp-pppoe init", "1 ppp-pppoe up"}},
        {"nothing up: the plain object takes the VLAN stack down",
         eNET_proto_off,
         eNET_proto_inet6_static,
         {"1 inet6-static init", "2 off init", "2 off down(0)", "3 inet6-static init", "3 inet6-static up"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setNetType(row.recorded);
        RecordingManager mgr;
        mgr.connectNet_child(row.wanted, 1, 0, nullptr);
        EXPECT_EQ(mgr.log, row.log);
        // The next job of the port finds the new kind.
        EXPECT_EQ(CBaseNetConnect::readNetProto(1), row.wanted);

        // A disconnect and the close of the port take down that kind.
        RecordingManager after;
        after.disconnectNet_child(1, 0);
        const std::string kind = kindText(row.wanted);
        EXPECT_EQ(after.log, (std::vector<std::string>{"1 " + kind + " init", "1 " + kind + " down(1)"}));
    }
}

}  // namespace
