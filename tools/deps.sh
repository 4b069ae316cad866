#!/usr/bin/env bash
# Installs the Debian packages a task needs, running apt-get update at most
# once and only when something is missing.
#
#   bash tools/deps.sh example   # building the package and running the example
#   bash tools/deps.sh test      # the above, plus the native and R tests,
#                                # valgrind, R CMD check and the vignette
#   bash tools/deps.sh           # the same as "test"
set -euo pipefail

group="${1:-test}"

# The package itself (its Imports) and the example's network plot.
example=(
  r-base-dev g++ make liblapack-dev libblas-dev
  r-cran-future r-cran-future.apply r-cran-matrix r-cran-igraph
)
# The Suggests, the native tests and benchmarks, and what R CMD check uses to
# build the vignette, compact PDFs and validate the HTML help, and roxygen2,
# which writes man/ from the comments beside the code.
test=(
  r-cran-testthat r-cran-glasso r-cran-huge r-cran-glmnet r-cran-progressr
  r-cran-future.batchtools r-cran-knitr r-cran-rmarkdown pandoc qpdf tidy
  r-cran-roxygen2
  valgrind cmake googletest libgtest-dev libbenchmark-dev
)

case "$group" in
  example) packages=("${example[@]}") ;;
  test) packages=("${example[@]}" "${test[@]}") ;;
  *) echo "tools/deps.sh: unknown group '$group' (example or test)" >&2; exit 2 ;;
esac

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
