#!/bin/sh
# Installs what building, running and testing the door needs on Debian.
set -e
PACKAGES="cmake g++ make pkg-config dpkg-dev file libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev python3 python3-pyte faketime socat telnet"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
missing=""
for p in $PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y $missing
fi
