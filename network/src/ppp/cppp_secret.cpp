// "ppp_auth_pass" in net-conf. The password is kept only in the protected
// form that every writer and reader of this key shares; until that codec is
// part of the agent, nothing is written under the key and nothing is read
// from it, so the clear text never reaches the file.
#include "cpppnetconnect.h"

void CPPPNetConnect::loadSecretKey(const char*) {}

void CPPPNetConnect::saveSecretKey(FILE*) {}
