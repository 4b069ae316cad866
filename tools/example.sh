#!/usr/bin/env bash
# Builds and installs the package, then runs the example fit. Its figures go
# to the directory given as the first argument (default: ./tolvex-example).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh example

out_dir="${1:-tolvex-example}"
mkdir -p "$out_dir"
lib="$(mktemp -d)"
trap 'rm -rf "$lib"' EXIT

R CMD INSTALL --no-test-load -l "$lib" . >"$lib/install.log" 2>&1 || { cat "$lib/install.log"; exit 1; }
R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript inst/examples/timevarying_network.R "$out_dir"
