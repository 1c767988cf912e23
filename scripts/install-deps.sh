#!/usr/bin/env bash
# Installs the Debian packages that Lemvara builds and runs with (Chromium for the browser
# shell and the browser tests, Node.js for those tests), then the npm packages of
# package.json, and any further Debian packages named as arguments
# (scripts/train-english-model.sh asks for the lexicons it trains with).
#
# --for-tests adds what only the tests use: lighttpd, which the hosted-mode tests start
# with a configuration of their own. Debian's package also starts lighttpd as a system
# service on port 80; when this script installs it on a machine run by systemd, that
# service is stopped and disabled again.
set -euo pipefail
cd "$(dirname "$0")/.."
for_tests=0
if [ "${1:-}" = "--for-tests" ]; then
  for_tests=1
  shift
fi
packages=(
  build-essential cmake ninja-build ccache pkg-config
  libcpp-httplib-dev libpugixml-dev libzip-dev libpcre2-dev libicu-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xdg-utils zip unzip
  chromium nodejs
  "$@"
)
if [ "$for_tests" = 1 ]; then packages+=(lighttpd); fi
# npm comes with some Node.js builds; Debian's own package only where it is missing.
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if [[ " ${missing[*]} " == *" lighttpd "* ]] && [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now lighttpd >/dev/null 2>&1 || true
  fi
fi
# The npm packages, exactly as package-lock.json records them.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
