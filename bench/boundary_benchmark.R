# Benchmarks of the boundary between R and the native core.
#
#  overhead  tolvex_fit() against the bare .C("ADMM_simple") of the same
#            partition at the same fixed rho (s^2, the mean variance
#            squared), so that both do the same solver work: a synthetic
#            stack (p = 200, K = 10) at two penalties and the stock stack
#            (p = 452, K = 10) at a penalty in the middle of its grid.
#  check     the cost of the once-per-iteration interrupt check at p = 50,
#            K = 1: the check alone (R_ToplevelExec around
#            R_CheckUserInterrupt, as the core calls it, in a scratch
#            shared object) against the time of one ADMM iteration; and the
#            same fixed-length fit with the package as built against a
#            scratch build of it whose check is a no-op, alternated.
#  memory    object.size() of the stock 20-penalty "ggl" path
#            (stock_stack(K = 10, "raw"), stock_grid(S, 20)) and of its
#            coef() array.
#  fixed     the fixed cost of a path: max_step = 0 on stock_stack(K = 20)
#            with stock_grid(S, 30), elapsed time of the first and of
#            repeated calls, and the peak resident memory of a process
#            running it less that of a process that only builds S.
#
# With --old-lib=DIR (a library holding another build of tolvex, e.g. an
# older commit), overhead, memory and fixed are measured for it too, side
# by side with the installed package; every measurement of a build runs in
# a child Rscript against that library.
#
# Usage, from the package root with the package installed:
#   Rscript bench/boundary_benchmark.R [--quick] [--old-lib=DIR]
#           [overhead] [check] [memory] [fixed]
# Peak memory is read from /proc (Linux); the check part needs a compiler
# (R CMD SHLIB, R CMD INSTALL). Needs 'huge' for the stock data. The memory
# part fits the whole stock path to its default tolerances, which takes
# minutes per build with the reference BLAS; the other parts take a minute
# or two each.

args <- commandArgs(trailingOnly = TRUE)
opt <- function(name) {
  v <- sub(sprintf("^--%s=", name), "", grep(sprintf("^--%s=", name), args, value = TRUE))
  if (length(v)) v[[1L]] else NULL
}
self <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1L]))
bench_dir <- dirname(self)
source(file.path(bench_dir, "stock_data.R"))
quick <- "--quick" %in% args
reps <- if (quick) 3L else 7L

# Peak resident set of this process in MB (VmHWM), NA off Linux.
peak_mb <- function() {
  f <- "/proc/self/status"
  if (!file.exists(f)) return(NA_real_)
  l <- grep("^VmHWM:", readLines(f), value = TRUE)
  as.numeric(gsub("[^0-9]", "", l)) / 1024
}

mb <- function(bytes) as.numeric(bytes) / 2^20

# ---------------------------------------------------------------------------
# Workers: each runs in a child Rscript against one library and saves a list.

source(file.path(bench_dir, "synthetic_data.R"))

bare_fit <- function(S, lambda, blocks, rho, max_step = 500L,
                     eps_abs = 1e-5, eps_rel = 1e-3) {
  p <- dim(S)[1L]
  K <- dim(S)[3L]
  .C("ADMM_simple", as.double(S), double(p * p * K), as.integer(p), as.integer(K),
     0:(K - 1L), as.integer(K), as.integer(unlist(blocks) - 1L),
     as.integer(c(0L, cumsum(lengths(blocks)))), length(blocks),
     as.double(lambda), 0L, as.double(rho), eps_abs, eps_rel,
     as.integer(max_step), PACKAGE = "tolvex")[[2L]]
}

worker_overhead <- function() {
  cases <- list()
  Ssyn <- synthetic_stack(200L, 10L, seed = 11)
  for (frac in c(0.6, 0.3))
    cases[[sprintf("synthetic p=200 K=10, %.1f lambda_max", frac)]] <-
      list(S = Ssyn, lambda = frac * lambda_max(Ssyn))
  Sst <- stock_stack(K = 10L, "raw")
  cases[["stock p=452 K=10, grid[10] of 20"]] <- list(S = Sst, lambda = stock_grid(Sst, 20L)[10L])
  rows <- list()
  for (nm in names(cases)) {
    S <- cases[[nm]]$S
    lambda <- cases[[nm]]$lambda
    blocks <- screen_blocks(S, lambda)
    rho <- mean(apply(S, 3, diag))^2
    bare <- function() bare_fit(S, lambda, blocks, rho)
    wrapped <- function() suppressWarnings(tolvex_fit(S, lambda, blocks = blocks, control = tolvex_control(rho = rho)))
    bare()
    f <- wrapped()
    # alternate the two so that drifts in machine speed hit both alike
    tb <- tw <- numeric(reps)
    for (r in seq_len(reps)) {
      tb[r] <- system.time(bare())[["elapsed"]]
      tw[r] <- system.time(wrapped())[["elapsed"]]
    }
    rows[[nm]] <- data.frame(
      case = nm, blocks = length(blocks), largest = max(lengths(blocks)),
      iterations = sum(f$info$iterations),
      refits = if (is.null(f$refinements)) NA_integer_ else f$refinements,
      same_result = isTRUE(all.equal(as.double(coef(f)), bare())),
      bare_s = median(tb), tolvex_fit_s = median(tw),
      overhead_ms = round(1000 * (median(tw) - median(tb)), 1),
      overhead_pct = round(100 * (median(tw) / median(tb) - 1), 1),
      stringsAsFactors = FALSE)
  }
  do.call(rbind, rows)
}

worker_memory <- function() {
  S <- stock_stack(K = 10L, "raw")
  lam <- stock_grid(S, 20L)
  t <- system.time(path <- suppressWarnings(tolvex_path(S, lam, method = "ggl")))
  cf <- coef(path)
  sparse <- if (!is.null(path$steps)) object.size(lapply(path$steps, `[[`, "sparse")) else NA
  data.frame(S_MB = mb(object.size(S)), path_MB = mb(object.size(path)),
             sparse_part_MB = mb(sparse), coef_MB = mb(object.size(cf)),
             fitted = sum(path$fitted), max_edges = max(path$edges, na.rm = TRUE),
             path_s = t[["elapsed"]])
}

# mode "baseline" builds S only; "path" also runs the max_step = 0 path.
worker_fixed <- function(mode) {
  S <- stock_stack(K = 20L, "raw")
  lam <- stock_grid(S, 30L)
  if (mode == "baseline")
    return(data.frame(peak_MB = peak_mb(), S_MB = mb(object.size(S))))
  run <- function() suppressWarnings(tolvex_path(S, lam, method = "ggl", control = tolvex_control(max_step = 0L)))
  t1 <- system.time(path <- run())[["elapsed"]]
  peak <- peak_mb()
  tr <- vapply(seq_len(reps), function(i) system.time(run())[["elapsed"]], numeric(1))
  sparse <- if (!is.null(path$steps)) object.size(lapply(path$steps, `[[`, "sparse")) else NA
  data.frame(first_s = t1, repeated_s = median(tr), peak_MB = peak,
             path_MB = mb(object.size(path)), sparse_part_MB = mb(sparse),
             S_MB = mb(object.size(S)))
}

# Fixed-length fits at p = 50, K = 1 (no tolerance: max_step iterations).
check_stack <- function() stock_stack(K = 1L, "raw", p = 50L)

worker_iterations <- function(steps, n = reps) {
  S <- check_stack()
  blocks <- list(seq_len(50L))
  rho <- mean(diag(S[, , 1L]))^2
  bare_fit(S, 0.5 * lambda_max(S), blocks, rho, max_step = steps, 0, 0)
  t <- vapply(seq_len(n), function(i)
    system.time(bare_fit(S, 0.5 * lambda_max(S), blocks, rho,
                         max_step = steps, 0, 0))[["elapsed"]], numeric(1))
  data.frame(seconds = median(t))
}

worker <- opt("worker")
if (!is.null(worker)) {
  suppressPackageStartupMessages(library(tolvex))
  res <- switch(worker,
                overhead = worker_overhead(),
                memory = worker_memory(),
                fixed_baseline = worker_fixed("baseline"),
                fixed_path = worker_fixed("path"),
                iterations = worker_iterations(as.integer(opt("steps")),
                                                        as.integer(opt("reps"))))
  saveRDS(res, opt("out"))
  quit(save = "no")
}

# ---------------------------------------------------------------------------
# The driver.

parts <- setdiff(args, c("--quick", grep("^--", args, value = TRUE)))
if (!length(parts)) parts <- c("overhead", "check", "memory", "fixed")
old_lib <- opt("old-lib")
libs <- c(current = paste(.libPaths(), collapse = .Platform$path.sep))
if (!is.null(old_lib))
  libs <- c(libs, old = paste(c(normalizePath(old_lib), .libPaths()),
                              collapse = .Platform$path.sep))

# Runs one worker in a child Rscript against library path `lib`.
run_worker <- function(name, lib, extra = character()) {
  out <- tempfile(fileext = ".rds")
  on.exit(unlink(out))
  a <- c(shQuote(self), paste0("--worker=", name), paste0("--out=", out),
         if (quick) "--quick", extra)
  log <- system2(file.path(R.home("bin"), "Rscript"), a, stdout = TRUE,
                 stderr = TRUE, env = paste0("R_LIBS=", shQuote(lib)))
  if (!file.exists(out)) stop("worker ", name, " failed:\n", paste(log, collapse = "\n"))
  readRDS(out)
}

side_by_side <- function(name) {
  do.call(rbind, lapply(names(libs), function(b)
    cbind(build = b, run_worker(name, libs[[b]]))))
}

show <- function(x) {
  op <- options(width = 200, digits = 4)
  on.exit(options(op))
  print(x, row.names = FALSE)
  cat("\n")
}

if ("overhead" %in% parts) {
  cat("== R-layer overhead: tolvex_fit() against .C(\"ADMM_simple\"), same partition, rho = s^2 fixed\n")
  show(side_by_side("overhead"))
}

if ("check" %in% parts) {
  cat("== Interrupt check per ADMM iteration, p = 50, K = 1 (ggl, one block)\n")
  scratch <- tempfile("check-")
  dir.create(scratch)
  # The check alone, as the core makes it.
  code <- c("#include <R.h>", "#include <Rinternals.h>",
            "static void check(void *data) { R_CheckUserInterrupt(); }",
            "SEXP time_checks(SEXP n) {",
            "  int ok = 0;",
            "  for (int i = 0; i < INTEGER(n)[0]; ++i) ok += R_ToplevelExec(check, NULL);",
            "  return ScalarInteger(ok);",
            "}",
            "SEXP time_empty(SEXP n) {",
            "  volatile int ok = 0;",
            "  for (int i = 0; i < INTEGER(n)[0]; ++i) ok += 1;",
            "  return ScalarInteger(ok);",
            "}")
  writeLines(code, file.path(scratch, "checks.c"))
  so <- file.path(scratch, paste0("checks", .Platform$dynlib.ext))
  rc <- system2(file.path(R.home("bin"), "R"),
                c("CMD", "SHLIB", "-o", shQuote(so), shQuote(file.path(scratch, "checks.c"))),
                stdout = FALSE, stderr = FALSE)
  per_check <- NA_real_
  if (rc == 0L) {
    dll <- dyn.load(so)
    n <- 2e6L
    tc <- median(vapply(seq_len(reps), function(i)
      system.time(.Call(dll$time_checks, n))[["elapsed"]], numeric(1)))
    te <- median(vapply(seq_len(reps), function(i)
      system.time(.Call(dll$time_empty, n))[["elapsed"]], numeric(1)))
    per_check <- (tc - te) / n
    dyn.unload(so)
  } else {
    cat("R CMD SHLIB failed: no timing of the check alone\n")
  }
  steps <- if (quick) 2000L else 10000L
  it <- run_worker("iterations", libs[["current"]],
                   c(paste0("--steps=", steps), paste0("--reps=", reps)))
  per_iter <- it$seconds / steps
  cat(sprintf("one check: %.1f ns; one iteration: %.1f us; check / iteration: %.3f%%\n",
              1e9 * per_check, 1e6 * per_iter, 100 * per_check / per_iter))

  # The whole fit with the check against a scratch build without it.
  pkg <- file.path(bench_dir, "..")
  src <- file.path(scratch, "tolvex")
  dir.create(src)
  for (f in c("DESCRIPTION", "NAMESPACE", "R", "src", "include", "inst",
              "configure", "cleanup"))
    if (file.exists(file.path(pkg, f))) file.copy(file.path(pkg, f), src, recursive = TRUE)
  unlink(list.files(file.path(src, "src"), "\\.(o|so|dll)$", recursive = TRUE, full.names = TRUE))
  host <- file.path(src, "src", "r_host.cpp")
  txt <- readLines(host)
  at <- grep("R_ToplevelExec(check_user_interrupt", txt, fixed = TRUE)
  if (length(at) != 1L) {
    cat("the check in src/r_host.cpp has changed; no build without it\n\n")
  } else {
    txt[at] <- "  // no interrupt check in this build"
    writeLines(txt, host)
    nolib <- file.path(scratch, "lib")
    dir.create(nolib)
    rc <- system2(file.path(R.home("bin"), "R"),
                  c("CMD", "INSTALL", "--no-test-load", "-l", shQuote(nolib), shQuote(src)),
                  stdout = FALSE, stderr = FALSE)
    if (rc != 0L) {
      cat("the build without the check failed\n\n")
    } else {
      without <- paste(c(nolib, .libPaths()), collapse = .Platform$path.sep)
      # many short alternated runs rather than a few long ones: the load of a
      # shared machine drifts over minutes
      rounds <- if (quick) 4L else 8L
      ab <- c("--steps=2000", "--reps=3")
      tw <- to <- numeric(rounds)
      for (r in seq_len(rounds)) {
        tw[r] <- run_worker("iterations", libs[["current"]], ab)$seconds
        to[r] <- run_worker("iterations", without, ab)$seconds
      }
      cat(sprintf("%d iterations, medians of %d alternated runs: with the check %.4f s, without %.4f s: %+.2f%% (spread of the runs: with %.2f%%, without %.2f%%)\n\n",
                  2000L, rounds, median(tw), median(to), 100 * (median(tw) / median(to) - 1),
                  100 * diff(range(tw)) / median(tw), 100 * diff(range(to)) / median(to)))
    }
  }
  unlink(scratch, recursive = TRUE)
}

if ("memory" %in% parts) {
  cat("== Memory of the stock 20-penalty ggl path (stock_stack(K = 10), stock_grid(S, 20)), MB\n")
  show(side_by_side("memory"))
}

if ("fixed" %in% parts) {
  cat("== Fixed cost of a path: max_step = 0, stock_stack(K = 20), stock_grid(S, 30), ggl\n")
  rows <- lapply(names(libs), function(b) {
    base <- run_worker("fixed_baseline", libs[[b]])
    r <- run_worker("fixed_path", libs[[b]])
    r$baseline_peak_MB <- base$peak_MB
    r$peak_rise_MB <- r$peak_MB - base$peak_MB
    r$rise_over_S <- r$peak_rise_MB / r$S_MB
    cbind(build = b, r)
  })
  show(do.call(rbind, rows))
  cat("peak_rise_MB: peak resident memory of the process running the path less that of one that only builds S\n\n")
}
