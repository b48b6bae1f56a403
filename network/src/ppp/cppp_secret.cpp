// "ppp_auth_pass" in net-conf: only ever the protected form that every
// writer and reader of this key shares, never the clear text.
#include "cpppnetconnect.h"

#include "netconf_secret.h"
#include "netlog.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
const char kPassKey[] = "ppp_auth_pass";
}

void CPPPNetConnect::loadSecretKey(const char* value)
{
    char* pass = m_stPPPConfig.ppp_auth_pass;
    if (netconf::revealSecret(kPassKey, value, pass, sizeof m_stPPPConfig.ppp_auth_pass) < 0)
        NETLOG(NETLOG_ERR, "port %d: the stored PPP password does not open; it is left empty", m_iPortID);
}

void CPPPNetConnect::saveSecretKey(FILE* file)
{
    std::string stored;
    if (!netconf::protectSecret(kPassKey, m_stPPPConfig.ppp_auth_pass, &stored)) {
        NETLOG(NETLOG_ERR, "port %d: the PPP password cannot be protected; it is not stored", m_iPortID);
        return;
    }
    writeFileLine(file, kPassKey, stored.c_str());
    // The protected text is no secret, but keep no copy of it about either.
    std::fill(stored.begin(), stored.end(), '\0');
}
