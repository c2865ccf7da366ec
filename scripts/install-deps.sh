#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test tavo-datasetup.
# Idempotent: when everything is present it only checks and returns.
# With --check it only reports: exit status 0 when everything is present, 1 otherwise.
set -euo pipefail

check_only=false
if [ "${1:-}" = "--check" ]; then
  check_only=true
fi

packages=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # reading the program's JSON output in the tests
  jq
  # registry store
  libsqlite3-dev sqlite3
  # cabinets: reader library, fixture maker, reference extractor
  libmspack-dev gcab cabextract
  # MSZIP cabinets: a fast inflater
  libisal-dev
  # script engine, XML
  duktape-dev libpugixml-dev
  # data access: driver manager and drivers
  unixodbc unixodbc-dev libsqliteodbc odbc-mdbtools tdsodbc
  # digests
  libssl-dev
  # desktop front end (a module loaded at run time) and its tests under a virtual display
  libwxgtk3.2-dev xvfb xauth xdotool imagemagick libx11-dev
  # the whole program on a virtual display, its window read as a screen reader reads
  # it: an accessibility bus of the test's own, its registry, and a D-Bus client library
  dbus-daemon at-spi2-core libdbus-1-dev
  # fuzz targets: the compiler and its fuzzer runtime
  clang libclang-rt-14-dev
  # the Debian packages and their tests: library dependencies, the unit's checker and
  # enabler, the man page reader
  dpkg-dev systemd init-system-helpers man-db
  # the packages checked as Debian checks them
  lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: missing: ${missing[*]}"
if $check_only; then
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: must run as root to install them (try: sudo $0)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: installed ${#missing[@]} packages"
