#!/usr/bin/env bash
# R on the reference BLAS against R on OpenBLAS, in one go, without changing
# the system's choice of BLAS: only the processes started here load OpenBLAS.
#
#   bash bench/openblas.sh [--threads N]
#       one 400 x 400 eigendecomposition and whole fits (bench/blas_fits.R)
#       under the reference BLAS, OpenBLAS on 1 thread and OpenBLAS on N
#       threads (default 4), with the speed-ups;
#   bash bench/openblas.sh --exec [--threads N] COMMAND [ARG...]
#       runs COMMAND (Rscript ...) with R on OpenBLAS, on N threads (default 1).
#
# OPENBLAS_DIR is the directory that holds OpenBLAS's libblas.so.3 and
# liblapack.so.3; the default is where Debian's libopenblas0-pthread puts
# them. Installing that package makes it the system's BLAS through
# update-alternatives; to try it without that, unpack the package instead:
#   apt-get download libopenblas0-pthread && dpkg-deb -x libopenblas0-pthread_*.deb ob
#   OPENBLAS_DIR=$PWD/ob/usr/lib/x86_64-linux-gnu/openblas-pthread bash bench/openblas.sh
# Needs the package installed (R_LIBS may point to a private library).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir="${OPENBLAS_DIR:-/usr/lib/x86_64-linux-gnu/openblas-pthread}"

if [ ! -e "$dir/libblas.so.3" ] || [ ! -e "$dir/liblapack.so.3" ]; then
  echo "no OpenBLAS in $dir (libblas.so.3, liblapack.so.3): install libopenblas0-pthread or set OPENBLAS_DIR" >&2
  exit 1
fi

# R's start-up script puts its own directories in front of LD_LIBRARY_PATH,
# so the system's libblas.so.3 would still win; R_LD_LIBRARY_PATH, when set,
# replaces those directories, so OpenBLAS goes first there.
r_paths="$(env -u LD_LIBRARY_PATH Rscript -e 'cat(Sys.getenv("LD_LIBRARY_PATH"))')"
on_openblas() {
  local threads="$1"
  shift
  R_LD_LIBRARY_PATH="$dir:$r_paths" OPENBLAS_NUM_THREADS="$threads" "$@"
}

threads=""
if [ "${1:-}" = "--exec" ]; then
  shift
  if [ "${1:-}" = "--threads" ]; then threads="$2"; shift 2; fi
  on_openblas "${threads:-1}" "$@"
  exit
fi
if [ "${1:-}" = "--threads" ]; then threads="$2"; shift 2; fi
threads="${threads:-4}"

fits="$here/blas_fits.R"
ref="$(Rscript "$fits" reference)"
one="$(on_openblas 1 Rscript "$fits" "openblas-1")"
many="$(on_openblas "$threads" Rscript "$fits" "openblas-$threads")"

printf '%s\n%s\n%s\n' "$ref" "$one" "$many" | Rscript -e '
  x <- read.table(file("stdin"), header = FALSE, stringsAsFactors = FALSE,
                  col.names = c("blas", "case", "seconds", "library"))
  ref <- x$seconds[x$blas == "reference"][match(x$case, x$case[x$blas == "reference"])]
  x$speedup <- round(ref / x$seconds, 2)
  x$seconds <- signif(x$seconds, 3)
  print(x[, c("blas", "case", "seconds", "speedup")], row.names = FALSE)
  cat("\nlibraries loaded:\n")
  print(unique(x[, c("blas", "library")]), row.names = FALSE)
  cat("(median wall time of repeated runs; speed-up against the reference BLAS)\n")'
