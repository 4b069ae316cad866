#!/usr/bin/env bash
# Build and check times of the package: R CMD build, then
# R CMD check --as-cran of the tarball (install, examples, tests, vignette),
# for the working tree and for an earlier commit, in one run, alternating
# the two so that load drifts fall on both.
#
#   bash bench/check_benchmark.sh --before=REV [--reps=N] [--cpu=C] [--manual]
#
# REV is any git revision (e.g. the commit a branch started from); N the
# number of alternating rounds (default 3; medians are reported); C pins
# every process to that one core with taskset, as the one-core budget of
# the vignette asks (default: no pinning). Without --manual the PDF manual
# is skipped (it needs LaTeX). The working tree is taken as committed plus
# its uncommitted changes to tracked files.
set -euo pipefail
cd "$(dirname "$0")/.."

before=""
reps=3
cpu=""
manual="--no-manual"
for arg in "$@"; do
  case "$arg" in
    --before=*) before="${arg#--before=}" ;;
    --reps=*) reps="${arg#--reps=}" ;;
    --cpu=*) cpu="${arg#--cpu=}" ;;
    --manual) manual="" ;;
    *) echo "unknown argument: $arg" >&2; exit 2 ;;
  esac
done
[ -n "$before" ] || { echo "usage: $0 --before=REV [--reps=N] [--cpu=C] [--manual]" >&2; exit 2; }

pin=()
[ -z "$cpu" ] || pin=(taskset -c "$cpu")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src-before" "$work/src-after"
git archive "$before" | tar -x -C "$work/src-before"
git ls-files -z | tar --null -T - -c | tar -x -C "$work/src-after"

seconds() {  # runs a command, prints its wall time in seconds
  local t0 t1
  t0="$(date +%s.%N)"
  "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  t1="$(date +%s.%N)"
  echo "$t1 - $t0" | bc
}

# Wall times per round: build, check, and from the check log the tests and
# the re-building of the vignette as check reports them.
echo "round version build_s check_s tests_s vignette_s status" >"$work/times"
for r in $(seq "$reps"); do
  for v in before after; do
    d="$work/$v-$r"
    mkdir -p "$d"
    b="$(cd "$d" && seconds "${pin[@]}" env MAKEFLAGS= R CMD build "$work/src-$v")"
    tarball="$(ls "$d"/tolvex_*.tar.gz)"
    c="$(cd "$d" && seconds "${pin[@]}" env MAKEFLAGS= _R_CHECK_FORCE_SUGGESTS_=false \
         R CMD check --as-cran $manual "$tarball" -o "$d")"
    log="$d/tolvex.Rcheck/00check.log"
    tests="$( { grep -oE "Running .testthat\.R. \[[0-9]+s/[0-9]+s\]" "$log" || true; } | grep -oE "/[0-9]+s" | tr -dc '0-9' || true)"
    vig="$( { grep -E "re-building of vignette outputs" "$log" || true; } | grep -oE "/[0-9]+s\]" | tr -dc '0-9' || true)"
    status="$( { grep -E '^Status:' "$log" || echo "Status: none"; } | sed 's/^Status: //; s/ /_/g')"
    echo "$r $v $b $c ${tests:-NA} ${vig:-NA} $status" >>"$work/times"
    echo "round $r, $v: build ${b}s, check ${c}s" >&2
  done
done

cat "$work/times"
Rscript -e '
  x <- read.table(commandArgs(TRUE)[1], header = TRUE, stringsAsFactors = FALSE)
  med <- function(v, col) median(x[x$version == v, col], na.rm = TRUE)
  cols <- c("build_s", "check_s", "tests_s", "vignette_s")
  out <- data.frame(before = sapply(cols, med, v = "before"),
                    after = sapply(cols, med, v = "after"))
  out$ratio <- round(out$after / out$before, 2)
  cat("\nmedians over", max(x$round), "rounds (seconds):\n")
  print(round(out, 1))
  cat("\nNOTEs and WARNINGs of the last check of each:\n")
' "$work/times"
for v in before after; do
  echo "== $v"
  grep -E '^\* checking .*\.\.\. *(NOTE|WARNING|ERROR)' "$work/$v-$reps/tolvex.Rcheck/00check.log" || true
  grep -E '^Status:' "$work/$v-$reps/tolvex.Rcheck/00check.log"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
