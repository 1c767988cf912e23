#!/usr/bin/env bash
# Installs the Debian packages that Lemvara builds and runs with, and any further packages
# named as arguments (scripts/train-english-model.sh asks for the lexicons it trains with).
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config
  libcpp-httplib-dev libpugixml-dev libzip-dev libpcre2-dev libicu-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xdg-utils zip unzip
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
