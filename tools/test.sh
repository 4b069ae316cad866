#!/usr/bin/env bash
# Runs every test: the native unit tests (plain and under AddressSanitizer +
# UndefinedBehaviorSanitizer), the R tests of the installed package, the same
# tests under valgrind, and R CMD check of the built package with its
# vignette.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh test

jobs="$(nproc 2>/dev/null || echo 2)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

ctest_counts() {  # adds the counts of a ctest log to the totals
  local line total bad
  line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -n 1)"
  bad="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")"
  total="$(sed -E 's/.* tests failed out of ([0-9]+).*/\1/' <<<"$line")"
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

status=0

echo "== help pages: man/ is what roxygen2 writes from the code's comments"
mkdir "$work/docs"
tar --exclude=.git -cf - . | tar -xf - -C "$work/docs"
(cd "$work/docs" && rm -rf man && Rscript -e 'roxygen2::roxygenise(roclets = "rd", load_code = "source")' >"$work/docs.log" 2>&1) ||
  { cat "$work/docs.log"; exit 1; }
if diff -r man "$work/docs/man" >"$work/docs.diff"; then
  passed=$((passed + 1))
else
  cat "$work/docs.diff"
  echo "man/ differs from what roxygen2 writes: run Rscript -e 'roxygen2::roxygenise(roclets = \"rd\", load_code = \"source\")' and commit man/"
  status=1
  failed=$((failed + 1))
fi

echo "== native unit tests"
# The benchmarks are built (not run) so that they keep compiling.
cmake -S . -B "$work/native" -DCMAKE_BUILD_TYPE=Release -DTOLVEX_BENCHMARKS=ON >/dev/null
cmake --build "$work/native" -j "$jobs" >"$work/native-build.log" 2>&1 || { cat "$work/native-build.log"; exit 1; }
(cd "$work/native" && ctest --output-on-failure -j "$jobs") | tee "$work/ctest.log" || status=1
ctest_counts "$work/ctest.log"

echo "== native unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B "$work/asan" -DCMAKE_BUILD_TYPE=Debug -DTOLVEX_SANITIZE=ON -DTOLVEX_BENCHMARKS=OFF >/dev/null
cmake --build "$work/asan" -j "$jobs" >"$work/asan-build.log" 2>&1 || { cat "$work/asan-build.log"; exit 1; }
(cd "$work/asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs") | tee "$work/ctest-asan.log" || status=1
ctest_counts "$work/ctest-asan.log"

echo "== R tests of the installed package"
# --no-configure builds as Windows does, from src/Makevars alone; the build
# must still have found that the compiler takes -ffp-contract=off.
mkdir -p "$work/lib"
rm -f src/fp_flags   # so that the probe runs and reports
R CMD INSTALL --preclean --no-configure -l "$work/lib" . >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
if ! grep -q 'tolvex: compiler flags for the numerical core: -ffp-contract=off' "$work/install.log"; then
  cat "$work/install.log"
  echo "the build did not turn off the fusing of multiply-adds"
  exit 1
fi
TOLVEX_WORK="$work" R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}" Rscript -e '
  suppressPackageStartupMessages({library(testthat); library(tolvex)})
  res <- as.data.frame(test_dir("tests/testthat", package = "tolvex",
                                load_package = "installed",
                                reporter = "summary", stop_on_failure = FALSE))
  bad <- sum(res$failed) + sum(res$error)
  writeLines(sprintf("%d %d", sum(res$nb) - sum(res$failed) - sum(res$skipped), bad),
             file.path(Sys.getenv("TOLVEX_WORK"), "r-counts"))
' 2>&1 | tee "$work/r-tests.log"
read -r r_pass r_fail <"$work/r-counts" || { r_pass=0; r_fail=1; }
passed=$((passed + r_pass))
failed=$((failed + r_fail))
[ "$r_fail" -eq 0 ] || status=1

echo "== R tests under valgrind"
# About two minutes on four cores; the package installed above is reused.
if bash tools/valgrind.sh "$work/lib" 2>&1 | tee "$work/valgrind.log"; then
  passed=$((passed + 1))
else
  status=1
  failed=$((failed + 1))
fi

echo "== R CMD check --as-cran"
# The tarball is built with its vignette, which check then re-builds: the
# vignette's code runs as a test. The checks that need the network (CRAN's
# index, the clock) are left out, and so is the PDF manual (it needs LaTeX).
r_jobs=$((jobs < 4 ? jobs : 4))
(cd "$work" && MAKEFLAGS="-j$r_jobs" R CMD build "$OLDPWD" >build.log 2>&1) || { cat "$work/build.log"; exit 1; }
tarball="$(ls "$work"/tolvex_*.tar.gz)"
(cd "$work" && MAKEFLAGS="-j$r_jobs" _R_CHECK_FORCE_SUGGESTS_=false \
  _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false \
  R CMD check --as-cran --no-manual "$tarball") | tee "$work/check.log" || status=1
if grep -qE '^Status: .*(ERROR|WARNING)' "$work/check.log" || ! grep -q '^Status:' "$work/check.log"; then
  status=1
  failed=$((failed + 1))
  cat "$work"/tolvex.Rcheck/00install.out 2>/dev/null | tail -n 40 || true
else
  passed=$((passed + 1))
fi

echo
echo "tolvex: $passed passed, $failed failed"
exit "$status"
