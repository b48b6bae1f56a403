/*
 * Creates this program's CKQ500NetManager, after the options have been parsed.
 */
#include "ckq500netman.h"
#include "netagent.h"

CB500NetManager* AfxAllocNetManager(int argc, const char** argv)
{
    CB500NetManager::m_iAppArg_listenport = 6011;
    b500_args_parse(argc, argv);
    return new CKQ500NetManager();
}
