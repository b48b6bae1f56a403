// A private unit root for the settings utilities, and the Qt debug lines they
// log while a test runs.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "test_env.h"

// Test messages print Qt strings as UTF-8.
inline std::ostream& operator<<(std::ostream& o, const QString& s) { return o << s.toStdString(); }

namespace settingstest {

// Without B500_SOURCE_DIR the path starts at ".", so the test must then run from the top of the
// source tree.
inline std::string fixture(const std::string& name)
{
    const char* src = getenv("B500_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/settings/fixtures/" + name;
}

// A file that cannot be opened gives "", the same as an empty one; use exists() where the
// difference matters.
inline std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// B500_FAKEROOT for the life of the object.
class UnitRoot {
public:
    UnitRoot()
    {
        // dir_ is a member, so the directory is there before this body names it.
        setenv("B500_FAKEROOT", dir_.path().c_str(), 1);
        mkdirs("/home/root/.lm700s");
        mkdirs("/tmp");
    }
    // Clears the variable and restores no earlier value: of two live roots the newer one counts,
    // and the end of either unsets it for both.
    ~UnitRoot() { unsetenv("B500_FAKEROOT"); }
    std::string path(const std::string& unitPath) const { return dir_.path() + unitPath; }
    // Makes each level in turn: "/usr/local" gives usr, then usr/local. The result of mkdir is
    // ignored, so existing levels do no harm.
    void mkdirs(const std::string& unitPath) const
    {
        std::string p = dir_.path();
        std::stringstream s(unitPath);
        std::string part;
        while (std::getline(s, part, '/')) {
            if (part.empty())
                continue;
            p += "/" + part;
            mkdir(p.c_str(), 0755);
        }
    }
    // Replaces the whole content. The parent directory must exist, as a failed open is not
    // reported.
    void put(const std::string& unitPath, const std::string& text) const
    {
        std::ofstream f(path(unitPath), std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::string get(const std::string& unitPath) const { return slurp(path(unitPath)); }
    bool exists(const std::string& unitPath) const { return access(path(unitPath).c_str(), F_OK) == 0; }

    static constexpr const char* kSettings = "/home/root/.lm700s/lm700s-settings.xml";

private:
    b500test::TempDir dir_;
};

// Collects the Qt debug lines logged while it lives.
class LogCapture {
public:
    // Qt takes a plain function pointer, so the lambda captures nothing and writes to a static
    // list. Captures share that list, and a new one empties it.
    LogCapture()
    {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            lines().append(m);
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    const QStringList& all() const { return lines(); }
    QString joined() const { return lines().join(QLatin1Char('\n')); }

private:
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    QtMessageHandler previous_;
};

}  // namespace settingstest
