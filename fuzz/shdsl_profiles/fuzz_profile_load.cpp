// Any bytes as a retrain profile file: the load either fails or holds what
// the limits allow, and the configuration read from it is always in range.
#include "retrain_profiles.h"
#include "fuzz_temp.h"
#include "setup_rules.h"
#include "xmlprofile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string& profilePath()
{
    static std::string path = fuzztemp::dir("fuzz-profile") + "/p.xml";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = profilePath();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);

    storage::CXmlProfileLoad load;
    bool ok = load.LoadPath(QString::fromStdString(path));
    if (ok && size > size_t(storage::CXmlProfileLoad::MaxFileBytes))
        abort();
    if (!ok && !load.GetValueByKey(QStringLiteral("ModemType")).isEmpty())
        abort();  // a failed load must hold nothing
    if (load.GetValueByKey(QStringLiteral("DataRate")).size() > storage::CXmlProfileLoad::MaxValueChars)
        abort();

    stModemConfig c = retrainprofiles::readConfig(load);
    int32_t f32[9];
    std::memcpy(f32, &c, sizeof f32);
    if (f32[0] < 0 || f32[0] > 2 || f32[1] < 0 || f32[1] > 3 || f32[2] < 0 || f32[2] > 5 || f32[3] < 0 ||
        f32[3] > 1 || f32[5] < 0 || f32[5] > 1 || f32[6] < 0 || f32[6] > 1 || uint32_t(f32[7]) > 1 ||
        uint32_t(f32[8]) > 1)
        abort();
    if (!setuprules::onRateGrid(c.bitRate) || setuprules::rateIndexFor(c.bitRate) >= setuprules::RateItems)
        abort();
    if (c.testMode != SHDSL_TEST_TERMINAL && c.mode != SHDSL_MODE_EFM)
        abort();
    return 0;
}
