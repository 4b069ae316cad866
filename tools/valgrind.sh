#!/usr/bin/env bash
# Runs the R tests of the installed package under valgrind's memcheck, in at
# most four R processes. Fails if valgrind reports an error or a test fails,
# and prints the log of the process where it happened.
#
#   bash tools/valgrind.sh          # installs the package into a scratch library
#   bash tools/valgrind.sh LIBDIR   # uses the package already installed in LIBDIR
#
# No suppressions are needed: R, BLAS/LAPACK and the C library report nothing
# here, so every error valgrind finds is one for the package to fix.
set -euo pipefail
cd "$(dirname "$0")/.."

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ $# -ge 1 ]; then
  lib="$(cd "$1" && pwd)"
else
  bash tools/deps.sh test
  mkdir -p "$work/lib"
  R CMD INSTALL -l "$work/lib" . >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
  lib="$work/lib"
fi

jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -le 4 ] || jobs=4
valgrind_cmd="valgrind --error-exitcode=1 --track-origins=yes -q"

# Each worker is one R process under valgrind (starting R there takes about
# ten seconds) that takes test files off a shared queue, largest first: a
# file is claimed by creating its directory, which only one worker can do.
mkdir -p "$work/claims"
worker() {
  set +e
  R_LIBS="$lib${R_LIBS:+:$R_LIBS}" TOLVEX_CLAIMS="$work/claims" TOLVEX_VALGRIND=1 \
    R -d "$valgrind_cmd" --vanilla --slave -e '
      suppressPackageStartupMessages({library(testthat); library(tolvex)})
      files <- list.files("tests/testthat", "^test-.*[.]R$", full.names = TRUE)
      files <- files[order(file.size(files), decreasing = TRUE)]
      bad <- 0
      for (f in files) {
        if (!dir.create(file.path(Sys.getenv("TOLVEX_CLAIMS"), basename(f)),
                        showWarnings = FALSE)) next
        res <- as.data.frame(test_file(f, package = "tolvex",
                                       load_package = "installed",
                                       reporter = "summary",
                                       stop_on_failure = FALSE))
        bad <- bad + sum(res$failed) + sum(res$error)
      }
      quit(status = as.integer(bad > 0))
    ' >"$work/worker-$1.log" 2>&1
  echo $? >"$work/worker-$1.rc"
}

start=$SECONDS
for w in $(seq "$jobs"); do worker "$w" & done
wait

status=0
for w in $(seq "$jobs"); do
  if [ "$(cat "$work/worker-$w.rc")" -ne 0 ]; then
    status=1
    echo "== worker $w: valgrind error or test failure"
    cat "$work/worker-$w.log"
  fi
done
files="$(ls "$work/claims" | wc -l)"
[ "$files" -gt 0 ] || status=1
echo "valgrind: $files test files in $((SECONDS - start)) s, $([ "$status" -eq 0 ] && echo "no errors" || echo "FAILED")"
exit "$status"
