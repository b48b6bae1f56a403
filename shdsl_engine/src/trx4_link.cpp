// Link commands of the chip start: vendor information, link control, PMD
// reset, and the wait for given link states. Training and the retrain
// sequence build on these.
#include "trx4_interface.h"

#include "clock.h"
#include "lib_dsl_chip_msg.h"

using namespace eng;

namespace {

// The payload length comes from the record type, so each caller must pass the struct that belongs
// to the message id. No output buffer is given, so only the result comes back: 0, a positive code
// from the chip, or -1 for no answer.
template <typename T>
int send(int id, T& rec)
{
    return eng_sendMessage(id, reinterpret_cast<unsigned char*>(&rec), sizeof rec, nullptr, 0, nullptr);
}

// Rounds of waitToState and the pause before each.
constexpr int kWaitStateRounds = 20;
constexpr int kWaitStateStepMs = 500;

} // namespace

extern "C" int eng_setVendorInfo(void)
{
    // Zeroed first, so the array elements not set below go out as 0.
    CMD_VendorInformationConfig v = {};
    v.SHDSL_Version = 4;
    v.VendorList = 0x00303031;
    v.VendorIssue = 0x00003031;
    v.VendorSWVersion[0] = 0x30303100;
    v.VendorSWVersion[1] = 0;
    v.UIC[2] = 2;
    v.VendorID[1] = 1;
    v.VendorModel[2] = 1;
    v.VendorSerial[2] = 1;
    v.VendorSpecific[2] = 1;
    v.PowerSource = 1;
    int rc = send(CMD_VENDORINFORMATIONCONFIG, v);
    if (rc != 0)
        my_printf("Error! vendor information config failed, code %d\n", rc);
    return rc;
}

extern "C" int enableLink(int iChannel, int bEnable)
{
    my_printf("\nLink control channel %d, enable=%d...\n", iChannel, bEnable);
    // Any nonzero bEnable becomes 1, and both directions are switched together.
    CMD_LinkControl c = {static_cast<uint32_t>(iChannel), bEnable ? 1u : 0u, bEnable ? 1u : 0u};
    int rc = send(CMD_LINKCONTROL, c);
    if (rc != 0)
        my_printf("Error! channel %d link control failed, code %d\n", iChannel, rc);
    return rc;
}

extern "C" int resetPMD(void)
{
    int rc = 0;
    for (int n = 0; n < ENG_LINKS; ++n) {
        // Only a positive code, a refusal the chip did answer, is tried again. After three
        // refusals the link is still disabled and parked below.
        for (int attempt = 0; attempt < 3; ++attempt) {
            CMD_PMD_Reset r = {static_cast<uint32_t>(n)};
            int code = send(CMD_PMD_RESET, r);
            if (code == 0)
                break;
            my_printf("Channel %d: CMD_PMD_Reset failed with code %d\n", n, code);
            // No answer at all: the controller is gone, and every further
            // command would wait out its time-out as well.
            if (code < 0)
                return code;
        }
        // A positive code does not stop the sequence: enableLink has logged it, and the park
        // command still follows.
        if (enableLink(n, 0) < 0)
            return -1;
        CMD_PMD_Control c = {static_cast<uint32_t>(n), 0, 2};
        // Overwritten for each link: if link 1 is refused with code 5 and link 3 gives 0, the
        // function returns 0 and the 5 is only in the log.
        rc = send(CMD_PMD_CONTROL, c);
        if (rc != 0)
            my_printf("Channel %d: CMD_PMD_CONTROL failed with code %d\n", n, rc);
        if (rc < 0)
            return rc;
    }
    return rc;
}

extern "C" int waitToState(int stat1, int stat2, int stat3, int stat4)
{
    const int want[ENG_LINKS] = {stat1, stat2, stat3, stat4};
    for (int round = 0; round < kWaitStateRounds; ++round) {
        // The pause comes before the look, so even states that already match take 500 ms to
        // confirm.
        b500::clock().sleepMs(kWaitStateStepMs);
        int st[ENG_LINKS];
        bool match = true;
        for (int i = 0; i < ENG_LINKS; ++i) {
            // Each state is loaded once per round, so the comparison and the log line below use
            // the same values.
            st[i] = f_linkstat[i].load();
            match = match && st[i] == want[i];
        }
        my_printf("\n********************** wait to stat (%d,%d,%d,%d) index %d: result %d\n", stat1, stat2, stat3, stat4,
                  round, match ? 1 : 0);
        my_printf("stat=%d %d %d %d\n", st[0], st[1], st[2], st[3]);
        if (match) {
            my_printf("close link: All Down.\n");
            return 1;
        }
    }
    return 0;
}
