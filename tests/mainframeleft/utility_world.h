// The world of the utility pages' tests: a private unit root with what the
// pages read (module identifier and serial, the package database, saved
// files, the USB stick and its mount line, the trusted key), upgrade sticks
// made with mkupgrade and signatures made with openssl.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "test_env.h"

namespace utilitytest {

inline void makeDirs(const std::string& path)
{
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Runs a program; fails the test when it does not succeed.
inline std::string run(const std::vector<std::string>& argv, const b500::ProcessOptions& o = {})
{
    const b500::ProcessResult r = b500::runProcess(argv, o);
    EXPECT_TRUE(r.ok()) << argv[0] << ": " << r.error << r.err;
    return r.out;
}

class UnitRoot {
public:
    UnitRoot()
    {
        setenv("B500_FAKEROOT", dir_.path().c_str(), 1);
        makeDirs(unit("/tmp/Halcyon"));
        makeDirs(unit("/home/root/usbd"));
        makeDirs(unit("/usr/local/module/shdsl/etc"));
        write("/tmp/Halcyon/module_id", "valid:wemshdsl\n");
    }
    ~UnitRoot() { unsetenv("B500_FAKEROOT"); }
    UnitRoot(const UnitRoot&) = delete;
    UnitRoot& operator=(const UnitRoot&) = delete;

    const std::string& path() const { return dir_.path(); }
    std::string unit(const std::string& p) const { return dir_.path() + p; }

    void write(const std::string& p, const std::string& text, mode_t mode = 0644)
    {
        makeDirs(unit(p).substr(0, unit(p).rfind('/')));
        unlink(unit(p).c_str());
        std::ofstream(unit(p), std::ios::binary) << text;
        chmod(unit(p).c_str(), mode);
    }

    // A file with its modification time seconds after a fixed base, so the
    // listing's order is known.
    void writeAged(const std::string& p, const std::string& text, int seconds)
    {
        write(p, text);
        struct timeval tv[2] = {{1700000000 + seconds, 0}, {1700000000 + seconds, 0}};
        utimes(unit(p).c_str(), tv);
    }

    // The package database with these packages installed (name, version).
    void installed(const std::vector<std::pair<std::string, std::string>>& packages)
    {
        const std::string admin = "/usr/local/module/var/lib/dpkg";
        for (const char* d : {"/info", "/updates", "/triggers"})
            makeDirs(unit(admin + d));
        std::string status;
        for (const auto& p : packages)
            status += "Package: " + p.first +
                      "\nStatus: install ok installed\nPriority: optional\nSection: misc\n"
                      "Maintainer: Test <test@example.com>\nArchitecture: all\nVersion: " +
                      p.second + "\nDescription: test package\n\n";
        write(admin + "/status", status);
        write(admin + "/available", "");
    }

    void mountStick(const std::string& mountPoint = "/home/root/usbd")
    {
        write("/proc/mounts", "/dev/root / ext4 rw 0 0\n/dev/sda1 " + mountPoint + " vfat rw 0 0\n");
    }

    // mkupgrade keygen into <root>/keys/NAME; the first becomes the trusted key.
    std::string keygen(const std::string& name = "main")
    {
        const std::string dir = unit("/keys/" + name);
        makeDirs(dir);
        run({B500_MKUPGRADE, "keygen", "--out", dir});
        if (!exists(unit("/usr/local/module/shdsl/etc/upgrade-pub.pem")))
            write("/usr/local/module/shdsl/etc/upgrade-pub.pem", readAll(dir + "/upgrade-pub.pem"));
        return dir + "/upgrade.key";
    }

    // mkupgrade stick of a version onto the stick directory.
    void stick(const std::string& version, const std::string& key, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv{B500_MKUPGRADE, "stick", "--out", unit("/home/root/usbd"), "--version",
                                      version, "--key", key};
        argv.insert(argv.end(), extra.begin(), extra.end());
        run(argv);
    }

    std::string stickFile(const std::string& name) const { return unit("/home/root/usbd/" + name); }

    // The stick's manifest made anew from its three files and signed with key
    // by openssl, as a signer outside this system would.
    void resign(const std::string& key, const std::string& version, const std::string& extraLine = "")
    {
        std::string manifest;
        for (const std::string& name :
             {std::string("dslpanel_version.txt"), std::string("dslpanel_kova_upgrade.sh"),
              "dslpanel_" + version + "-1_all.deb"}) {
            b500::ProcessOptions o;
            o.cwd = unit("/home/root/usbd");
            manifest += run({"sha256sum", name}, o);
        }
        write("/home/root/usbd/dslpanel_upgrade.sha256", manifest + extraLine);
        run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", stickFile("dslpanel_upgrade.sha256"),
             "-out", stickFile("dslpanel_upgrade.sha256.sig")});
    }

private:
    b500test::TempDir dir_;
};

}  // namespace utilitytest
