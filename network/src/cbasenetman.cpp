#include "cbasenetman.h"

CBaseNetManager* CBaseNetManager::g_pBaseNetManager = nullptr;

CBaseNetManager::CBaseNetManager() { g_pBaseNetManager = this; }

CBaseNetManager::~CBaseNetManager()
{
    if (g_pBaseNetManager == this)
        g_pBaseNetManager = nullptr;
}
