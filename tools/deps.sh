#!/usr/bin/env bash
# Installs the Debian packages that building, the example and the tests need,
# running apt-get update at most once and only when something is missing.
set -euo pipefail

packages=(
  r-base-dev r-cran-testthat r-cran-glasso r-cran-igraph
  r-cran-future r-cran-future.apply r-cran-progressr r-cran-future.batchtools r-cran-matrix
  r-cran-huge r-cran-glmnet valgrind
  g++ cmake make googletest libgtest-dev libbenchmark-dev
  liblapack-dev libblas-dev
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$pkg")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
