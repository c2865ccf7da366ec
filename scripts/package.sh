#!/usr/bin/env bash
# Builds the Debian packages from a release build:
#   build/release/packages/tavo-datasetup_<version>_<arch>.deb
#   build/release/packages/tavo-datasetup-gui_<version>_<arch>.deb
# Install what is missing first (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target tavo-datasetup tavo-reg tavo-replace-pending tavo-gui \
  tavo-man-pages tavo-package-docs
(cd build/release && cpack -G DEB -B packages >/dev/null)
ls -1 "$PWD"/build/release/packages/*.deb
