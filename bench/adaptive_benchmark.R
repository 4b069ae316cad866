# Adaptive rho against the old fixed default, side by side in one run.
#
# The fixed rule is rho = s^2 for the whole stack, s the arithmetic mean of
# the variances, for every method (what the package used before rho adapted).
# Cases:
#   a-ggl, a-pseudo, a-space: the 20-penalty path of the raw stock returns,
#       K = 10 (stock_stack(10, "raw"), variances near 1e-4);
#   b: the 30-penalty path of the standardised stock returns, K = 20, "ggl";
#   c: synthetic p = 400, K = 1 against glasso::glasso at equal objective.
# For each path: iterations, iterations weighted by block size cubed (the
# cost of an iteration grows as n^3), solver runs capped at max_step, and
# wall times, under the reference BLAS and under OpenBLAS (through
# bench/openblas.sh, which leaves the system's BLAS alone).
#
# A path run on a prefix of its grid is the same path cut short (the walk
# goes from the largest penalty down), so runs of one case compare on the
# penalties they share. Where the fixed rule is too slow for the whole grid
# the plan gives it a prefix.
#
# Usage, with the package installed:
#   Rscript bench/adaptive_benchmark.R [--jobs=6] [--dir=DIR] [--quick]
#       runs the plan, --jobs child processes at a time, keeps each run's
#       result in DIR (default: a temporary directory), prints the report;
#       --quick runs short prefixes only, to try the script;
#   Rscript bench/adaptive_benchmark.R report DIR
#       prints the report of the results in DIR again.
# Children on OpenBLAS run on one thread each (OPENBLAS_NUM_THREADS = 1).
# Without OpenBLAS (see bench/openblas.sh) only the reference runs are made.

suppressPackageStartupMessages(library(tolvex))
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                  value = TRUE)))
here <- dirname(script)
source(file.path(here, "stock_data.R"))
source(file.path(here, "synthetic_data.R"))

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  v <- sub(sprintf("^--%s=", name), "", grep(sprintf("^--%s=", name), args, value = TRUE))
  if (length(v)) v[length(v)] else default
}

# ---------------------------------------------------------------------------
# One run, in a child process.

path_case <- function(case) {
  if (case == "b") {
    S <- stock_stack(20L, "standardised")
    return(list(S = S, lambda = stock_grid(S, 30L), method = "ggl"))
  }
  S <- stock_stack(10L, "raw")
  list(S = S, lambda = stock_grid(S, 20L), method = sub("^a-", "", case))
}

fixed_rho <- function(S) mean(apply(S, 3, diag))^2

rule_rho <- function(rule, S) if (rule == "adaptive") "adaptive" else fixed_rho(S)

run_path <- function(case, rule, max_step, prefix) {
  pc <- path_case(case)
  lambda <- pc$lambda[seq_len(min(prefix, length(pc$lambda)))]
  wall <- system.time(pa <- suppressWarnings(
    tolvex_path(pc$S, lambda, method = pc$method, control = tolvex_control(rho = rule_rho(rule, pc$S), max_step = max_step))))[["elapsed"]]
  steps <- do.call(rbind, lapply(seq_along(lambda), function(u) {
    i <- pa$steps[[u]]$info
    data.frame(u = u, lambda = lambda[u], seconds = pa$seconds[u],
               iterations = sum(i$iterations),
               weighted = sum(as.numeric(i$iterations) * as.numeric(i$size)^3),
               capped = sum(i$capped_runs),
               longest = max(c(0L, i$iterations)),
               rho_changes = sum(i$rho_changes),
               largest = max(c(1L, i$size)), edges = pa$edges[u])
  }))
  list(wall = wall, steps = steps)
}

ggl_objective <- function(S, Z, lambda) {
  off <- abs(Z)
  diag(off) <- 0
  sum(S * Z) - as.numeric(determinant(Z, logarithm = TRUE)$modulus) +
    lambda * sum(off)
}

median_time <- function(f, reps = 3L)
  median(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 0))

# Case c: glasso at its default threshold, and tolvex at the loosest of a
# ladder of tolerances whose objective is no worse than glasso's (to a
# relative 1e-7), under each rule.
run_glasso_case <- function() {
  if (!requireNamespace("glasso", quietly = TRUE)) stop("case c needs 'glasso'")
  S <- synthetic_stack(400L, 1L, seed = 1)[, , 1]
  rows <- list()
  for (frac in c(0.3, 0.15, 0.1)) {
    lambda <- frac * lambda_max(S)
    g <- function() glasso::glasso(S, rho = lambda, penalize.diagonal = FALSE)
    t_g <- median_time(g)
    obj_g <- ggl_objective(S, g()$wi, lambda)
    for (rule in c("adaptive", "fixed")) {
      for (scale in 10^-(0:4)) {
        f <- function() suppressWarnings(tolvex_fit(
          S, lambda, control = tolvex_control(rho = rule_rho(rule, array(S, c(dim(S), 1L))), eps_abs = 1e-5 * scale, eps_rel = 1e-3 * scale, max_step = 20000L)))
        fit <- f()
        obj <- ggl_objective(S, coef(fit)[, , 1], lambda)
        if (obj <= obj_g + 1e-7 * abs(obj_g) || scale == 1e-4) break
      }
      rows[[length(rows) + 1L]] <- data.frame(
        lambda_frac = frac, largest = max(lengths(fit$blocks)), rule = rule,
        tol_scale = scale, iterations = fit$iterations,
        tolvex_s = median_time(f), glasso_s = t_g,
        rel_objective_diff = signif((obj - obj_g) / abs(obj_g), 3))
    }
  }
  list(rows = do.call(rbind, rows))
}

# ---------------------------------------------------------------------------
# The plan: each path under each rule; iteration counts at max_step = 5000
# (caps do not hide differences) on OpenBLAS; the default max_step = 500 on
# both libraries. A max_step = 500 run on OpenBLAS is only made when its
# 5000 twin had a solver run above 500 iterations: otherwise the two runs
# are the same run. `cost` orders the queue, longest first.

full_plan <- function(quick) {
  p <- function(case, rule, max_step, blas, prefix, cost)
    data.frame(case = case, rule = rule, max_step = max_step, blas = blas,
               prefix = prefix, cost = cost, stringsAsFactors = FALSE)
  plan <- rbind(
    p("a-ggl",    "adaptive", 5000, "openblas", 20, 160),
    p("a-ggl",    "fixed",    5000, "openblas", 20, 400),
    p("a-pseudo", "adaptive", 5000, "openblas", 20, 100),
    p("a-pseudo", "fixed",    5000, "openblas", 12, 370),
    p("a-space",  "adaptive", 5000, "openblas", 20, 300),
    p("a-space",  "fixed",    5000, "openblas", 11, 450),
    p("b",        "adaptive", 5000, "openblas", 30, 500),
    p("b",        "fixed",    5000, "openblas", 20, 700),
    p("a-ggl",    "adaptive", 500,  "openblas", 20, 160),
    p("a-ggl",    "fixed",    500,  "openblas", 20, 400),
    p("a-pseudo", "adaptive", 500,  "openblas", 20, 100),
    p("a-pseudo", "fixed",    500,  "openblas", 12, 30),
    p("a-space",  "adaptive", 500,  "openblas", 20, 300),
    p("a-space",  "fixed",    500,  "openblas", 11, 50),
    p("b",        "adaptive", 500,  "openblas", 30, 500),
    p("b",        "fixed",    500,  "openblas", 20, 700),
    p("a-ggl",    "adaptive", 500,  "reference", 20, 600),
    p("a-ggl",    "fixed",    500,  "reference", 16, 600),
    p("a-pseudo", "adaptive", 500,  "reference", 20, 300),
    p("a-pseudo", "fixed",    500,  "reference", 12, 150),
    p("a-space",  "adaptive", 500,  "reference", 16, 700),
    p("a-space",  "fixed",    500,  "reference", 11, 60),
    p("b",        "adaptive", 500,  "reference", 12, 350),
    p("b",        "fixed",    500,  "reference", 10, 300),
    p("c",        "both",     NA,   "openblas", NA, 60),
    p("c",        "both",     NA,   "reference", NA, 120))
  if (quick) {
    plan <- plan[plan$case != "c", ]
    plan$prefix <- pmin(plan$prefix, 9)
  }
  plan$id <- sprintf("%s_%s_%s_%s", plan$case, plan$rule,
                     ifelse(is.na(plan$max_step), "na", plan$max_step), plan$blas)
  plan$twin <- ifelse(plan$blas == "openblas" & plan$max_step %in% 500,
                      sub("_500_", "_5000_", plan$id), NA)
  plan[order(-plan$cost), ]
}

openblas_ok <- function() {
  rc <- suppressWarnings(system2("bash", c(file.path(here, "openblas.sh"), "--exec",
                                          "Rscript", "-e",
                                          shQuote("cat(extSoftVersion()[['BLAS']])")),
                                 stdout = TRUE, stderr = FALSE))
  length(rc) > 0L && grepl("openblas", rc[1L], ignore.case = TRUE)
}

launch <- function(job, dir) {
  out <- file.path(dir, paste0(job$id, ".rds"))
  child <- c("Rscript", shQuote(script), "run", job$case, job$rule,
             job$max_step, job$prefix, shQuote(out))
  if (job$blas == "openblas")
    child <- c("bash", shQuote(file.path(here, "openblas.sh")), "--exec", child)
  log <- file.path(dir, paste0(job$id, ".log"))
  # the braces put the whole line in the background, not just its last command
  system(sprintf("{ %s > %s 2>&1; echo $? > %s; }", paste(child, collapse = " "),
                 shQuote(log), shQuote(paste0(out, ".rc"))), wait = FALSE)
}

run_plan <- function(plan, dir, jobs) {
  queue <- plan
  running <- character(0)
  t0 <- proc.time()[["elapsed"]]
  while (nrow(queue) || length(running)) {
    done <- running[file.exists(file.path(dir, paste0(running, ".rds.rc")))]
    for (id in done)
      cat(sprintf("[%6.0f s] done %s (exit %s)\n", proc.time()[["elapsed"]] - t0, id,
                  readLines(file.path(dir, paste0(id, ".rds.rc")))[1L]))
    running <- setdiff(running, done)
    # an OpenBLAS run at max_step = 500 waits for its 5000 twin, and is
    # dropped when the twin never went past 500 iterations in one run
    ready <- vapply(seq_len(nrow(queue)), function(r) {
      tw <- queue$twin[r]
      is.na(tw) || !tw %in% plan$id ||
        file.exists(file.path(dir, paste0(tw, ".rds.rc")))
    }, logical(1))
    drop <- vapply(seq_len(nrow(queue)), function(r) {
      tw <- queue$twin[r]
      if (!ready[r] || is.na(tw) || !tw %in% plan$id) return(FALSE)
      f <- file.path(dir, paste0(tw, ".rds"))
      file.exists(f) && max(readRDS(f)$steps$longest) <= 500
    }, logical(1))
    queue <- queue[!drop, , drop = FALSE]
    ready <- ready[!drop]
    while (length(running) < jobs && any(ready)) {
      r <- which(ready)[1L]
      launch(queue[r, ], dir)
      running <- c(running, queue$id[r])
      queue <- queue[-r, , drop = FALSE]
      ready <- ready[-r]
    }
    Sys.sleep(1)
  }
  cat(sprintf("plan finished in %.0f s\n\n", proc.time()[["elapsed"]] - t0))
}

# ---------------------------------------------------------------------------
# The report.

load_runs <- function(dir) {
  files <- list.files(dir, pattern = "\\.rds$", full.names = TRUE)
  runs <- lapply(files, readRDS)
  names(runs) <- sub("\\.rds$", "", basename(files))
  runs
}

# A run's figures on its first m penalties.
totals <- function(run, m) {
  s <- run$steps[run$steps$u <= m, ]
  c(seconds = sum(s$seconds), iterations = sum(s$iterations),
    weighted = sum(s$weighted), capped = sum(s$capped),
    longest = max(s$longest), rho_changes = sum(s$rho_changes))
}

# The run at max_step = 5000, on OpenBLAS where there is one.
goal_run <- function(runs, case, rule) {
  r <- runs[[sprintf("%s_%s_5000_openblas", case, rule)]]
  if (is.null(r)) runs[[sprintf("%s_%s_5000_reference", case, rule)]] else r
}

# The OpenBLAS run at max_step = 500, or its 5000 twin when that never went
# past 500 iterations in one solver run (then the two are the same run).
default_run <- function(runs, case, rule, blas) {
  id <- sprintf("%s_%s_500_%s", case, rule, blas)
  if (!is.null(runs[[id]])) return(runs[[id]])
  if (blas == "openblas") {
    tw <- runs[[sprintf("%s_%s_5000_openblas", case, rule)]]
    if (!is.null(tw) && max(tw$steps$longest) <= 500) return(tw)
  }
  NULL
}

report <- function(dir) {
  runs <- load_runs(dir)
  op <- options(width = 200)
  on.exit(options(op))
  blas_seen <- unique(vapply(runs, function(r) r$blas, ""))
  cat("BLAS of the runs:", paste(blas_seen, collapse = "; "), "\n\n")

  cat("== Iterations at max_step = 5000: adaptive against fixed on the same penalties\n")
  rows <- list()
  for (case in c("a-ggl", "a-pseudo", "a-space", "b")) {
    A <- goal_run(runs, case, "adaptive")
    Fx <- goal_run(runs, case, "fixed")
    if (is.null(A) || is.null(Fx)) next
    m <- min(max(A$steps$u), max(Fx$steps$u))
    a <- totals(A, m)
    f <- totals(Fx, m)
    rows[[length(rows) + 1L]] <- data.frame(
      case = case, penalties = sprintf("1..%d of %d", m, if (case == "b") 30L else 20L),
      fixed_iter = f[["iterations"]], adaptive_iter = a[["iterations"]],
      fixed_weighted = signif(f[["weighted"]], 3),
      adaptive_weighted = signif(a[["weighted"]], 3),
      weighted_ratio = round(a[["weighted"]] / f[["weighted"]], 3),
      fixed_capped = f[["capped"]], adaptive_capped = a[["capped"]],
      rho_changes = a[["rho_changes"]],
      fixed_s = round(f[["seconds"]], 1), adaptive_s = round(a[["seconds"]], 1))
  }
  if (length(rows)) print(do.call(rbind, rows), row.names = FALSE)
  cat("weighted = sum over blocks of iterations x size^3; a capped fixed run counts 5000\n",
      "(a lower bound of what it needs); rho_changes: adaptive changes of rho in all\n",
      "solver runs\n\n", sep = "")

  cat("== Default max_step = 500: capped solver runs and wall time, reference BLAS and OpenBLAS\n")
  rows <- list()
  for (case in c("a-ggl", "a-pseudo", "a-space", "b")) {
    got <- list()
    for (rule in c("adaptive", "fixed")) for (blas in c("reference", "openblas")) {
      r <- default_run(runs, case, rule, blas)
      if (!is.null(r)) got[[paste(rule, blas)]] <- r
    }
    if (!length(got)) next
    m <- min(vapply(got, function(r) max(r$steps$u), 0))
    for (nm in names(got)) {
      r <- got[[nm]]
      own <- max(r$steps$u)
      t_m <- totals(r, m)
      t_own <- totals(r, own)
      rows[[length(rows) + 1L]] <- data.frame(
        case = case, rule = strsplit(nm, " ")[[1L]][1L], blas = strsplit(nm, " ")[[1L]][2L],
        common = sprintf("1..%d", m), capped_common = t_m[["capped"]],
        seconds_common = signif(t_m[["seconds"]], 3),
        own = sprintf("1..%d", own), capped_own = t_own[["capped"]],
        seconds_own = signif(t_own[["seconds"]], 3),
        iterations_own = t_own[["iterations"]])
    }
  }
  if (length(rows)) {
    tab <- do.call(rbind, rows)
    print(tab, row.names = FALSE)
    cat("common: the penalties every run of the case fitted; own: the run's own prefix\n")
  }
  # OpenBLAS speed-up of each path on the penalties both of its runs fitted
  rows <- list()
  for (case in c("a-ggl", "a-pseudo", "a-space", "b")) for (rule in c("adaptive", "fixed")) {
    ref <- default_run(runs, case, rule, "reference")
    ob <- default_run(runs, case, rule, "openblas")
    if (is.null(ref) || is.null(ob)) next
    m <- min(max(ref$steps$u), max(ob$steps$u))
    t_ref <- totals(ref, m)[["seconds"]]
    t_ob <- totals(ob, m)[["seconds"]]
    rows[[length(rows) + 1L]] <- data.frame(
      case = case, rule = rule, penalties = sprintf("1..%d", m),
      reference_s = signif(t_ref, 3), openblas_s = signif(t_ob, 3),
      speedup = round(t_ref / t_ob, 2))
  }
  if (length(rows)) {
    cat("\nOpenBLAS against the reference BLAS, on the penalties both runs fitted:\n")
    print(do.call(rbind, rows), row.names = FALSE)
  }
  cat("\n")

  cat("== c: synthetic p = 400, K = 1, tolvex (\"ggl\") against glasso at equal objective\n")
  for (blas in c("openblas", "reference")) {
    r <- runs[[sprintf("c_both_na_%s", blas)]]
    if (is.null(r)) next
    cat(blas, "BLAS:\n")
    x <- r$rows
    x$ratio <- round(x$tolvex_s / x$glasso_s, 2)
    print(x, row.names = FALSE)
  }
  cat("tol_scale: eps_abs = 1e-5 and eps_rel = 1e-3 times this, the loosest rung whose\n",
      "objective is within 1e-7 of glasso's (default thr); ratio = tolvex_s / glasso_s\n", sep = "")
}

# ---------------------------------------------------------------------------

if (length(args) && args[1L] == "run") {
  case <- args[2L]
  res <- if (case == "c") run_glasso_case() else
    run_path(case, args[3L], as.integer(args[4L]), as.integer(args[5L]))
  res$blas <- extSoftVersion()[["BLAS"]]
  res$threads <- Sys.getenv("OPENBLAS_NUM_THREADS")
  out <- args[6L]
  saveRDS(res, paste0(out, ".tmp"))
  invisible(file.rename(paste0(out, ".tmp"), out))
} else if (length(args) && args[1L] == "report") {
  report(args[2L])
} else {
  dir <- option("dir", tempfile("adaptive_benchmark_"))
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  plan <- full_plan("--quick" %in% args)
  if (!openblas_ok()) {
    cat("OpenBLAS not found (see bench/openblas.sh): reference BLAS only\n")
    plan <- plan[plan$blas == "reference" | plan$max_step %in% 5000, ]
    plan$blas <- "reference"
    plan$id <- sub("_openblas$", "_reference", plan$id)
    plan$twin <- NA
  }
  cat(sprintf("%d runs, %s at a time, results in %s\n", nrow(plan),
              option("jobs", "6"), dir))
  run_plan(plan, dir, as.integer(option("jobs", "6")))
  report(dir)
}
