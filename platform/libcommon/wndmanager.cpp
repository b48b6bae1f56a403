#include "wndmanager.h"

namespace wndmanager {

CClientWndNode::CClientWndNode(const std::string& name, const std::string& parentName, IClientNodeServImpl* service,
                               eManageNodeType type, eClientWndInitStat initStat, const std::string& host)
    : name_(name), parent_(parentName), host_(host), service_(service), type_(type), initStat_(initStat)
{
}

CClientWndNode::~CClientWndNode() { delete service_; }

eRetCode CClientWndNode::StartNodeService()
{
    // Without "wndmanager.sock" there is no window manager to register with;
    // with it, the transport to one is not part of this stand-in yet. Either
    // way no service thread starts and no callback will arrive.
    return RC_FAIL;
}

void CClientWndNode::record(const PostedCall& c)
{
    std::lock_guard<std::mutex> g(lock_);
    calls_.push_back(c);
}

std::vector<CClientWndNode::PostedCall> CClientWndNode::postedCalls() const
{
    std::lock_guard<std::mutex> g(lock_);
    return calls_;
}

eRetCode CClientWndNode::NotifyMyStatChangeFinished(eClientWndLayerStat state)
{
    record({"NotifyMyStatChangeFinished", state, "", ""});
    return RC_SUCCESS;
}

eRetCode CClientWndNode::PostGuiEvent2Client(eGuiDistribEvent event, const std::string& data, const std::string& target)
{
    record({"PostGuiEvent2Client", event, data, target});
    return RC_SUCCESS;
}

eRetCode CClientWndNode::PostKeyEvent2Root(eKeyDistribEvent key)
{
    record({"PostKeyEvent2Root", key, "", ""});
    return RC_SUCCESS;
}

}  // namespace wndmanager
