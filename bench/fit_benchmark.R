# Benchmarks of whole fits from R.
#
#  1. R-layer overhead: tolvex_fit() against the bare .C("ADMM_simple") call
#     with the same partition, at p = 200, K = 10; and, for K = 1, against
#     glasso::glasso(S, rho = lambda, penalize.diagonal = FALSE) (times and
#     the difference of the two objectives).
#  2. The default ADMM parameter: iterations with rho = NULL (s^2) against
#     rho = 1 and against the best rho of a grid 0.1 .. 100, on unit-scale
#     synthetic stacks, the same stacks times 25, and kernel-smoothed
#     covariances of daily percent returns (the stock prices shipped with
#     the 'huge' package, when it is installed).
#
# Usage: Rscript bench/fit_benchmark.R [--quick] [--method=NAME] [overhead|rho]
# with the package installed. --quick uses fewer repetitions and cases;
# --method restricts both parts to one method (the rho part takes a while
# per method, so the methods can be run side by side).

suppressPackageStartupMessages(library(tolvex))

args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args
only <- sub("^--method=", "", grep("^--method=", args, value = TRUE))
parts <- setdiff(args, c("--quick", grep("^--method=", args, value = TRUE)))
if (!length(parts)) parts <- c("overhead", "rho")
reps <- if (quick) 3L else 7L

methods_in_build <- function() {
  # A method whose solver is missing from the build fits nothing: its
  # result is all zero even without a penalty.
  S <- diag(3) + 0.3
  ok <- vapply(c("ggl", "pseudo", "space"), function(m)
    any(coef(tolvex_fit(S, 0, method = m, blocks = list(1:3))) != 0), logical(1))
  m <- names(ok)[ok]
  if (length(only)) m <- intersect(m, only)
  m
}

# Synthetic stacks (synthetic_stack) and the largest group norm
# (lambda_max), shared with the other benchmarks.
source(file.path("bench", "synthetic_data.R"))

median_time <- function(expr_fun, reps) {
  t <- vapply(seq_len(reps), function(i) system.time(expr_fun())[["elapsed"]],
              numeric(1))
  median(t)
}

ggl_objective <- function(S, Z, lambda) {
  off <- abs(Z)
  diag(off) <- 0
  sum(S * Z) - as.numeric(determinant(Z, logarithm = TRUE)$modulus) +
    lambda * sum(off)
}

# ---------------------------------------------------------------------------
overhead_benchmark <- function() {
  cat("== R-layer overhead: p = 200, K = 10\n")
  p <- 200L
  K <- 10L
  S <- synthetic_stack(p, K, seed = 11)
  rows <- list()
  for (method in methods_in_build()) {
    for (frac in c(0.6, 0.3)) {
      lambda <- frac * lambda_max(S)
      blocks <- screen_blocks(S, lambda)
      rho <- mean(apply(S, 3, diag))^2
      members <- as.integer(unlist(blocks) - 1L)
      bnd <- c(0L, cumsum(lengths(blocks)))
      Sd <- as.double(S)
      code <- c(ggl = 0L, pseudo = 1L, space = 2L)[[method]]
      bare <- function() .C("ADMM_simple", Sd, double(p * p * K), p, K,
                            0:(K - 1L), K, members, bnd, length(blocks),
                            as.double(lambda), code, rho, 1e-5, 1e-3, 500L,
                            PACKAGE = "tolvex")
      wrapped <- function() tolvex_fit(S, lambda, method = method)
      # interleave the two so that drifts in machine speed hit both alike
      tb <- tw <- numeric(reps)
      for (r in seq_len(reps)) {
        tb[r] <- system.time(bare())[["elapsed"]]
        tw[r] <- system.time(wrapped())[["elapsed"]]
      }
      same <- isTRUE(all.equal(as.double(coef(wrapped())), bare()[[2]]))
      rows[[length(rows) + 1L]] <- data.frame(
        method = method, lambda = signif(lambda, 3),
        blocks = length(blocks), largest = max(lengths(blocks)),
        bare_s = median(tb), tolvex_fit_s = median(tw),
        overhead_pct = round(100 * (median(tw) / median(tb) - 1), 1),
        same_result = same)
    }
  }
  print(do.call(rbind, rows), row.names = FALSE)
  # the R-layer steps alone, without the native fit
  lambda <- 0.3 * lambda_max(S)
  t_checks <- median_time(function() tolvex:::.as_stack(S), reps)
  t_screen <- median_time(function() screen_blocks(S, lambda), reps)
  cat(sprintf("R-layer steps alone: input checks %.4f s, screening %.4f s\n\n",
              t_checks, t_screen))

  cat("== K = 1: tolvex_fit (ggl) against glasso::glasso\n")
  if (!requireNamespace("glasso", quietly = TRUE)) {
    cat("glasso is not installed; skipped\n\n")
    return(invisible())
  }
  S1 <- S[, , 1]
  rows <- list()
  for (frac in c(0.6, 0.3, 0.15)) {
    lambda <- frac * lambda_max(S1)
    for (tol in c("default", "tight")) {
      ft <- if (tol == "default")
        function() tolvex_fit(S1, lambda) else
        function() tolvex_fit(S1, lambda, control = tolvex_control(eps_abs = 1e-8, eps_rel = 1e-7, max_step = 20000L))
      fg <- if (tol == "default")
        function() glasso::glasso(S1, rho = lambda, penalize.diagonal = FALSE) else
        function() glasso::glasso(S1, rho = lambda, penalize.diagonal = FALSE,
                                  thr = 1e-8, maxit = 10000)
      t_t <- median_time(ft, reps)
      t_g <- median_time(fg, reps)
      zt <- coef(ft())[, , 1]
      zg <- fg()$wi
      ot <- ggl_objective(S1, zt, lambda)
      og <- ggl_objective(S1, zg, lambda)
      rows[[length(rows) + 1L]] <- data.frame(
        lambda = signif(lambda, 3), tolerance = tol,
        tolvex_s = t_t, glasso_s = t_g,
        tolvex_edges = sum(zt[lower.tri(zt)] != 0),
        glasso_edges = sum(zg[lower.tri(zg)] != 0),
        objective_tolvex = signif(ot, 10),
        objective_diff = signif(ot - og, 3))
    }
  }
  print(do.call(rbind, rows), row.names = FALSE)
  cat("objective_diff = objective(tolvex) - objective(glasso); negative favours tolvex\n\n")
}

# ---------------------------------------------------------------------------
# Iterations of one solver run: the solver warns when its step counter runs
# out, so the smallest max_step that gives no warning is one more than the
# iterations it needs. Found by bisection over max_step, on one block.
iterations <- function(S, lambda, method, rho, eps_abs, eps_rel, cap = 5000L) {
  capped <- function(m) {
    suppressWarnings(tolvex_fit(S, lambda, method = method,
                                blocks = list(seq_len(dim(S)[1])), control = tolvex_control(rho = rho, eps_abs = eps_abs, eps_rel = eps_rel, max_step = m)))$capped > 0L
  }
  if (capped(cap)) return(Inf)
  lo <- 1L       # capped(lo) is TRUE: at least one iteration always runs
  hi <- cap      # capped(hi) is FALSE
  while (hi - lo > 1L) {
    mid <- (lo + hi) %/% 2L
    if (capped(mid)) lo <- mid else hi <- mid
  }
  # a method that runs several solver calls per block (space) warns if any
  # of them runs out; this is the largest of their counts
  hi - 1L
}

stock_stack <- function(p, K) {
  if (!requireNamespace("huge", quietly = TRUE)) return(NULL)
  e <- new.env()
  utils::data("stockdata", package = "huge", envir = e)
  prices <- e$stockdata$data
  ret <- 100 * diff(log(prices))
  ret <- ret[, colSums(!is.finite(ret)) == 0, drop = FALSE]
  set.seed(99)
  cols <- sort(sample(ncol(ret), p))
  X <- ret[, cols]
  n <- nrow(X)
  local_covariance(X, at = round(seq(0.1, 0.9, length.out = K) * n),
                   bandwidth = n / 10)
}

rho_benchmark <- function() {
  cat("== Default rho against rho = 1 and the best of a grid 0.1 .. 100\n")
  p <- 30L
  K <- 5L
  grid <- 10^seq(-1, 2, by = 0.25)
  seeds <- if (quick) 1:2 else 1:4
  cases <- list()
  for (sd in seeds)
    cases[[sprintf("unit-%d", sd)]] <- synthetic_stack(p, K, seed = 100 + sd)
  for (sd in seeds)
    cases[[sprintf("unit-%d x25", sd)]] <- 25 * cases[[sprintf("unit-%d", sd)]]
  st <- stock_stack(p, K)
  if (is.null(st)) {
    cat("the 'huge' package is not installed: no real-data case\n")
  } else {
    cases[["stock returns (%)"]] <- st
  }
  tols <- list(loose = c(1e-5, 1e-3), tight = c(1e-7, 1e-5))
  if (quick) tols <- tols[1]
  rows <- list()
  for (method in methods_in_build()) {
    for (nm in names(cases)) {
      S <- cases[[nm]]
      # the same relative penalty for a case and its rescaled copy
      lambda <- 0.3 * lambda_max(S)
      for (tn in names(tols)) {
        ea <- tols[[tn]][1]
        er <- tols[[tn]][2]
        it_grid <- vapply(grid, function(r) iterations(S, lambda, method, r, ea, er),
                          numeric(1))
        it_def <- iterations(S, lambda, method, NULL, ea, er)
        it_one <- iterations(S, lambda, method, 1, ea, er)
        # for comparison: the same rule with the geometric instead of the
        # arithmetic mean of the variances (less pulled up by a few very
        # volatile variables)
        g2 <- exp(mean(log(apply(S, 3, diag))))^2
        it_geo <- iterations(S, lambda, method, g2, ea, er)
        best <- which.min(it_grid)
        rows[[length(rows) + 1L]] <- data.frame(
          method = method, case = nm, tol = tn,
          s2 = signif(mean(apply(S, 3, diag))^2, 3),
          iter_default = it_def, iter_rho1 = it_one,
          best_rho = signif(grid[best], 3), iter_best = it_grid[best],
          default_vs_best = round(it_def / it_grid[best], 2),
          default_vs_rho1 = round(it_def / it_one, 2),
          geo2 = signif(g2, 3), geo2_vs_best = round(it_geo / it_grid[best], 2),
          stringsAsFactors = FALSE)
        cat(".")
      }
    }
  }
  cat("\n")
  tab <- do.call(rbind, rows)
  op <- options(width = 200)
  print(tab, row.names = FALSE)
  options(op)
  cat(sprintf("\ndefault / best: mean %.2f, worst %.2f; default / (rho = 1): worst %.2f\n",
              mean(tab$default_vs_best), max(tab$default_vs_best),
              max(tab$default_vs_rho1)))
  cat("(iterations of one solver run on one block, cap 5000; Inf = not converged)\n\n")
  # times, for the case of most interest (real data, default tolerance)
  if (!is.null(st) && "ggl" %in% methods_in_build()) {
    lambda <- 0.3 * lambda_max(st)
    tt <- vapply(list(NULL, 1), function(r) median_time(function()
      suppressWarnings(tolvex_fit(st, lambda, control = tolvex_control(rho = r, max_step = 5000L))), reps),
      numeric(1))
    cat(sprintf("stock returns, ggl, default tolerances: %.4f s with the default rho, %.4f s with rho = 1\n\n",
                tt[1], tt[2]))
  }
}

cat(sprintf("methods in this build: %s\n\n", paste(methods_in_build(), collapse = ", ")))
if ("overhead" %in% parts) overhead_benchmark()
if ("rho" %in% parts) rho_benchmark()
