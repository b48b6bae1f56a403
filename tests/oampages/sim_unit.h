// A unit root for the main window on the simulated module, shared by the
// OAM pages' end-to-end tests and benchmarks: a copy of the built simulator
// root, the module's identity, and a saved "Last configuration" that the
// engine trains with at its start. The process then runs on that root
// (B500_FAKEROOT) with the simulator on the scenario (SHDSL_MODULE).
#pragma once

#include <QDir>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine_cb.h"
#include "process.h"
#include "qtmainframe.h"
#include "retrain_profiles.h"
#include "shdsl_ui_interface.h"
#include "xmlprofile.h"

namespace oamtest {

// "" once root is ready and in use, else why not.
inline std::string useSimUnit(const std::string& root, const std::string& simRoot, const std::string& scenario,
                              const stModemConfig& last)
{
    const b500::ProcessResult copy = b500::runProcess({"cp", "-a", simRoot + "/.", root});
    if (!copy.ok())
        return "cannot copy " + simRoot + ": " + copy.err + copy.error;
    setenv("B500_FAKEROOT", root.c_str(), 1);
    setenv("SHDSL_MODULE", ("sim:" + scenario).c_str(), 1);
    QDir().mkpath(QString::fromStdString(root + "/tmp/Halcyon"));
    if (!(std::ofstream(root + "/tmp/Halcyon/module_id") << "valid:wemshdsl\n" << std::flush))
        return "cannot write the module's identity";
    QDir().mkpath(QString::fromStdString(root + retrainprofiles::ProfileDir));
    storage::CXmlProfileSave save;
    if (!save.SaveConfigData(QString::fromLatin1(retrainprofiles::ProfileDir) + "/Last configuration.xml",
                             retrainprofiles::RootText, retrainprofiles::toItems(last), true))
        return "cannot save the last configuration";
    return "";
}

// Shows the window, then waits, each step bounded by timeoutMs, for the
// engine's ready and for show time with the first `pairs` lines carrying
// data. "" once there, else which step did not come.
inline std::string showUntilData(QtMainFrame& window, int pairs, int timeoutMs)
{
    QSignalSpy ready(&window, SIGNAL(engineReady()));
    window.show();
    if (ready.count() == 0 && !ready.wait(timeoutMs))
        return "the engine did not report ready";
    const bool data = QTest::qWaitFor(
        [pairs] {
            stModemStatus st;
            get_last_result(&st);
            bool all = st.bShowTime != 0;
            for (int i = 0; i < pairs; ++i)
                all = all && rawValue(st.summary.lineStatus[i]) == SHDSL_ST_DATA;
            return all;
        },
        timeoutMs);
    return data ? "" : "no show time";
}

}  // namespace oamtest
