#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# The package lists live in deps/*.txt, one package per line, '#' starts a comment.
# Idempotent: apt-get install skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."
pkgs=$(cat deps/*.txt | sed -e 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
# shellcheck disable=SC2086
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $pkgs >/dev/null
