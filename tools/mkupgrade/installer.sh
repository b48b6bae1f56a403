#!/bin/sh
# The upgrade script an upgrade stick carries by default: installs the module
# package beside it into the module's package database. The upgrade page runs
# it from its private copy of the stick, in that copy's directory, with only
# PATH and B500_FAKEROOT (the unit root, empty on the unit) set.
set -eu
R=${B500_FAKEROOT:-}
cd "$(dirname "$0")"
set -- ./*_all.deb
if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
    echo "upgrade: expected exactly one package beside the script" >&2
    exit 2
fi
exec dpkg --admindir="$R/usr/local/module/var/lib/dpkg" --instdir="$R/" -i "$1"
