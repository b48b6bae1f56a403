// A temporary packet filter around a transfer test: the missing netfilter
// modules are loaded and an iptables rule dropping incoming TCP to one port
// is added, and afterwards exactly what was added is taken away again, so the
// unit is left as it was found.
//
// Programs (iptables, insmod, rmmod) run through a runner that tests replace
// with a recording one; production uses the process runner.
#pragma once

#include "process.h"

#include <functional>
#include <string>
#include <vector>

// Runs one program and returns what it did; only its standard output is read.
using NetFilterRunner = std::function<b500::ProcessResult(const std::vector<std::string>& argv)>;

// The production runner: the process runner with a deadline.
NetFilterRunner netFilterProcessRunner();

class CB500NetFilter_base {
public:
    explicit CB500NetFilter_base(int iPortID);

    int execApplyFilter();
    int execCancelFilter();

    virtual int onReadFilterSetting(int bOldFilter);
    virtual int onApplyNetFilter();
    virtual int onCancelNetFilter();
    virtual int onScanModuleName(int bOldTable, const char* mod_name);
    virtual int onScanRuleSpec(int bOldTable, const char* chain, const char* rule);
    // Owners delete derived filters through this class.
    virtual ~CB500NetFilter_base();

    int onScanModules(int bOldTable);
    int onScanRules(int bOldFilter);

    // Replaces the program runner (tests).
    void setRunner(NetFilterRunner runner) { m_runner = std::move(runner); }

    // Module log level, from the environment variable of that name.
    // The module variable of komodules.h under the class name.
    static int& NETFILTER_DBGLEVEL;

protected:
    // Logs and runs one command.
    b500::ProcessResult execute(const std::vector<std::string>& argv);

    int m_iPortID;
    int m_bOldMod_x_tables = 0;
    int m_bOldMod_xt_tcpudp = 0;
    int m_bOldMod_ip_tables = 0;
    int m_bOldMod_iptable_filter = 0;
    int m_bNewMod_x_tables = 0;
    int m_bNewMod_xt_tcpudp = 0;
    int m_bNewMod_ip_tables = 0;
    int m_bNewMod_iptable_filter = 0;

private:
    NetFilterRunner m_runner;
};

class CB500NetFilter_tcpdest : public CB500NetFilter_base {
public:
    CB500NetFilter_tcpdest(int iPortID, unsigned int iDstPort);

    int onApplyNetFilter() override;
    int onCancelNetFilter() override;
    int onScanRuleSpec(int bOldTable, const char* chain, const char* rule) override;

protected:
    unsigned int m_iFilterDstPort;
    int m_bOldFilt_dstport = 0;
    int m_bNewFilt_dstport = 0;
};
