// profile_store [DIR]: what a retrain profile costs.
//
//   save   SaveConfigData of the seven keys (synced, renamed over the old
//          file), next to a plain QSaveFile write of the same bytes;
//   load   LoadPath and the seven reads, next to a plain read of the bytes;
//   page   building the setup page with 100 profiles in the directory.
//
// DIR (default: a new directory under /var/tmp) should be on the kind of
// disk the numbers are for: on tmpfs a sync costs nothing.
#include "cshdsl_setup.h"
#include "xmlprofile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median;
    double p90;
};

Figures measure(int runs, const std::function<void()>& work)
{
    std::vector<double> us;
    us.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        work();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 9 / 10]};
}

void report(const char* what, const Figures& f) { printf("%-44s median %9.1f us   p90 %9.1f us\n", what, f.median, f.p90); }

const char* const Keys[] = {"ModemType", "NumberOfPairs", "ATMorEFM", "RateMode", "DataRate", "Annex", "TestMode"};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string root;
    if (argc > 1) {
        root = argv[1];
    } else {
        char tmpl[] = "/var/tmp/profile-bench-XXXXXX";
        if (!mkdtemp(tmpl)) {
            perror("mkdtemp");
            return 1;
        }
        root = tmpl;
    }
    setenv("B500_FAKEROOT", root.c_str(), 1);
    const QString unitDir = "/home/root/b500-prof/shdsl/retrain-setup";
    const QString dir = QString::fromStdString(root) + unitDir;
    QDir().mkpath(dir);
    struct statfs fs;
    if (statfs(root.c_str(), &fs) == 0)
        printf("directory %s (filesystem type 0x%lx)\n", root.c_str(), long(fs.f_type));

    QMap<QString, QString> items{{"ModemType", "2"}, {"NumberOfPairs", "1"}, {"ATMorEFM", "1"}, {"RateMode", "0"},
                                 {"DataRate", "5696000"}, {"Annex", "1"}, {"TestMode", "0"}};
    const QString root_ = "<shdsl_retrain_config></shdsl_retrain_config>";
    storage::CXmlProfileSave save;
    const int runs = 200;

    report("SaveConfigData, 7 keys (synced)", measure(runs, [&] {
               if (!save.SaveConfigData(unitDir + "/Last configuration.xml", root_, items, true))
                   abort();
           }));
    QFile written(dir + "/Last configuration.xml");
    written.open(QIODevice::ReadOnly);
    const QByteArray bytes = written.readAll();
    written.close();
    report("plain QSaveFile write of the same bytes", measure(runs, [&] {
               QSaveFile f(dir + "/plain.xml");
               if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
                   abort();
           }));

    storage::CXmlProfileLoad load;
    report("LoadPath + 7 GetValueByKey", measure(runs * 5, [&] {
               if (!load.LoadPath(unitDir + "/Last configuration.xml"))
                   abort();
               int sum = 0;
               for (const char* k : Keys)
                   sum += load.GetValueByKey(k).size();
               if (sum == 0)
                   abort();
           }));
    report("plain QFile read of the same bytes", measure(runs * 5, [&] {
               QFile f(dir + "/plain.xml");
               if (!f.open(QIODevice::ReadOnly) || f.readAll().size() != bytes.size())
                   abort();
           }));

    for (int i = 0; i < 100; ++i)
        save.SaveConfigData(unitDir + QString::asprintf("/site %03d.xml", i), root_, items, true);
    int qargc = 1;
    char name[] = "profile_store";
    char* qargv[] = {name, nullptr};
    QApplication app(qargc, qargv);
    // The page prints its start-up lines; keep the figures readable.
    fflush(stdout);
    FILE* saved = fdopen(dup(fileno(stdout)), "w");
    freopen("/dev/null", "w", stdout);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Construction only: the page's destructor saves its profile, which the
    // save figures above already cover.
    std::vector<double> us;
    for (int i = 0; i < 20; ++i) {
        auto t0 = Clock::now();
        auto* setup = new CSHDSL_Setup();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        delete setup;
    }
    std::sort(us.begin(), us.end());
    Figures page{us[us.size() / 2], us[us.size() * 9 / 10]};
    fflush(stdout);
    dup2(fileno(saved), fileno(stdout));
    fprintf(saved, "%-44s median %9.1f us   p90 %9.1f us\n", "CSHDSL_Setup with 100 profiles", page.median, page.p90);
    fclose(saved);
    if (argc <= 1)
        QDir(QString::fromStdString(root)).removeRecursively();
    return 0;
}
