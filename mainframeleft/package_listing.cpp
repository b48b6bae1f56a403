/*
 * Runs dpkg-query on the unit's package database and hands back its raw output, within a deadline
 * kept in an atomic.
 */
#include "package_listing.h"

#include "process.h"
#include "unitpath.h"

#include <QDebug>

#include <atomic>

namespace pkgcheck {

const char kPackageAdminDir[] = "/usr/local/module/var/lib/dpkg";

namespace {
constexpr int kListingDeadlineMs = 30000;
std::atomic<int> gDeadlineMs{kListingDeadlineMs};
}  // namespace

bool runPackageListing(std::string* out)
{
    b500::ProcessOptions opts;
    opts.timeoutMs = gDeadlineMs.load();
    opts.maxOutput = 1 << 20;
    const b500::ProcessResult r =
        b500::runProcess({"dpkg-query", "--admindir=" + b500::unitPath(kPackageAdminDir), "-W"}, opts);
    // Only a failed start counts as failure, and *out is then left untouched. The exit status is
    // not looked at, so true does not mean that the listing is complete.
    if (!r.started) {
        qDebug("package listing: %s", r.error.c_str());
        return false;
    }
    if (r.timedOut)
        qDebug("package listing: cut off after %d ms", gDeadlineMs.load());
    *out = r.out;
    return true;
}

void setListingDeadlineMs(int ms)
{
    gDeadlineMs = ms < 0 ? kListingDeadlineMs : ms;
}

}  // namespace pkgcheck
