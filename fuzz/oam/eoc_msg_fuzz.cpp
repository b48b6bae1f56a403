// A received EOC message of any bytes and length, on a single link or an
// m-pair group: no read past the message, state only of links 0-3, and at
// most the answers its id allows (one 139 or 141 request, for 11 and 12 to
// the STU-C).
#include "fuzz_oam.h"

#include "trx4_eoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzoam::setUp();
    if (size < 1)
        return 0;
    clear_global();
    eng::f_bMpair.store(data[0] & 1);
    // Exactly the message's bytes, so the sanitizer sees any read beyond.
    std::vector<unsigned char> msg(data + 1, data + size);
    if (msg.size() > sizeof(EOC_ReceiveMsg))
        msg.resize(sizeof(EOC_ReceiveMsg));
    do_eoc_msg(reinterpret_cast<EOC_ReceiveMsg*>(msg.data()), static_cast<int>(msg.size()));
    const std::vector<fuzzoam::Queued> q = fuzzoam::drain();
    if (q.empty())
        return 0;
    const EOC_ReceiveMsg* m = reinterpret_cast<const EOC_ReceiveMsg*>(msg.data());
    if (q.size() != 1 || msg.size() < 9 || (m->SrcDst & 0x0F) != STU_C_UNIT)
        abort();
    const int32_t want = m->EOC_Id == EOC_ID_STATUS_REQ ? SHDSL_AE_RET139 : m->EOC_Id == EOC_ID_FULL_STATUS_REQ ? SHDSL_AE_RET141 : -1;
    int32_t link;
    if (q[0].type != want || q[0].data.size() != 4)
        abort();
    memcpy(&link, q[0].data.data(), 4);
    if (link < 0 || link >= ENG_LINKS)
        abort();
    return 0;
}
