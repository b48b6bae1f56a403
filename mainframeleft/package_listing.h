// The module's package listing: dpkg-query -W on the module's own package
// database, run without a shell and read from its output.
#pragma once

#include <string>

namespace pkgcheck {

// The package database of the module (unit path).
extern const char kPackageAdminDir[];  // "/usr/local/module/var/lib/dpkg"

// Runs the listing and waits up to the listing deadline; *out holds what it
// printed (at most 1 MiB; a listing cut off by the deadline keeps what came
// before). False when dpkg-query could not be started.
bool runPackageListing(std::string* out);

// The listing deadline, 30 s; tests shorten it. A value < 0 restores it.
void setListingDeadlineMs(int ms);

}  // namespace pkgcheck
