#!/usr/bin/env bash
# One case of descent_benchmark.R under two installed versions of the
# package (before and after a change), each on the reference BLAS and on
# OpenBLAS (through openblas.sh), one after the other in one run.
#
#   bash bench/descent_before_after.sh LIB_BEFORE LIB_AFTER CASE [ARG...]
#
# LIB_* are R libraries that hold tolvex; CASE and ARG as for
# descent_benchmark.R (e.g. stock-pseudo, or stock-space --penalties=9).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
before="$1"; after="$2"; shift 2
for blas in reference openblas; do
  for lib in "$before" "$after"; do
    label=$([ "$lib" = "$before" ] && echo before || echo after)
    echo "== $label, $blas BLAS"
    if [ "$blas" = reference ]; then
      R_LIBS="$lib" Rscript "$here/descent_benchmark.R" "$@"
    else
      R_LIBS="$lib" bash "$here/openblas.sh" --exec Rscript "$here/descent_benchmark.R" "$@"
    fi
  done
done
